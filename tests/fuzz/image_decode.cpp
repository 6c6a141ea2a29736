// Any bytes through the decoder's format sniffing and the GIF, APNG, WebP, PNG and JPEG
// sources. Refusals (DecodingError, a read failure) are answers; only crashes, sanitizer
// reports, timeouts and memory beyond the fuzzer's limit are findings.
//
// The decoder runs with a 64 MiB budget instead of its 2 GiB default: the budget check is the
// same code either way, and a run that fills 2 GiB of fresh pages takes seconds on a virtual
// machine, which the fuzzer would report as a timeout of the machine rather than of the code.
#include "Decoding/GIFDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        movlark::GIFDecoder::Options options;
        options.memoryBudgetBytes = std::uint64_t{64} << 20;
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(data, size), options);
        (void)file;
    } catch (const std::exception&) {
    }
    return 0;
}
