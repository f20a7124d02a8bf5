#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dsp/Biquad.h"

#ifndef BRISVANE_LANES_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define BRISVANE_LANES_SSE2 1
 #else
  #define BRISVANE_LANES_SSE2 0
 #endif
#endif

#if BRISVANE_LANES_SSE2
 #include <emmintrin.h>
#endif

/** For the small helpers of the per-sample loops, which must not become calls. */
#if defined(_MSC_VER)
 #define BRISVANE_ALWAYS_INLINE __forceinline
#else
 #define BRISVANE_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

// The stages are written once, as templates over their sample type, and run either on `float`
// (one channel) or on `Lanes` (left and right side by side in one SIMD register). Every operation
// below is the plain IEEE single-precision operation per lane, with the same ordering and the same
// treatment of edge cases on both types, so both paths give identical bits.

/** Four single-precision lanes: the left channel in lane 0, the right channel in lane 1. Lanes 2
    and 3 carry a second such pair where a loop works on two samples, or two filter branches, at
    once; otherwise they are ignored. */
struct Lanes
{
#if BRISVANE_LANES_SSE2
    __m128 v;

    Lanes() noexcept = default;
    Lanes (__m128 value) noexcept : v (value) {}
    Lanes (float x) noexcept : v (_mm_set1_ps (x)) {}

    static Lanes of (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    void storeTo (float& l, float& r) const noexcept
    {
        l = left();
        r = right();
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return _mm_add_ps (a.v, b.v); }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return _mm_sub_ps (a.v, b.v); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return _mm_mul_ps (a.v, b.v); }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return _mm_div_ps (a.v, b.v); }
    friend Lanes vmin (Lanes a, Lanes b) noexcept { return _mm_min_ps (a.v, b.v); }
    friend Lanes vmax (Lanes a, Lanes b) noexcept { return _mm_max_ps (a.v, b.v); }
    friend Lanes vabs (Lanes a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
    friend Lanes signBit (Lanes a) noexcept { return _mm_and_ps (_mm_set1_ps (-0.0f), a.v); }
    friend Lanes orBits (Lanes a, Lanes b) noexcept { return _mm_or_ps (a.v, b.v); }

    // Comparisons give lane masks.
    friend Lanes lessThan (Lanes a, Lanes b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
    friend Lanes greaterThan (Lanes a, Lanes b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
    friend Lanes greaterOrEqual (Lanes a, Lanes b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
    friend Lanes notEqual (Lanes a, Lanes b) noexcept { return _mm_cmpneq_ps (a.v, b.v); }
    friend Lanes either (Lanes a, Lanes b) noexcept { return _mm_or_ps (a.v, b.v); }
    friend Lanes select (Lanes mask, Lanes ifSet, Lanes ifClear) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask.v, ifSet.v), _mm_andnot_ps (mask.v, ifClear.v));
    }
    friend Lanes zeroWhere (Lanes mask, Lanes a) noexcept { return _mm_andnot_ps (mask.v, a.v); }

    /** Bit 0 for the left lane, bit 1 for the right. */
    friend int laneBits (Lanes mask) noexcept { return _mm_movemask_ps (mask.v) & 3; }

    /** 2^k for k = x rounded to the nearest integer (in the normal range); k is returned too. */
    friend Lanes exp2Rounded (Lanes x, Lanes& k) noexcept
    {
        const __m128i n = _mm_cvtps_epi32 (x.v);
        k = _mm_cvtepi32_ps (n);
        return _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    }
#else
    float v[4];

    Lanes() noexcept = default;
    Lanes (float x) noexcept : v { x, x, x, x } {}
    Lanes (float a, float b, float c, float d) noexcept : v { a, b, c, d } {}

    static Lanes of (float left, float right) noexcept { return { left, right, 0.0f, 0.0f }; }
    float left() const noexcept { return v[0]; }
    float right() const noexcept { return v[1]; }
    void storeTo (float& l, float& r) const noexcept
    {
        l = left();
        r = right();
    }

    template <typename F>
    static Lanes map (Lanes a, Lanes b, F f) noexcept
    {
        return { f (a.v[0], b.v[0]), f (a.v[1], b.v[1]), f (a.v[2], b.v[2]), f (a.v[3], b.v[3]) };
    }

    // clang-format off
    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x / y; }); }
    // clang-format on
    friend Lanes vmin (Lanes a, Lanes b) noexcept;
    friend Lanes vmax (Lanes a, Lanes b) noexcept;
    friend Lanes vabs (Lanes a) noexcept;
    friend Lanes signBit (Lanes a) noexcept;
    friend Lanes orBits (Lanes a, Lanes b) noexcept;
    friend Lanes lessThan (Lanes a, Lanes b) noexcept;
    friend Lanes greaterThan (Lanes a, Lanes b) noexcept;
    friend Lanes greaterOrEqual (Lanes a, Lanes b) noexcept;
    friend Lanes notEqual (Lanes a, Lanes b) noexcept;
    friend Lanes either (Lanes a, Lanes b) noexcept;
    friend Lanes select (Lanes mask, Lanes ifSet, Lanes ifClear) noexcept;
    friend Lanes zeroWhere (Lanes mask, Lanes a) noexcept;
    friend int laneBits (Lanes mask) noexcept;
    friend Lanes exp2Rounded (Lanes x, Lanes& k) noexcept;
#endif
};

//==============================================================================
// The same operations on one channel.
namespace lanesdetail
{
    inline uint32_t bits (float f) noexcept
    {
        uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    }
    inline float fromBits (uint32_t u) noexcept
    {
        float f;
        std::memcpy (&f, &u, sizeof f);
        return f;
    }
    inline float mask (bool b) noexcept { return fromBits (b ? 0xffffffffu : 0u); }
}

// Same operand order as the SIMD instructions: with an unordered (NaN) pair the second wins.
inline float vmin (float a, float b) noexcept { return a < b ? a : b; }
inline float vmax (float a, float b) noexcept { return a > b ? a : b; }
inline float vabs (float a) noexcept { return lanesdetail::fromBits (lanesdetail::bits (a) & 0x7fffffffu); }
inline float signBit (float a) noexcept { return lanesdetail::fromBits (lanesdetail::bits (a) & 0x80000000u); }
inline float orBits (float a, float b) noexcept { return lanesdetail::fromBits (lanesdetail::bits (a) | lanesdetail::bits (b)); }
inline bool lessThan (float a, float b) noexcept { return a < b; }
inline bool greaterThan (float a, float b) noexcept { return a > b; }
inline bool greaterOrEqual (float a, float b) noexcept { return a >= b; }
inline bool notEqual (float a, float b) noexcept { return ! (a == b); }
inline bool either (bool a, bool b) noexcept { return a || b; }
inline float select (bool mask, float ifSet, float ifClear) noexcept { return mask ? ifSet : ifClear; }
inline float zeroWhere (bool mask, float a) noexcept { return mask ? 0.0f : a; }
inline int laneBits (bool mask) noexcept { return mask ? 1 : 0; }

inline float exp2Rounded (float x, float& k) noexcept
{
#if BRISVANE_LANES_SSE2
    const int n = _mm_cvtss_si32 (_mm_set_ss (x));
#else
    const auto n = static_cast<int32_t> (std::nearbyint (x));
#endif
    k = static_cast<float> (n);
    return lanesdetail::fromBits (static_cast<uint32_t> (n + 127) << 23);
}

#if ! BRISVANE_LANES_SSE2
// clang-format off
inline Lanes vmin (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return vmin (x, y); }); }
inline Lanes vmax (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return vmax (x, y); }); }
inline Lanes vabs (Lanes a) noexcept { return Lanes::map (a, a, [] (float x, float) { return vabs (x); }); }
inline Lanes signBit (Lanes a) noexcept { return Lanes::map (a, a, [] (float x, float) { return signBit (x); }); }
inline Lanes orBits (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return orBits (x, y); }); }
inline Lanes lessThan (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return lanesdetail::mask (x < y); }); }
inline Lanes greaterThan (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return lanesdetail::mask (x > y); }); }
inline Lanes greaterOrEqual (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return lanesdetail::mask (x >= y); }); }
inline Lanes notEqual (Lanes a, Lanes b) noexcept { return Lanes::map (a, b, [] (float x, float y) { return lanesdetail::mask (! (x == y)); }); }
// clang-format on
inline Lanes either (Lanes a, Lanes b) noexcept { return orBits (a, b); }
inline Lanes select (Lanes m, Lanes a, Lanes b) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
    {
        const auto mb = lanesdetail::bits (m.v[i]);
        r.v[i] = lanesdetail::fromBits ((mb & lanesdetail::bits (a.v[i])) | (~mb & lanesdetail::bits (b.v[i])));
    }
    return r;
}
inline Lanes zeroWhere (Lanes m, Lanes a) noexcept { return select (m, Lanes (0.0f), a); }
inline int laneBits (Lanes m) noexcept { return (lanesdetail::bits (m.v[0]) != 0 ? 1 : 0) | (lanesdetail::bits (m.v[1]) != 0 ? 2 : 0); }
inline Lanes exp2Rounded (Lanes x, Lanes& k) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = exp2Rounded (x.v[i], k.v[i]);
    return r;
}
#endif

//==============================================================================
/** e^y for y within about +-80, within two ulps, without a library call and identical on one
    channel and on lanes: y = k ln2 + r with |r| <= ln2 / 2 (ln2 split in two for exactness), e^r by
    polynomial, then scaled by 2^k. */
template <typename V>
inline V fastExp (V y) noexcept
{
    V k;
    const V scale = exp2Rounded (y * V (1.44269504088896341f), k);
    const V r = y - k * V (0.693359375f) - k * V (-2.12194440e-4f);
    V e = V (1.9875691500e-4f);
    e = e * r + V (1.3981999507e-3f);
    e = e * r + V (8.3334519073e-3f);
    e = e * r + V (4.1665795894e-2f);
    e = e * r + V (1.6666665459e-1f);
    e = e * r + V (5.0000001201e-1f);
    return (e * (r * r) + r + V (1.0f)) * scale;
}

/** Hyperbolic tangent within two ulps, identical on one channel and on lanes: an odd polynomial
    near zero, (1 - e^-2|x|) / (1 + e^-2|x|) beyond. */
template <typename V>
inline V fastTanh (V x) noexcept
{
    const V a = vmin (vabs (x), V (10.0f)); // tanh (10) rounds to 1

    const V x2 = x * x;
    V p = V (21844.0f / 6081075.0f);
    p = p * x2 + V (-1382.0f / 155925.0f);
    p = p * x2 + V (62.0f / 2835.0f);
    p = p * x2 + V (-17.0f / 315.0f);
    p = p * x2 + V (2.0f / 15.0f);
    p = p * x2 + V (-1.0f / 3.0f);
    const V nearZero = x + x * x2 * p;

    const V e = fastExp (V (-2.0f) * a);
    const V away = orBits ((V (1.0f) - e) / (V (1.0f) + e), signBit (x));

    return select (lessThan (a, V (0.3f)), nearZero, away);
}

/** softClip for lanes; the same arithmetic as the one-channel function. */
inline Lanes softClip (Lanes x) noexcept
{
    x = vmax (vmin (x, Lanes (3.0f)), Lanes (-3.0f));
    const Lanes xSquared = x * x;
    return vmax (vmin (x * (Lanes (27.0f) + xSquared) / (Lanes (27.0f) + Lanes (9.0f) * xSquared), Lanes (1.0f)), Lanes (-1.0f));
}

inline Lanes flushTinyState (Lanes value) noexcept
{
    return zeroWhere (lessThan (vabs (value), Lanes (tinyStateThreshold)), value);
}

//==============================================================================
// Loads and stores of one left/right pair of samples in the two lanes.
inline Lanes loadPair (const float* l, const float* r, int i) noexcept
{
#if BRISVANE_LANES_SSE2
    return _mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i));
#else
    return Lanes::of (l[i], r[i]);
#endif
}

inline void storePair (Lanes p, float* l, float* r, int i) noexcept
{
#if BRISVANE_LANES_SSE2
    _mm_store_ss (l + i, p.v);
    _mm_store_ss (r + i, _mm_shuffle_ps (p.v, p.v, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    l[i] = p.left();
    r[i] = p.right();
#endif
}

//==============================================================================
// Two consecutive samples of a channel pair in one register, (left i, right i, left i+1, right i+1),
// so that the lane-wise arithmetic of the stages runs on two samples at once.

#if BRISVANE_LANES_SSE2
/** Two consecutive floats of a channel, at any alignment, in the low half of a register. */
inline __m128 loadTwoFloats (const float* p) noexcept
{
    double both;
    std::memcpy (&both, p, sizeof both);
    return _mm_castpd_ps (_mm_set_sd (both));
}

/** Samples i and i+1 of both channels. */
inline Lanes loadTwoPairs (const float* l, const float* r, int i) noexcept
{
    return _mm_unpacklo_ps (loadTwoFloats (l + i), loadTwoFloats (r + i));
}

/** Stores the two pairs as samples i and i+1 of both channels. */
inline void storeTwoPairs (Lanes two, float* l, float* r, int i) noexcept
{
    const __m128 byChannel = _mm_shuffle_ps (two.v, two.v, _MM_SHUFFLE (3, 1, 2, 0)); // l0 l1 r0 r1
    _mm_storel_pi (reinterpret_cast<__m64*> (l + i), byChannel);
    _mm_storeh_pi (reinterpret_cast<__m64*> (r + i), byChannel);
}

inline Lanes joinTwoPairs (Lanes first, Lanes second) noexcept { return _mm_movelh_ps (first.v, second.v); }
inline Lanes firstPairOf (Lanes two) noexcept { return _mm_movelh_ps (two.v, _mm_setzero_ps()); }
inline Lanes secondPairOf (Lanes two) noexcept { return _mm_movehl_ps (_mm_setzero_ps(), two.v); }

/** The first pair of `first` and the second pair of `second`. */
inline Lanes firstPairWithSecondPair (Lanes first, Lanes second) noexcept
{
    return _mm_shuffle_ps (first.v, second.v, _MM_SHUFFLE (3, 2, 1, 0));
}

// Where both channels carry the same values, one register holds four consecutive samples of one
// channel instead.

/** The left lanes of four consecutive pairs, in order. */
inline Lanes leftsOfFour (Lanes a, Lanes b, Lanes c, Lanes d) noexcept
{
    return _mm_movelh_ps (_mm_unpacklo_ps (a.v, b.v), _mm_unpacklo_ps (c.v, d.v));
}

/** Four samples of one channel as two registers of two pairs each, both channels alike. */
inline Lanes firstTwoPairsOfFour (Lanes four) noexcept { return _mm_unpacklo_ps (four.v, four.v); }
inline Lanes secondTwoPairsOfFour (Lanes four) noexcept { return _mm_unpackhi_ps (four.v, four.v); }

/** Four consecutive samples of one channel, at any alignment. */
inline Lanes loadFour (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void storeFour (Lanes four, float* p) noexcept { _mm_storeu_ps (p, four.v); }
#else
inline Lanes loadTwoPairs (const float* l, const float* r, int i) noexcept
{
    return { l[i], r[i], l[i + 1], r[i + 1] };
}

inline void storeTwoPairs (Lanes two, float* l, float* r, int i) noexcept
{
    l[i] = two.v[0];
    r[i] = two.v[1];
    l[i + 1] = two.v[2];
    r[i + 1] = two.v[3];
}

inline Lanes joinTwoPairs (Lanes first, Lanes second) noexcept { return { first.v[0], first.v[1], second.v[0], second.v[1] }; }
inline Lanes firstPairOf (Lanes two) noexcept { return { two.v[0], two.v[1], 0.0f, 0.0f }; }
inline Lanes secondPairOf (Lanes two) noexcept { return { two.v[2], two.v[3], 0.0f, 0.0f }; }
inline Lanes firstPairWithSecondPair (Lanes first, Lanes second) noexcept { return { first.v[0], first.v[1], second.v[2], second.v[3] }; }
inline Lanes leftsOfFour (Lanes a, Lanes b, Lanes c, Lanes d) noexcept { return { a.v[0], b.v[0], c.v[0], d.v[0] }; }
inline Lanes firstTwoPairsOfFour (Lanes four) noexcept { return { four.v[0], four.v[0], four.v[1], four.v[1] }; }
inline Lanes secondTwoPairsOfFour (Lanes four) noexcept { return { four.v[2], four.v[2], four.v[3], four.v[3] }; }
inline Lanes loadFour (const float* p) noexcept { return { p[0], p[1], p[2], p[3] }; }

inline void storeFour (Lanes four, float* p) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = four.v[i];
}
#endif

/** True when any of the four lanes of a mask is set. */
inline bool anyLane (Lanes mask) noexcept
{
#if BRISVANE_LANES_SSE2
    return _mm_movemask_ps (mask.v) != 0;
#else
    return laneBits (mask) != 0 || laneBits (secondPairOf (mask)) != 0;
#endif
}

/** True when the left and right lanes hold the same bits. */
inline bool bothLanesAlike (Lanes a) noexcept
{
    const float l = a.left(), r = a.right();
    return std::memcmp (&l, &r, sizeof l) == 0;
}

//==============================================================================
// Lane images of the primitives: the two channels' fields side by side.

struct LaneSmoother
{
    Lanes current, target, coefficient;

    static LaneSmoother of (const OnePoleSmoother& l, const OnePoleSmoother& r) noexcept
    {
        return { Lanes::of (l.current, r.current), Lanes::of (l.target, r.target), Lanes::of (l.coefficient, r.coefficient) };
    }

    void store (OnePoleSmoother& l, OnePoleSmoother& r) const noexcept
    {
        current.storeTo (l.current, r.current);
    }
};

struct LaneDcBlocker
{
    Lanes coefficient, lastInput, lastOutput;

    static LaneDcBlocker of (const DcBlocker& l, const DcBlocker& r) noexcept
    {
        return { Lanes::of (l.coefficient, r.coefficient), Lanes::of (l.lastInput, r.lastInput), Lanes::of (l.lastOutput, r.lastOutput) };
    }

    void store (DcBlocker& l, DcBlocker& r) const noexcept
    {
        lastInput.storeTo (l.lastInput, r.lastInput);
        lastOutput.storeTo (l.lastOutput, r.lastOutput);
    }
};

/** One filter of both channels, with its two states side by side in one register (z1 in lanes 0
    and 1, z2 in lanes 2 and 3), so that both are worked out, and flushed, at once. Per lane this is
    the arithmetic of biquadStep; the second state's sum gains a + 0, which changes nothing once
    the flush has mapped a zero of either sign to +0. */
struct LaneBiquad
{
    Lanes b0;
    Lanes feedForward; // b1 of both channels, then b2 of both
    Lanes feedBack;    // a1 of both channels, then a2 of both
    Lanes z;

    static LaneBiquad of (const Biquad& l, const Biquad& r) noexcept
    {
        LaneBiquad f;
        f.loadCoefficients (l, r);
        f.z = joinTwoPairs (Lanes::of (l.z1, r.z1), Lanes::of (l.z2, r.z2));
        return f;
    }

    void loadCoefficients (const Biquad& l, const Biquad& r) noexcept
    {
        b0 = Lanes::of (l.b0, r.b0);
        feedForward = joinTwoPairs (Lanes::of (l.b1, r.b1), Lanes::of (l.b2, r.b2));
        feedBack = joinTwoPairs (Lanes::of (l.a1, r.a1), Lanes::of (l.a2, r.a2));
    }

    void store (Biquad& l, Biquad& r) const noexcept
    {
        z.storeTo (l.z1, r.z1);
        secondPairOf (z).storeTo (l.z2, r.z2);
    }

    Lanes processSample (Lanes x) noexcept
    {
        const Lanes y = b0 * x + z;
        const Lanes next = feedForward * joinTwoPairs (x, x) - feedBack * joinTwoPairs (y, y) + secondPairOf (z);
        z = flushTinyState (next);
        return y;
    }
};

/** Two filters of both channels side by side, the first in lanes 0 and 1 and the second in lanes
    2 and 3, for two filter chains that run in step; biquadStep on all four lanes. */
struct LaneBiquadPair
{
    Lanes b0, b1, b2, a1, a2, z1, z2;

    static LaneBiquadPair of (const Biquad& firstL, const Biquad& firstR, const Biquad& secondL, const Biquad& secondR) noexcept
    {
        const auto lanesOf = [&] (float Biquad::*field) {
            return joinTwoPairs (Lanes::of (firstL.*field, firstR.*field), Lanes::of (secondL.*field, secondR.*field));
        };

        return { lanesOf (&Biquad::b0), lanesOf (&Biquad::b1), lanesOf (&Biquad::b2), lanesOf (&Biquad::a1),
                 lanesOf (&Biquad::a2), lanesOf (&Biquad::z1), lanesOf (&Biquad::z2) };
    }

    void store (Biquad& firstL, Biquad& firstR, Biquad& secondL, Biquad& secondR) const noexcept
    {
        z1.storeTo (firstL.z1, firstR.z1);
        z2.storeTo (firstL.z2, firstR.z2);
        secondPairOf (z1).storeTo (secondL.z1, secondR.z1);
        secondPairOf (z2).storeTo (secondL.z2, secondR.z2);
    }

    Lanes processSample (Lanes x) noexcept { return biquadStep (*this, x); }
};

//==============================================================================
// Running a stage's left and right instances over a block on their lane image (`LaneImage`,
// built from both stages, with reloadDesign (left, right) and store (left, right)).

/** The redesign callback a stage's step calls when a smoothed value moved too far: retunes, with
    the member function `retune`, each stage whose lane moved, then reloads both designs. Where
    both lanes moved to the same values at the same rate, the left stage's new design is copied to
    the right (Stage::copyDesign) instead of being worked out twice. */
template <typename Stage, typename LaneImage, typename... Amounts>
inline auto pairRedesign (Stage& left, Stage& right, LaneImage& lanes, void (Stage::*retune) (Amounts...)) noexcept
{
    return [&left, &right, &lanes, retune] (Lanes moved, auto... values) {
        const int which = laneBits (moved);

        if (which == 3 && left.sampleRate == right.sampleRate && (bothLanesAlike (values) && ...))
        {
            (left.*retune) (values.left()...);
            right.copyDesign (left);
        }
        else
        {
            if ((which & 1) != 0)
                (left.*retune) (values.left()...);

            if ((which & 2) != 0)
                (right.*retune) (values.right()...);
        }

        lanes.reloadDesign (left, right);
    };
}

/** One sample of a stage whose step splits into controls, a front and a back (see runOverlapped),
    on `float` (the stage itself) or on `Lanes` (a pair's lane image): the smoothers move one
    sample on, the redesign check runs, then the signal passes the front and the back. */
template <typename Stage, typename State, typename V, typename Redesign>
BRISVANE_ALWAYS_INLINE V splitStep (State& s, V x, Redesign&& redesign) noexcept
{
    const auto controls = Stage::advanceControls (s);
    Stage::checkRedesign (s, controls, redesign);
    return Stage::backStep (s, Stage::frontStep (s, x, controls), controls);
}

/** A block of a stage whose step is backStep (frontStep (x)) with the sample's smoothed values
    (its controls) handed to both, where the front uses no filter that a redesign touches and the
    two parts share no state. Each iteration runs the front of sample i + 1 and the back of sample
    i, two independent dependency chains for the processor to overlap; while `gliding`, the
    smoothers move on and the redesign check runs before each back, as in the step. A settled
    block holds the controls where they are and needs no check. */
template <typename Stage, bool gliding, typename LaneImage, typename Redesign>
inline void runOverlapped (LaneImage& lanes, const float* leftIn, const float* rightIn, float* leftOut,
                           float* rightOut, int numSamples, Redesign&& redesign) noexcept
{
    if (numSamples <= 0)
        return;

    const auto nextControls = [&lanes] {
        if constexpr (gliding)
            return Stage::advanceControls (lanes);
        else
            return Stage::heldControls (lanes);
    };

    auto controls = nextControls();
    auto front = Stage::frontStep (lanes, loadPair (leftIn, rightIn, 0), controls);

    for (int i = 0;; ++i)
    {
        if constexpr (gliding)
            Stage::checkRedesign (lanes, controls, redesign);

        if (i + 1 == numSamples)
        {
            storePair (Stage::backStep (lanes, front, controls), leftOut, rightOut, i);
            return;
        }

        const auto followingControls = nextControls();
        const auto following = Stage::frontStep (lanes, loadPair (leftIn, rightIn, i + 1), followingControls);
        storePair (Stage::backStep (lanes, front, controls), leftOut, rightOut, i);
        front = following;
        controls = followingControls;
    }
}
