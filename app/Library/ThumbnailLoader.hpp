#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Library/RecentlyUsedCache.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace movlark {

// The library's thumbnails as the home window asks for them: only for the cells that ask (those
// in view), on a worker lane of their own, never the one viewers decode on. The cell that came
// into view last is served first, and a cell that leaves view before its turn takes its request
// with it, so scrolling through a long library never leaves a backlog of pictures nobody sees.
// Stills once made stay in a memory cache within a budget (least recently used out first), so a
// cell scrolled back into view shows its picture at once, without a job.
//
// Main thread, except the jobs, which run `make` (by default ThumbnailExtractor::cached, the
// per-entry PNG cache) wherever `post` runs them, with a CurrentTask token of their own that
// cancel() and the loader's end stop (as does the stop of the lane that runs them). Results of
// jobs that outlive the loader are dropped.
class ThumbnailLoader {
public:
    static constexpr std::uint64_t kDefaultCacheBytes = std::uint64_t{24} << 20;

    // Runs a job off the main thread.
    using Post = std::function<void(std::function<void()> job)>;
    using Make = std::function<Image(const std::string& entryID, const std::filesystem::path& file, double maxSize,
                                     double devicePixelRatio)>;
    using Delivered = std::function<void(const Image& still)>;

    ThumbnailLoader(MainExecutor& main, Post post, std::uint64_t cacheBytes = kDefaultCacheBytes, Make make = {});
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // The still made earlier for the entry while the cache still holds it; no image otherwise.
    Image cached(const std::string& entryID);

    // Asks for the entry's still. `delivered` runs on the main thread once it is made; not when
    // making fails (the cell keeps its placeholder and may ask again), nor after cancel(). A
    // second request for the same entry replaces the first's `delivered` and moves it to the
    // front; one whose job is already running waits for that job.
    void request(const std::string& entryID, const std::filesystem::path& file, double maxSize,
                 double devicePixelRatio, Delivered delivered);
    // The cell is gone: a request not yet started is dropped; the job of one already running is
    // asked to stop (its reader checks between steps, as for any cancelled task) and delivers
    // nothing; a still it made all the same goes into the cache. A request for the entry after
    // that starts a job of its own rather than wait for the stopping one.
    void cancel(const std::string& entryID);

    // Requests that wait for their turn.
    std::size_t waitingCount() const;
    std::uint64_t cacheBytes() const { return cache_.bytes(); }
    std::size_t cachedCount() const { return cache_.count(); }

private:
    struct Shared;

    void finished(const std::string& entryID, const Image& still);

    MainExecutor& main_;
    Post post_;
    Make make_;
    RecentlyUsedCache<Image> cache_;
    std::map<std::string, Delivered> waiting_;
    std::shared_ptr<Shared> shared_;
};

} // namespace movlark
