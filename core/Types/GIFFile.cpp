#include "Types/GIFFile.hpp"

namespace movlark {

double GIFFile::totalDuration() const {
    double total = 0.0;
    for (const ProcessedFrame& frame : frames)
        total += frame.delay;
    return total;
}

} // namespace movlark
