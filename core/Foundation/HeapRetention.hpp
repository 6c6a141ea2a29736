#pragma once

namespace movlark {

// While at least one of these lives, memory the C library's heap gets back stays mapped in the
// process instead of being handed to the kernel, and multi-megabyte blocks come from the heap
// instead of mappings of their own. Encoders whose library allocates and frees several
// frame-sized buffers for every frame (libwebp does) otherwise fault every page of them in
// again on the next frame: on a 1280x720 clip that was a third of the encode's processor time.
// The peak does not move (the kept memory is what the next frame takes again); when the last
// one goes, what the heap holds free is handed back. Thread-safe; nests.
class HeapRetention {
public:
    HeapRetention();
    ~HeapRetention();
    HeapRetention(const HeapRetention&) = delete;
    HeapRetention& operator=(const HeapRetention&) = delete;

    // Hands the memory the heap holds free back to the system, unless one of these is alive
    // (whoever holds it wants its pages kept). For after a rare large piece of work, such as one
    // huge request: glibc returns only the free top of its heap by itself.
    static void releaseFreeMemory();

    // How many are alive (for tests).
    static int holders();
};

} // namespace movlark
