#pragma once

#include <algorithm>
#include <cmath>

/** sin (2 pi turns): the sine of an angle given in whole cycles, for oscillators whose phase runs
    in [0, 1). Within 6e-11 of std::sin for arguments a few turns either side of zero (far below a
    float sample's resolution), exactly 0, 1, 0 and -1 at whole, quarter, half and three-quarter
    turns, and about half std::sin's instructions, inline: no reduction by 2 pi, no call, no table. */
inline double sineOfTurns (double turns) noexcept
{
    // Nearest whole turn removed: x in [-0.5, 0.5], the same angle.
    const double x = turns - std::floor (turns + 0.5);
    // sin (pi - y) = sin (y) folds each half onto its inner quarter: |folded| <= 0.25. Both steps
    // are exact in floating point, so the quarter turns land exactly on +-0.25.
    const double magnitude = std::abs (x);
    const double folded = std::copysign (std::min (magnitude, 0.5 - magnitude), x);
    const double q = 4.0 * folded; // quarter turns, in [-1, 1]
    const double q2 = q * q;

    // Odd polynomial in q for sin (pi / 2 * q): a near-minimax (Chebyshev) fit on [-1, 1], its
    // first coefficient trimmed so that the polynomial gives exactly 1 at q = 1.
    constexpr double c1 = 1.5707963267945817;
    constexpr double c3 = -0.645964095574125;
    constexpr double c5 = 0.07969260368557585;
    constexpr double c7 = -0.004681657707277992;
    constexpr double c9 = 0.00016025459023725092;
    constexpr double c11 = -3.431788991798387e-06;
    return q * (c1 + q2 * (c3 + q2 * (c5 + q2 * (c7 + q2 * (c9 + q2 * c11)))));
}
