/*
 * Keeps one process-wide registry of connection id ranges and single window ids, guarded by its
 * own mutex. Registering adds an entry and unregistering takes one away. isOwnWindowID() looks
 * through the single ids first, then the ranges.
 */
#include "Platform/OwnWindows.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace movlark::OwnWindows {

namespace {

struct Registry {
    std::mutex mutex;
    // (base, mask) of each connection; several connections may share nothing, so a list.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    // A window registered twice stays ours until it is unregistered twice.
    std::multiset<uint32_t> windows;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void registerConnection(uint32_t resourceIdBase, uint32_t resourceIdMask) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.ranges.emplace_back(resourceIdBase, resourceIdMask);
}

void unregisterConnection(uint32_t resourceIdBase) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.ranges.begin(), r.ranges.end(),
                           [&](const auto& range) { return range.first == resourceIdBase; });
    if (it != r.ranges.end()) r.ranges.erase(it);
}

void registerWindow(uint32_t window) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.insert(window);
}

void unregisterWindow(uint32_t window) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Erasing by iterator drops one registration; erasing by value would drop them all.
    if (auto it = r.windows.find(window); it != r.windows.end()) r.windows.erase(it);
}

bool isOwnWindowID(uint32_t window) {
    if (window == 0) return false;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.windows.count(window)) return true;
    // Clearing the mask bits leaves the base: with base 0x400000 and mask 0x1fffff, window
    // 0x400007 gives 0x400000 and matches.
    for (const auto& [base, mask] : r.ranges)
        if ((window & ~mask) == base) return true;
    return false;
}

} // namespace movlark::OwnWindows
