#include "Library/ThumbnailLoader.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include "Foundation/CurrentTask.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The thumbnail lane, run by hand: jobs wait until the test runs them.
struct ManualLane {
    std::deque<std::function<void()>> jobs;

    ThumbnailLoader::Post post() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
};

// Makes a 10 × 10 still (400 bytes) for every entry but those named in `failing`, and notes the
// entries it was asked for.
struct CountingMaker {
    std::vector<std::string> made;
    std::vector<std::string> failing;

    ThumbnailLoader::Make make() {
        return [this](const std::string& id, const std::filesystem::path&, double, double) {
            made.push_back(id);
            if (std::find(failing.begin(), failing.end(), id) != failing.end()) return Image();
            return Image::transparent(10, 10);
        };
    }
};

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    void request(ThumbnailLoader& loader, const std::string& id) {
        loader.request(id, "/recordings/" + id + ".gif", 160, 1, [this, id](const Image& still) {
            EXPECT_TRUE(still);
            delivered.push_back(id);
        });
    }

    ManualExecutor main;
    ManualLane lane;
    CountingMaker maker;
    std::vector<std::string> delivered;
};

// Cells that come into view ask; the last to come is served first; a cell that leaves before its
// turn costs nothing; a cell that comes back finds its still without a job.
TEST_F(ThumbnailLoaderTest, MakesOnlyWhatCellsInViewStillWantNewestFirst) {
    ThumbnailLoader loader(main, lane.post(), 1 << 20, maker.make());
    for (const char* id : {"a", "b", "c", "d"}) request(loader, id);
    loader.cancel("b");
    EXPECT_EQ(loader.waitingCount(), 3u);
    EXPECT_TRUE(maker.made.empty()) << "nothing is made on the main thread";

    lane.runAll();
    main.runPending();
    EXPECT_EQ(maker.made, (std::vector<std::string>{"d", "c", "a"}));
    EXPECT_EQ(delivered, maker.made);
    EXPECT_EQ(loader.waitingCount(), 0u);

    EXPECT_TRUE(loader.cached("a"));
    EXPECT_FALSE(loader.cached("b"));
    EXPECT_EQ(loader.cachedCount(), 3u);

    // Asked again (a cell scrolled back into view that skipped the cache): moved to the front.
    request(loader, "e");
    request(loader, "f");
    request(loader, "e");
    lane.runAll();
    main.runPending();
    EXPECT_EQ(maker.made, (std::vector<std::string>{"d", "c", "a", "e", "f"}));
}

// A job under way finishes into the cache even when its cell left meanwhile, and delivers to
// nobody; a cell that asks while the job runs waits for that job rather than starting another.
// A still that cannot be made is neither kept nor delivered, and the next request tries again.
TEST_F(ThumbnailLoaderTest, RunningJobsFinishIntoTheCacheAndFailuresAreNotKept) {
    ThumbnailLoader loader(main, lane.post(), 1 << 20, maker.make());
    request(loader, "left");
    lane.runAll();
    loader.cancel("left");
    main.runPending();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(loader.cached("left"));

    request(loader, "busy");
    lane.runAll(); // made; its result is on its way to the main thread
    request(loader, "busy");
    EXPECT_TRUE(lane.jobs.empty()) << "no second job for a still under way";
    main.runPending();
    EXPECT_EQ(delivered, std::vector<std::string>{"busy"});

    maker.failing = {"broken"};
    request(loader, "broken");
    lane.runAll();
    main.runPending();
    EXPECT_FALSE(loader.cached("broken"));
    EXPECT_EQ(delivered, std::vector<std::string>{"busy"});
    maker.failing.clear();
    request(loader, "broken");
    lane.runAll();
    main.runPending();
    EXPECT_TRUE(loader.cached("broken"));
}

// The stills kept stay within the budget, the least recently used going first; results that
// arrive after the loader has gone are dropped.
TEST_F(ThumbnailLoaderTest, KeepsStillsWithinItsBudgetAndOutlivesNothing) {
    {
        ThumbnailLoader loader(main, lane.post(), 3 * 400, maker.make());
        for (const char* id : {"a", "b", "c"}) request(loader, id);
        lane.runAll();
        main.runPending();
        ASSERT_TRUE(loader.cached("c")); // made first (newest request), now the most recent
        request(loader, "d");
        lane.runAll();
        main.runPending();
        EXPECT_EQ(loader.cachedCount(), 3u);
        EXPECT_EQ(loader.cacheBytes(), 1200u);
        EXPECT_FALSE(loader.cached("b")) << "b was the least recently used";
        EXPECT_TRUE(loader.cached("a"));
        EXPECT_TRUE(loader.cached("c"));
        EXPECT_TRUE(loader.cached("d"));

        request(loader, "late");
        lane.runAll();
    }
    delivered.clear();
    main.runPending();
    EXPECT_TRUE(delivered.empty());
}

// A job under way is told to stop when its cell goes and when the loader goes (the home window
// closing), as a reader checks between steps: a large file nobody looks at any more does not
// keep the lane busy. What the stopped job leaves is neither kept nor delivered, and a cell that
// asks again meanwhile gets a job of its own instead of waiting for the stopping one.
TEST_F(ThumbnailLoaderTest, ARunningJobStopsWhenItsCellOrTheLoaderGoes) {
    std::unique_ptr<ThumbnailLoader> loader;
    std::function<void()> whileRunning;
    std::vector<std::pair<std::string, bool>> stoppedAfter; // entry, whether its job was told to stop
    loader = std::make_unique<ThumbnailLoader>(
        main, lane.post(), 1 << 20, [&](const std::string& id, const std::filesystem::path&, double, double) {
            EXPECT_FALSE(CurrentTask::isCancelled());
            if (whileRunning) std::exchange(whileRunning, nullptr)();
            stoppedAfter.emplace_back(id, CurrentTask::isCancelled());
            // A reader that was stopped throws; one that was not makes its still.
            if (CurrentTask::isCancelled()) throw CancellationError();
            return Image::transparent(10, 10);
        });

    // The cell scrolls away while its still is being made, then comes back at once.
    request(*loader, "scrolled");
    whileRunning = [&] {
        loader->cancel("scrolled");
        request(*loader, "scrolled");
    };
    lane.runAll();
    main.runPending();
    EXPECT_EQ(stoppedAfter,
              (std::vector<std::pair<std::string, bool>>{{"scrolled", true}, {"scrolled", false}}));
    EXPECT_EQ(delivered, std::vector<std::string>{"scrolled"}) << "the second job delivers";
    EXPECT_TRUE(loader->cached("scrolled"));

    // The cell goes for good: nothing kept, nothing delivered.
    request(*loader, "gone");
    whileRunning = [&] { loader->cancel("gone"); };
    lane.runAll();
    main.runPending();
    EXPECT_EQ(stoppedAfter.back(), std::make_pair(std::string("gone"), true));
    EXPECT_FALSE(loader->cached("gone"));
    EXPECT_EQ(delivered, std::vector<std::string>{"scrolled"});

    // The window closes while a still is being made.
    request(*loader, "closing");
    whileRunning = [&] { loader.reset(); };
    lane.runAll();
    main.runPending();
    EXPECT_EQ(stoppedAfter.back(), std::make_pair(std::string("closing"), true));
    EXPECT_EQ(delivered, std::vector<std::string>{"scrolled"});

    // The lane's own stop reaches the job too.
    loader = std::make_unique<ThumbnailLoader>(
        main, lane.post(), 1 << 20, [&](const std::string& id, const std::filesystem::path&, double, double) {
            stoppedAfter.emplace_back(id, CurrentTask::isCancelled());
            return Image();
        });
    request(*loader, "quitting");
    std::stop_source laneStop;
    laneStop.request_stop();
    {
        const CurrentTask::Scope quitting(laneStop.get_token());
        lane.runAll();
    }
    EXPECT_EQ(stoppedAfter.back(), std::make_pair(std::string("quitting"), true));
}

} // namespace
} // namespace movlark::test
