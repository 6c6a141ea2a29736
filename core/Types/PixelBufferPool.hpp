#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace movlark::PixelBufferPool {

// Frame-sized pixel buffers are recycled instead of going back to the kernel: every transform
// that draws makes a fresh canvas per frame, and a fresh multi-megabyte allocation is a fresh
// mapping whose page faults cost more than the drawing itself. Images hand their buffer back
// here when their last holder lets go; canvases take from here. Thread-safe. The pool keeps a
// bounded amount of memory and ignores small buffers.

// A buffer of exactly `size` bytes, all zero.
std::vector<uint8_t> takeZeroed(std::size_t size);
// A buffer of exactly `size` bytes whose contents are unspecified (for a caller that writes
// every byte): a recycled one keeps what it held.
std::vector<uint8_t> takeForOverwrite(std::size_t size);
// A buffer holding a copy of `size` bytes at `data`.
std::vector<uint8_t> takeCopy(const uint8_t* data, std::size_t size);

// Readies the fresh allocation of `size` bytes at `data` for a first write: its pages are mapped
// by one call (as large pages where the kernel offers them on request) instead of faulting in one
// at a time under the write, each fault a trap into the kernel that costs more than writing the
// page (far more on a virtual machine). Only advice: a kernel that declines changes nothing, and
// the contents stay what they were.
void prepareFresh(void* data, std::size_t size);

// Offers a buffer for reuse; dropped when it is small or the pool is full.
void recycle(std::vector<uint8_t>&& buffer);

// Bytes currently held (for tests).
std::size_t heldBytes();

} // namespace movlark::PixelBufferPool
