/*
 * Holds the rules of the feedback form: when text may be replaced, when sending is possible, and
 * how a reply becomes a state. beginSend only prepares the request, and stateForReply judges the
 * response.
 */
#include "About/FeedbackForm.hpp"

#include "Shell/Localizer.hpp"
#include "Diagnostics/CrashSummary.hpp"
#include "Platform/ServiceEndpoints.hpp"

namespace movlark {

// For "  hi \n" the first kept index is 2 and the last is 3, so two characters remain.
std::string FeedbackForm::trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\n\r\v\f";
    std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

void FeedbackForm::setCategory(FeedbackCategory next) {
    FeedbackCategory previous = category;
    category = next;
    if (next == previous) return;
    // Only a blank message or the untouched old template is replaced; a single edited character
    // keeps the user's text.
    if (trimmed(message).empty() || message == FeedbackCategories::messageTemplate(previous))
        message = FeedbackCategories::messageTemplate(next);
}

bool FeedbackForm::canSend() const {
    return !trimmed(message).empty() && sendState.kind != SendState::Kind::sending;
}

std::optional<HttpRequest> FeedbackForm::beginSend() {
    // Set first, so canSend is false from here on unless preparing fails.
    sendState = {SendState::Kind::sending, {}};
    std::optional<std::string> body = Diagnostics::feedbackBody(
        trimmed(message), FeedbackCategories::rawValue(category), trimmed(email));
    std::optional<HttpRequest> request;
    if (body) request = ServiceEndpoints::keyedRequest("POST", "/feedback", std::move(*body), 60);
    // Covers both a body that could not be built and a request that could not.
    if (!request) sendState = SendState::error("Failed to prepare request.");
    return request;
}

FeedbackForm::SendState FeedbackForm::stateForReply(const HttpResponse& response) {
    if (!response.status) {
        if (!response.error.empty()) return SendState::error(response.error);
        return SendState::error("No response from server.");
    }
    // Other success codes count as errors too: 204 gives "Server returned 204."
    if (*response.status == 200 || *response.status == 201) return {SendState::Kind::success, {}};
    return SendState::error("Server returned " + std::to_string(*response.status) + ".");
}

std::optional<std::string> FeedbackForm::announcement(const SendState& state) {
    switch (state.kind) {
    case SendState::Kind::success:
        return Localizer::text("feedback.announce.sent", "Feedback sent. Thank you.");
    case SendState::Kind::error:
        return Localizer::text("feedback.announce.error", "Error sending feedback. ") + state.text;
    default:
        return std::nullopt;
    }
}

} // namespace movlark
