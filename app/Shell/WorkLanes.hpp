#pragma once

#include "Concurrency/WorkQueue.hpp"

namespace movlark {

// The application's worker threads in two lanes, by who waits for the work. `interactive`: what
// a person waits for (a viewer's or the preview editor's decode, writing an edit, the splash's
// probes). `thumbnails`: the library's pictures, as many as cells come into view. Each lane has
// threads of its own, so no amount of thumbnail work, queued or running, holds up a viewer.
// Owned by the composition root, which destroys it after every window that posts to it.
class WorkLanes {
public:
    explicit WorkLanes(unsigned interactiveThreads = 2, unsigned thumbnailThreads = 2)
        : interactive_(interactiveThreads, "background queue"), thumbnails_(thumbnailThreads, "thumbnail queue") {}
    WorkLanes(const WorkLanes&) = delete;
    WorkLanes& operator=(const WorkLanes&) = delete;

    WorkQueue& interactive() { return interactive_; }
    WorkQueue& thumbnails() { return thumbnails_; }

private:
    WorkQueue interactive_;
    WorkQueue thumbnails_;
};

} // namespace movlark
