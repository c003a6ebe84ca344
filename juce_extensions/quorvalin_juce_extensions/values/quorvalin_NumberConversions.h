// Number conversions that stay defined for every input: hosts and MIDI hand us NaN, infinities
// and values far outside the target type, and a plain cast of those is undefined behaviour.
#pragma once

namespace juce::quorvalin
{

/** Narrows to float; beyond float's range the result is the signed infinity (what IEEE hardware
    gives), NaN stays NaN. Any thread; no allocation. */
inline float toFloat (double x) noexcept
{
    constexpr auto maxFloat = static_cast<double> (std::numeric_limits<float>::max());

    if (x > maxFloat)
        return std::numeric_limits<float>::infinity();

    if (x < -maxFloat)
        return -std::numeric_limits<float>::infinity();

    return static_cast<float> (x);
}

/** Truncates toward zero to a 32-bit int, saturating at the int range; NaN gives 0.
    Any thread; no allocation. */
inline int truncToInt (double x) noexcept
{
    if (std::isnan (x))
        return 0;

    if (x <= -2147483648.0)
        return std::numeric_limits<int>::min();

    if (x >= 2147483647.0)
        return std::numeric_limits<int>::max();

    return static_cast<int> (x);
}

/** The low 32 bits of x truncated toward zero to a 64-bit integer; 0 when x is not finite or
    lies outside the 64-bit range. Any thread; no allocation. */
inline uint32 lowBitsOfTruncated (float x) noexcept
{
    constexpr auto limit = 9223372036854775808.0f; // 2^63, exact in float

    if (! (x >= -limit && x < limit))
        return 0;

    // Unsigned narrowing is modular, so the low bits survive without undefined behaviour.
    return static_cast<uint32> (static_cast<uint64> (static_cast<int64> (x)));
}

/** Relaxed whole-value load and store of a plain field that another thread also touches; the
    field keeps its declared type so records such as CurrentPositionInfo stay as JUCE defines them. */
template <typename T>
T loadWhole (const T& field) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && (sizeof (T) == 4 || sizeof (T) == 8));
    T result;
    __atomic_load (&field, &result, __ATOMIC_RELAXED);
    return result;
}

template <typename T>
void storeWhole (T& field, T value) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && (sizeof (T) == 4 || sizeof (T) == 8));
    __atomic_store (&field, &value, __ATOMIC_RELAXED);
}

} // namespace juce::quorvalin
