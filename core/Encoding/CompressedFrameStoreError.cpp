/*
 * Maps each error case to a static string, so what() allocates nothing; the system's reason stays
 * in cause().
 */
#include "Encoding/CompressedFrameStoreError.hpp"

namespace movlark {

const char* CompressedFrameStoreError::what() const noexcept {
    switch (kind_) {
    case Case::indexOutOfRange:
        return "indexOutOfRange";
    case Case::writerUnavailable:
        return "writerUnavailable";
    }
    return "CompressedFrameStoreError";
}

} // namespace movlark
