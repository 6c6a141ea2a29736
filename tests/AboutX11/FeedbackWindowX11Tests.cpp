/*
 * Drives the real feedback window with mouse clicks and typed keys, and lets it send to an HTTP
 * server on the loopback interface. The fixture points the service variables at that server, and
 * each test then opens the window through the controller, fills it in and looks at the recorded
 * request and at how the window reacts to the scripted reply. The controller hands out one window
 * that outlives single calls, so a test or the teardown has to close it before a fresh form can be
 * had.
 */
#include "About/ui/FeedbackWindow.hpp"
#include "About/ui/FeedbackWindowController.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class FeedbackWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        // Both variables are set before a test opens a window, so its request goes to the loopback
        // server. The key given here is the one the request must carry in X-API-Key.
        env_.set("MOVLARK_SERVICE_URL", server_.baseURL());
        env_.set("MOVLARK_API_KEY", "0123456789abcdefghi");
    }
    void TearDown() override {
        // A test may have closed the window itself or stopped half-way, so a null window is normal
        // here. One left open would be handed to the next test with its text still in it.
        if (FeedbackWindow* window = FeedbackWindowController::window()) window->close();
        processEventsFor(20);
    }

    // The wait for activation matters because typed keys go to the focused window. The check is an
    // EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    FeedbackWindow* open() {
        FeedbackWindowController::show();
        FeedbackWindow* window = FeedbackWindowController::window();
        EXPECT_TRUE(waitUntilActive(window));
        return window;
    }

    LoopbackHttpServer server_;
    ScopedEnvironment env_;
};

TEST_F(FeedbackWindowTest, CategorySegmentsFillTheTemplatesUntilTheUserWrites) {
    FeedbackWindow* window = open();
    auto* message = window->findChild<QPlainTextEdit*>("feedback.message");
    auto* send = window->findChild<QPushButton*>("feedback.button.send");
    // An empty message keeps Send disabled, and a template alone is enough to enable it, as the
    // check after the click on the bug segment shows.
    EXPECT_FALSE(send->isEnabled());
    click(window->findChild<QAbstractButton*>("feedback.category.bug"));
    EXPECT_TRUE(message->toPlainText().startsWith("What happened?"));
    EXPECT_TRUE(send->isEnabled());
    click(window->findChild<QAbstractButton*>("feedback.category.feature"));
    EXPECT_TRUE(message->toPlainText().startsWith("What would you like Movlark to do?"));
    click(window->findChild<QAbstractButton*>("feedback.category.general"));
    EXPECT_TRUE(message->toPlainText().isEmpty());

    click(message);
    // Real key events, after a click that gives the editor the focus, make this text the user's
    // own. From then on a category click still changes the form's category but leaves the text
    // alone.
    xdotool({"type", "--delay", "5", "It froze"});
    click(window->findChild<QAbstractButton*>("feedback.category.bug"));
    EXPECT_EQ(message->toPlainText(), "It froze");
    EXPECT_EQ(window->form().category, FeedbackCategory::bug);
}

TEST_F(FeedbackWindowTest, RepliesOfTheReceiverShowAsTheyShould) {
    struct Case {
        int status;
        const char* shown;
        bool closes;
    };
    for (const Case c : {Case{500, "Server returned 500.", false}, Case{201, "Sent! Thank you.", true}}) {
        SCOPED_TRACE(c.status);
        server_.respond(c.status);
        // The server keeps its requests across both cases, so the count before sending is the
        // baseline: the first case waits for request 1, the second for request 2.
        const std::size_t before = server_.requests().size();
        FeedbackWindow* window = open();
        // The blanks and the newline around the inputs must be gone from the JSON body, while the
        // editor keeps the text exactly as entered, which the error case checks further down.
        window->findChild<QPlainTextEdit*>("feedback.message")->setPlainText("  The export hangs.\n");
        window->findChild<QLineEdit*>("feedback.email")->setText(" me@example.test ");
        click(window->findChild<QPushButton*>("feedback.button.send"));
        auto requests = server_.waitForRequests(before + 1);
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/feedback");
        EXPECT_EQ(request.header("X-API-Key"), "0123456789abcdefghi");
        auto body = nlohmann::json::parse(request.body);
        EXPECT_EQ(body["message"], "The export hangs.");
        EXPECT_EQ(body["email"], "me@example.test");
        EXPECT_EQ(body["category"], "general");
        auto* status = window->findChild<QLabel*>("feedback.status");
        ASSERT_TRUE(processEventsUntil([&] { return status->text().contains(c.shown); }));
        EXPECT_TRUE(window->findChild<QPushButton*>("feedback.button.send")->isEnabled()) << "Send is offered again";
        if (c.closes) {
            // The window must still be up when the thanks appear, because it closes only after a
            // delay. It may be destroyed while events are processed, so from here on the guard is
            // asked and not the raw pointer.
            EXPECT_TRUE(window->isVisible());
            // Closed, and then let go of: the guard sees both.
            QPointer<FeedbackWindow> guard(window);
            EXPECT_TRUE(processEventsUntil([&] { return !guard || !guard->isVisible(); }, 4000));
        } else {
            processEventsFor(1800);
            EXPECT_TRUE(window->isVisible()) << "an error leaves the form open for a retry";
            EXPECT_EQ(window->findChild<QPlainTextEdit*>("feedback.message")->toPlainText(), "  The export hangs.\n");
            // show() reuses an open window, so without this close the next case would start in the
            // form that holds the error.
            window->close();
        }
    }
}

TEST_F(FeedbackWindowTest, ASuccessClosesOnlyTheWindowThatSentIt) {
    server_.respond(201);
    FeedbackWindow* first = open();
    first->findChild<QPlainTextEdit*>("feedback.message")->setPlainText("Thanks!");
    first->send();
    // Waiting for the success state, and not just for the request, makes sure the delayed close
    // has its cause before the user's own close comes first.
    ASSERT_TRUE(processEventsUntil([&] { return first->form().sendState.kind == FeedbackForm::SendState::Kind::success; }));
    // The user closes the window before the delayed close and opens a fresh form at once.
    first->close();
    FeedbackWindow* second = open();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->findChild<QPlainTextEdit*>("feedback.message")->toPlainText().isEmpty());
    second->findChild<QPlainTextEdit*>("feedback.message")->setPlainText("half-written");
    processEventsFor(2000);
    EXPECT_TRUE(second->isVisible()) << "the new form was closed by the old window's success";
    EXPECT_EQ(FeedbackWindowController::window(), second);

    // show() while open brings the same window with its text.
    FeedbackWindowController::show();
    EXPECT_EQ(FeedbackWindowController::window(), second);
    EXPECT_EQ(second->findChild<QPlainTextEdit*>("feedback.message")->toPlainText(), "half-written");
}

} // namespace
} // namespace movlark::test
