#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace harmolux
{
/** Float comparison with a default tolerance of the smallest normal value (absolute) or the
    type's epsilon (relative to the larger magnitude); two non-finite values compare exactly.
    JUCE 7's juce::approximatelyEqual scales by max(a, b) without taking magnitudes, so it
    fails for negative numbers; everything in the canvas compares through this one instead. */
template <typename Type>
bool approximatelyEqual (Type a, Type b,
                         Type absoluteTolerance = std::numeric_limits<Type>::min(),
                         Type relativeTolerance = std::numeric_limits<Type>::epsilon()) noexcept
{
    static_assert (std::is_floating_point_v<Type>, "floating-point types only");

    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= absoluteTolerance
        || diff <= relativeTolerance * std::max (std::abs (a), std::abs (b));
}

/** Rounds to the nearest integer with halves to even, clamped into the int range (a NaN gives
    0), so geometry taken from a damaged document can never overflow. */
inline int roundHalfEvenToInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    const double r = std::nearbyint (value); // the default rounding mode rounds halves to even
    if (r >= (double) std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r <= (double) std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return (int) r;
}

/** Rounds halves away from zero, clamped into the int range like roundHalfEvenToInt. */
inline int roundHalfAwayToInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    const double r = std::round (value);
    if (r >= (double) std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r <= (double) std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return (int) r;
}
} // namespace harmolux
