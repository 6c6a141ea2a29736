// Any bytes through the decoder's format sniffing and the GIF, APNG, WebP, PNG and JPEG
// sources. Refusals (DecodingError, a read failure) are answers; only crashes, sanitizer
// reports, timeouts and memory beyond the fuzzer's limit are findings.
//
// The decoder runs with a 64 MiB picture budget instead of its 256 MiB default: the budget
// check is the same code either way, and fresh pages are slow to fill on a virtual machine,
// which the fuzzer would report as a timeout of the machine rather than of the code. Every
// frame is read, backwards after the first so that snapshots are restored too; nothing is
// decoded in the background, so a run is the same every time.
#include "Decoding/GIFDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        movlark::GIFDecoder::Options options;
        options.memoryBudgetBytes = std::uint64_t{64} << 20;
        options.frames.snapshotInterval = 2;
        options.frames.readAheadFrames = 0;
        options.frames.indexInBackground = false;
        options.frames.cacheBytes = 0;
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(data, size), options);
        for (std::size_t i = file.frameCount(); i-- > 0;)
            (void)file.frames.image(i);
    } catch (const std::exception&) {
    }
    return 0;
}
