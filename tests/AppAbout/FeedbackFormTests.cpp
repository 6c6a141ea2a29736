/*
 * Checks FeedbackForm without a window or a network: the tests set its public fields, call its
 * methods and compare the message, the send state and the request it builds. They follow a
 * submission in order, from choosing a category and its template, through whether sending is
 * offered and what beginSend puts in the request, to how a reply becomes a state and then a spoken
 * announcement. The request test depends on the service URL and key being in the environment
 * before beginSend runs.
 */
#include "About/FeedbackForm.hpp"
#include "Types/VersionUtils.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Kind = FeedbackForm::SendState::Kind;

// Compared character for character with the form's message, so the blank after "1." and the final
// newline count.
const std::string kBug = "What happened?\n\nSteps to reproduce:\n1. \n\nWhat I expected:\n";
const std::string kFeature = "What would you like Movlark to do?\n\nWhy would this help your workflow?\n";

TEST(FeedbackForm, CategoryChangeReplacesOnlyEmptyOrUntouchedTemplates) {
    struct Step {
        FeedbackCategory to;
        std::optional<std::string> typed; // what the user typed before switching
        std::string message;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The last case pins down an order: an empty message is normally filled on a switch, yet
    // choosing bug while already in bug leaves "" alone, so the unchanged category has to win over
    // the empty text.
    const std::vector<Case> cases = {
        {"general → bug → feature → general",
         {{FeedbackCategory::bug, std::nullopt, kBug},
          {FeedbackCategory::feature, std::nullopt, kFeature},
          {FeedbackCategory::general, std::nullopt, ""}}},
        {"an edited template stays", {{FeedbackCategory::bug, std::nullopt, kBug},
                                      {FeedbackCategory::feature, kBug + "It crashed.", kBug + "It crashed."}}},
        {"blanks count as empty", {{FeedbackCategory::feature, std::string(" \n\t \n"), kFeature}}},
        {"own text in general stays", {{FeedbackCategory::bug, std::string("Hello"), "Hello"}}},
        {"the same category again changes nothing", {{FeedbackCategory::bug, std::nullopt, kBug},
                                                     {FeedbackCategory::bug, std::string(""), ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackForm form;
        for (const Step& step : c.steps) {
            // Without typed text the message stays as the previous step left it, which is how a
            // step meets an untouched template. An empty string is different: it clears the field.
            if (step.typed) form.message = *step.typed;
            form.setCategory(step.to);
            EXPECT_EQ(form.category, step.to);
            EXPECT_EQ(form.message, step.message);
        }
    }
}

TEST(FeedbackForm, SendIsOfferedForRealTextWhenNotSending) {
    FeedbackForm form;
    EXPECT_FALSE(form.canSend());
    form.message = " \n \t";
    EXPECT_FALSE(form.canSend());
    form.message = " hi ";
    EXPECT_TRUE(form.canSend());
    // The message is still " hi ", so the refusal here can only come from the state.
    form.sendState = {Kind::sending, {}};
    EXPECT_FALSE(form.canSend());
    form.sendState = FeedbackForm::SendState::error("Server returned 500.");
    EXPECT_TRUE(form.canSend()) << "the user may retry";
}

TEST(FeedbackForm, RequestCarriesTheTrimmedFieldsAndTheKey) {
    ScopedEnvironment env;
    // The address only has to reappear in the URL: the test inspects the request beginSend returns
    // and never passes it on.
    env.set("MOVLARK_SERVICE_URL", "http://127.0.0.1:9");
    env.set("MOVLARK_API_KEY", "0123456789abcdefghi");
    struct Case {
        std::string email;
        std::optional<std::string> sent;
    };
    // An email of blanks trims to nothing and must leave the key out of the JSON altogether, not
    // send an empty string.
    for (const Case& c : {Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"  a@b.test \n", "a@b.test"}}) {
        SCOPED_TRACE(c.email);
        FeedbackForm form;
        form.setCategory(FeedbackCategory::bug);
        form.message = "\n  It broke.  \n";
        form.email = c.email;
        std::optional<HttpRequest> request = form.beginSend();
        ASSERT_TRUE(request);
        EXPECT_EQ(form.sendState.kind, Kind::sending);
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->url, "http://127.0.0.1:9/feedback");
        auto body = nlohmann::json::parse(request->body);
        EXPECT_EQ(body["message"], "It broke.");
        EXPECT_EQ(body["category"], "bug");
        EXPECT_TRUE(body["appVersion"].is_string());
        // Checked before the value is read, because operator[] on a non-const json object would
        // insert a null "email" if it were missing.
        EXPECT_EQ(body.contains("email"), c.sent.has_value());
        if (c.sent) {
            EXPECT_EQ(body["email"], *c.sent);
        }
        // The header may stand at any position; the |= keeps an earlier match when later headers
        // differ.
        bool keyed = false;
        for (const auto& [name, value] : request->headers) keyed |= name == "X-API-Key" && value == "0123456789abcdefghi";
        EXPECT_TRUE(keyed);
    }

    // Without a key nothing may go out: the form says it could not prepare the request.
    env.set("MOVLARK_API_KEY", "");
    FeedbackForm form;
    form.message = "x";
    if (VersionUtils::internalAPIKey().empty()) { // a build with a key compiled in always has one
        EXPECT_FALSE(form.beginSend());
        // The refusal shows twice: no request comes back, and the state becomes an error instead
        // of staying at sending.
        EXPECT_EQ(form.sendState, FeedbackForm::SendState::error("Failed to prepare request."));
    }
}

TEST(FeedbackForm, RepliesBecomeStatesAndAnnouncements) {
    struct Case {
        HttpResponse response;
        FeedbackForm::SendState state;
        std::optional<std::string> announcement;
    };
    auto status = [](long code) {
        HttpResponse r;
        r.status = code;
        return r;
    };
    HttpResponse refused;
    refused.error = "Couldn't connect to server";
    // Success is narrower than the 2xx range: 200 and 201 pass, while 204 is reported as an error
    // with its number. A transport error supplies its own text, and a response with neither status
    // nor error gets a fixed sentence.
    const std::vector<Case> cases = {
        {status(200), {Kind::success, {}}, "Feedback sent. Thank you."},
        {status(201), {Kind::success, {}}, "Feedback sent. Thank you."},
        {status(204), FeedbackForm::SendState::error("Server returned 204."),
         "Error sending feedback. Server returned 204."},
        {status(500), FeedbackForm::SendState::error("Server returned 500."),
         "Error sending feedback. Server returned 500."},
        {refused, FeedbackForm::SendState::error("Couldn't connect to server"),
         "Error sending feedback. Couldn't connect to server"},
        {HttpResponse{}, FeedbackForm::SendState::error("No response from server."),
         "Error sending feedback. No response from server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.text);
        EXPECT_EQ(FeedbackForm::stateForReply(c.response), c.state);
        // Fed with the expected state, not with stateForReply's result, so a fault in one mapping
        // does not hide or cause a failure in the other.
        EXPECT_EQ(FeedbackForm::announcement(c.state), c.announcement);
    }
    // States that are not an outcome yield no announcement at all, as opposed to an empty one.
    EXPECT_FALSE(FeedbackForm::announcement({Kind::sending, {}}));
    EXPECT_FALSE(FeedbackForm::announcement({Kind::idle, {}}));
}

} // namespace
} // namespace movlark::test
