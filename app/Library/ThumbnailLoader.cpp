#include "Library/ThumbnailLoader.hpp"

#include "Library/ThumbnailExtractor.hpp"
#include "Shell/Trace.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

namespace movlark {

// What the jobs share with the loader; they may outlive it.
struct ThumbnailLoader::Shared {
    struct Request {
        std::string entryID;
        std::filesystem::path file;
        double maxSize = 0;
        double devicePixelRatio = 1;
    };

    std::mutex mutex;
    std::deque<Request> queue; // the newest request first
    std::set<std::string> running;
    // Main thread only: cleared when the loader goes.
    ThumbnailLoader* owner = nullptr;
};

ThumbnailLoader::ThumbnailLoader(MainExecutor& main, Post post, std::uint64_t cacheBytes, Make make)
    : main_(main), post_(std::move(post)), make_(std::move(make)), cache_(cacheBytes),
      shared_(std::make_shared<Shared>()) {
    if (!make_)
        make_ = [](const std::string& entryID, const std::filesystem::path& file, double maxSize, double ratio) {
            return ThumbnailExtractor::cached(entryID, file, maxSize, ratio);
        };
    shared_->owner = this;
}

ThumbnailLoader::~ThumbnailLoader() {
    shared_->owner = nullptr;
    std::lock_guard lock(shared_->mutex);
    shared_->queue.clear();
}

Image ThumbnailLoader::cached(const std::string& entryID) {
    return cache_.find(entryID).value_or(Image());
}

void ThumbnailLoader::request(const std::string& entryID, const std::filesystem::path& file, double maxSize,
                              double devicePixelRatio, Delivered delivered) {
    waiting_[entryID] = std::move(delivered);
    {
        std::lock_guard lock(shared_->mutex);
        // Its job is under way: the still comes from there.
        if (shared_->running.count(entryID)) return;
        std::erase_if(shared_->queue, [&](const Shared::Request& queued) { return queued.entryID == entryID; });
        shared_->queue.push_front({entryID, file, maxSize, devicePixelRatio});
    }
    // One job per request; each takes whatever request is newest when it starts, and one that
    // finds none (its request was cancelled) ends at once.
    post_([shared = shared_, make = make_, main = &main_] {
        Shared::Request next;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->queue.empty()) return;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->running.insert(next.entryID);
        }
        Trace::record("libraryThumbnail", {{"id", next.entryID}});
        Image still;
        try {
            still = make(next.entryID, next.file, next.maxSize, next.devicePixelRatio);
        } catch (...) {
            // No picture: the placeholder stays, as for any file that does not read.
        }
        main->post([shared, entryID = std::move(next.entryID), still = std::move(still)] {
            {
                std::lock_guard lock(shared->mutex);
                shared->running.erase(entryID);
            }
            if (shared->owner) shared->owner->finished(entryID, still);
        });
    });
}

void ThumbnailLoader::cancel(const std::string& entryID) {
    waiting_.erase(entryID);
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->queue, [&](const Shared::Request& queued) { return queued.entryID == entryID; });
}

std::size_t ThumbnailLoader::waitingCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

void ThumbnailLoader::finished(const std::string& entryID, const Image& still) {
    if (still) cache_.insert(entryID, still, still.byteCount());
    auto found = waiting_.find(entryID);
    if (found == waiting_.end()) return;
    Delivered delivered = std::move(found->second);
    waiting_.erase(found);
    if (still && delivered) delivered(still);
}

} // namespace movlark
