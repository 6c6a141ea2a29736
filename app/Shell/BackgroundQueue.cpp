/*
 * Keeps a plain pointer to the published queue; null until one is published.
 */
#include "Shell/BackgroundQueue.hpp"

namespace movlark::BackgroundQueue {

namespace {
WorkQueue* gApplication = nullptr;
} // namespace

WorkQueue* application() {
    return gApplication;
}

void publish(WorkQueue* queue) {
    gApplication = queue;
}

} // namespace movlark::BackgroundQueue
