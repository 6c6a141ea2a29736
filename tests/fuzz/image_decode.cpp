// Any bytes through the decoder's format sniffing and the GIF, APNG, WebP, PNG and JPEG
// sources. Refusals (DecodingError, a read failure) are answers; only crashes, sanitizer
// reports, timeouts and memory beyond the fuzzer's limit are findings.
#include "Decoding/GIFDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(data, size));
        (void)file;
    } catch (const std::exception&) {
    }
    return 0;
}
