#pragma once

#include "About/FeedbackCategory.hpp"
#include "Platform/HttpClient.hpp"

#include <optional>
#include <string>

namespace movlark {

// The feedback form without its widgets: the message, the e-mail, the category, where a send
// stands, and the request and reply handling. Main thread; the exchange itself is the caller's.
class FeedbackForm {
public:
    struct SendState {
        enum class Kind { idle, sending, success, error };
        Kind kind = Kind::idle;
        std::string text; // the message of an error

        static SendState error(std::string message) { return {Kind::error, std::move(message)}; }
        friend bool operator==(const SendState&, const SendState&) = default;
    };

    std::string message;
    std::string email;
    FeedbackCategory category = FeedbackCategory::general;
    SendState sendState;

    // A change of category: an empty message, or one still holding the previous category's
    // template, takes the new category's template; text the user wrote is never replaced.
    void setCategory(FeedbackCategory next);

    // Send is offered while the message holds more than blanks and no send is running.
    bool canSend() const;

    // Starts a send: the state becomes sending and the request comes back; when none can be
    // made the state becomes the error "Failed to prepare request." and none comes back.
    std::optional<HttpRequest> beginSend();

    // The state a reply gives: 200 or 201 succeed; a transport failure gives its text; any other
    // status "Server returned <code>.".
    static SendState stateForReply(const HttpResponse& response);

    // What a screen reader is told of a new state, when anything.
    static std::optional<std::string> announcement(const SendState& state);

    static std::string trimmed(const std::string& text);
};

} // namespace movlark
