#include "Library/ThumbnailLoader.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "Shell/Trace.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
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
    // The jobs under way, each with the stop source its reader is cancelled through. A cancelled
    // job's source stays here until the job ends, unless a new request for the entry starts a
    // job of its own meanwhile.
    std::map<std::string, std::shared_ptr<std::stop_source>> running;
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
    // Nobody is left to show what the jobs under way make: their readers stop at their next check.
    for (auto& [entryID, stop] : shared_->running)
        stop->request_stop();
}

Image ThumbnailLoader::cached(const std::string& entryID) {
    return cache_.find(entryID).value_or(Image());
}

void ThumbnailLoader::request(const std::string& entryID, const std::filesystem::path& file, double maxSize,
                              double devicePixelRatio, Delivered delivered) {
    waiting_[entryID] = std::move(delivered);
    {
        std::lock_guard lock(shared_->mutex);
        // Its job is under way: the still comes from there, unless that job was told to stop.
        if (auto running = shared_->running.find(entryID);
            running != shared_->running.end() && !running->second->stop_requested())
            return;
        std::erase_if(shared_->queue, [&](const Shared::Request& queued) { return queued.entryID == entryID; });
        shared_->queue.push_front({entryID, file, maxSize, devicePixelRatio});
    }
    // One job per request; each takes whatever request is newest when it starts, and one that
    // finds none (its request was cancelled) ends at once.
    post_([shared = shared_, make = make_, main = &main_] {
        Shared::Request next;
        const auto stop = std::make_shared<std::stop_source>();
        {
            std::lock_guard lock(shared->mutex);
            if (shared->queue.empty()) return;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->running[next.entryID] = stop;
        }
        Trace::record("libraryThumbnail", {{"id", next.entryID}});
        Image still;
        {
            // The lane's own stop (the program quitting) stops the reader as well as cancel().
            const std::stop_callback lane(CurrentTask::token(), [stop] { stop->request_stop(); });
            const CurrentTask::Scope task(stop->get_token());
            try {
                still = make(next.entryID, next.file, next.maxSize, next.devicePixelRatio);
            } catch (...) {
                // No picture: the placeholder stays, as for any file that does not read.
            }
        }
        main->post([shared, stop, entryID = std::move(next.entryID), still = std::move(still)] {
            {
                std::lock_guard lock(shared->mutex);
                if (auto own = shared->running.find(entryID);
                    own != shared->running.end() && own->second == stop)
                    shared->running.erase(own);
            }
            // Stopped part way: nothing was made, and a cell that asked again since has its own job.
            if (stop->stop_requested() && !still) return;
            if (shared->owner) shared->owner->finished(entryID, still);
        });
    });
}

void ThumbnailLoader::cancel(const std::string& entryID) {
    waiting_.erase(entryID);
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->queue, [&](const Shared::Request& queued) { return queued.entryID == entryID; });
    // A job under way stops at its reader's next check: a large file nobody looks at any more
    // must not keep the lane (and its memory) busy.
    if (auto running = shared_->running.find(entryID); running != shared_->running.end())
        running->second->request_stop();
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
