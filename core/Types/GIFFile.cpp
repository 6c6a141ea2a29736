/*
 * Adds up the frame delays without reading pictures; no frames gives 0.0.
 */
#include "Types/GIFFile.hpp"

namespace movlark {

double GIFFile::totalDuration() const {
    double total = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        total += frames.delay(i);
    return total;
}

} // namespace movlark
