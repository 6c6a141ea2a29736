// A 5000-node accessibility walk that matches nothing (the worst case of every search):
//   BM_StubWalk   over an in-memory tree (target: under 100 ms);
//   live, when MOVLARK_AX_PID names a running application (bench/ax_walk.sh starts the GTK
//   fixture with 5000 labels on a private accessibility bus): our pipelined walk side by side
//   with a plain synchronous libatspi walk of the same nodes, interleaved runs, medians.
#include "Driving/ATSPIBus.hpp"
#include "Driving/AXDriver.hpp"
#include "Driving/DemoDriverError.hpp"
#include "TestDoubles/AXNodeStub.hpp"

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace {

using movlark::AXDriver;
using movlark::AXNodeStub;
using movlark::ElementQuery;

const ElementQuery kNothing = ElementQuery::parse("no such element");

// A window of 50 groups of 50 rows, each row a static text and a check box after it: more than
// 5000 nodes, so the walk runs into its cap.
std::shared_ptr<AXNodeStub> stubTree() {
    std::vector<std::shared_ptr<AXNodeStub>> groups;
    for (int g = 0; g < 50; ++g) {
        std::vector<std::shared_ptr<AXNodeStub>> rows;
        for (int r = 0; r < 50; ++r) {
            const std::string title = "Setting " + std::to_string(g) + "." + std::to_string(r);
            rows.push_back(std::make_shared<AXNodeStub>("AXStaticText", title, movlark::Rect{0, 0, 100, 20}));
            rows.push_back(std::make_shared<AXNodeStub>("AXCheckBox", "", movlark::Rect{0, 0, 20, 20}));
        }
        groups.push_back(std::make_shared<AXNodeStub>("AXGroup", "", movlark::Rect{0, 0, 400, 1000}, rows));
    }
    return std::make_shared<AXNodeStub>("AXWindow", "Settings", movlark::Rect{0, 0, 800, 600}, groups);
}

bool searchFindsNothing(AXDriver& driver) {
    try {
        driver.resolveTarget(kNothing);
    } catch (const movlark::DemoDriverError& error) {
        return error.kind() == movlark::DemoDriverError::Kind::notFound;
    }
    return false;
}

void BM_StubWalk(benchmark::State& state) {
    AXDriver driver(stubTree());
    for (auto _ : state)
        if (!searchFindsNothing(driver)) state.SkipWithError("the search found something");
}
BENCHMARK(BM_StubWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- live ---

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

std::string take(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

// The same root AXDriver(pid) chooses: the active window, else the application.
Accessible syncRoot(int pid) {
    Accessible desktop(atspi_get_desktop(0));
    const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < apps; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app || static_cast<int>(atspi_accessible_get_process_id(app.get(), nullptr)) != pid) continue;
        const int windows = atspi_accessible_get_child_count(app.get(), nullptr);
        for (int w = 0; w < windows; ++w) {
            Accessible window(atspi_accessible_get_child_at_index(app.get(), w, nullptr));
            std::unique_ptr<AtspiStateSet, Unref> states(window ? atspi_accessible_get_state_set(window.get())
                                                                : nullptr);
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE)) return window;
        }
        return app;
    }
    return nullptr;
}

// Breadth-first, one blocking libatspi call per attribute: role, name (then description, then
// text), child count and each child; at most 5000 nodes. Returns the nodes examined.
int syncWalk(AtspiAccessible* root) {
    std::deque<Accessible> queue;
    queue.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    int offered = 0;
    while (!queue.empty() && offered < AXDriver::maxWalkNodes) {
        Accessible node = std::move(queue.front());
        queue.pop_front();
        const AtspiRole role = atspi_accessible_get_role(node.get(), nullptr);
        std::string title = take(atspi_accessible_get_name(node.get(), nullptr));
        if (title.empty()) title = take(atspi_accessible_get_description(node.get(), nullptr));
        if (title.empty()) {
            if (AtspiText* text = atspi_accessible_get_text_iface(node.get())) {
                title = take(atspi_text_get_text(text, 0, -1, nullptr));
                g_object_unref(text);
            }
        }
        benchmark::DoNotOptimize(role);
        if (AXDriver::matches(kNothing, "", title)) return -1;
        if (++offered >= AXDriver::maxWalkNodes) break;
        const int children = atspi_accessible_get_child_count(node.get(), nullptr);
        for (int i = 0; i < children; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, nullptr))
                queue.emplace_back(child);
    }
    return offered;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runLive(int pid, int rounds) {
    Accessible root;
    // The application registers on the bus shortly after its window shows.
    for (int attempt = 0; attempt < 100 && !root; ++attempt) {
        {
            std::lock_guard lock(movlark::atspiLibraryMutex());
            atspi_init();
            Accessible desktop(atspi_get_desktop(0));
            atspi_accessible_clear_cache(desktop.get());
            root = syncRoot(pid);
        }
        if (!root) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!root) {
        std::fprintf(stderr, "no accessible application with pid %d\n", pid);
        return 1;
    }
    AXDriver driver(pid);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, sync;
    int examined = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        if (!searchFindsNothing(driver)) return 1;
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        {
            std::lock_guard lock(movlark::atspiLibraryMutex());
            // Read everything afresh, as the driver does.
            atspi_accessible_clear_cache(root.get());
            examined = syncWalk(root.get());
        }
        sync.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        std::printf("round %d: pipelined %.3f s, synchronous libatspi %.3f s\n", round + 1, ours.back(),
                    sync.back());
    }
    std::fflush(stdout);
    std::printf("nodes examined %d; medians of %d interleaved runs: pipelined %.3f s, synchronous %.3f s, "
                "speed-up %.2fx\n",
                examined, rounds, median(ours), median(sync), median(sync) / median(ours));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* pid = std::getenv("MOVLARK_AX_PID")) {
        const char* rounds = std::getenv("MOVLARK_AX_ROUNDS");
        return runLive(std::atoi(pid), rounds ? std::max(1, std::atoi(rounds)) : 5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
