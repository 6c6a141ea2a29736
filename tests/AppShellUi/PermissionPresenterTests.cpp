// The permission presenter runs a worker's calls on the GUI thread and waits for them. A worker
// that is cancelled while its call still waits its turn gives the call up: the recording workers
// are cancelled and then joined by the main thread at quit, when it runs no more events, and a
// call waiting for it then would hold up the quit for ever.
#include "Foundation/CurrentTask.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "support/Eventually.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

TEST(QtPermissionPresenter, AWorkersCallRunsOnTheGUIThreadAndIsWaitedFor) {
    qtApplication();
    QtPermissionPresenter presenter;
    std::atomic<int> shown{-1};
    std::jthread worker([&](std::stop_token stop) {
        CurrentTask::Scope scope(stop);
        shown = presenter.showPanel("Screen Recording", "Grant it, please.") ? 1 : 0;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(shown, -1) << "answered without the GUI thread";
    ASSERT_TRUE(processEventsUntil([&] { return shown != -1; }));
    worker.join();
    EXPECT_EQ(shown, 1);
    ASSERT_NE(presenter.panel(), nullptr);
    EXPECT_EQ(presenter.panel()->objectName(), "permissionPanel");
    presenter.closePanel();
}

TEST(QtPermissionPresenter, ACancelledWorkerGivesUpAQueuedCallWhichThenNeverRuns) {
    qtApplication();
    QtPermissionPresenter presenter;
    std::atomic<bool> returned{false}, shown{true};
    std::jthread worker([&](std::stop_token stop) {
        CurrentTask::Scope scope(stop);
        shown = presenter.showPanel("Screen Recording", "Grant it, please.");
        returned = true;
    });
    // This thread, the GUI thread, runs no events from here on: as after the event loop ended.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "answered without the GUI thread";
    worker.request_stop();
    const bool prompt = eventually([&] { return returned.load(); }, 5s);
    EXPECT_TRUE(prompt) << "the cancelled worker still waits for the GUI thread";
    if (!prompt) processEventsUntil([&] { return returned.load(); }); // release it
    worker.join();
    EXPECT_FALSE(shown);
    processEventsFor(200);
    EXPECT_EQ(presenter.panel(), nullptr) << "the call given up ran later";
}

} // namespace
} // namespace movlark::test
