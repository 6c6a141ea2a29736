#pragma once

namespace movlark {

// Cubic ease-in-out of a progress p (clamped to 0…1; not a number counts as 0): slow start, fast
// middle, slow end. Shared by the spotlight shift and the zoom so both move alike.
inline double cubicEaseInOut(double p) {
    if (!(p > 0)) return 0;
    if (p >= 1) return 1;
    if (p < 0.5) return 4 * p * p * p;
    const double q = 2 - 2 * p;
    return 1 - q * q * q / 2;
}

} // namespace movlark
