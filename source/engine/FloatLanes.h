/*
 * Gives kernels one four-lane float type with two layouts: an SSE register wrapper, or a plain
 * four-element array, chosen once by the preprocessor test below. A kernel builds values with
 * load, broadcast or of, combines them with the operators, rearranges pairs with the shuffles and
 * writes them back with store. In the register form, load and store need 16-byte aligned
 * addresses; the plain form reads any address.
 */
#pragma once

// Four floats processed side by side: SSE2 on every x86-64 host (and 32-bit builds that enable it),
// plain arrays elsewhere. Every operation is lane-wise IEEE single precision in both forms, so a
// kernel gives the same samples whichever form it was compiled with. KV3_SCALAR_LANES forces the plain
// form (to test it on an SSE2 machine).

#if ! defined(KV3_SCALAR_LANES) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
 #define KV3_FLOAT_LANES_SSE2 1
 #include <emmintrin.h>
#else
 // The macro is always defined, as 0 or 1, so the #if below tests its value rather than whether it
 // exists.
 #define KV3_FLOAT_LANES_SSE2 0
#endif

#include <cmath>

namespace kv3
{
#if KV3_FLOAT_LANES_SSE2
struct FloatLanes
{
    // Lanes 0 to 3 run from the lowest address to the highest, the same order as load and of.
    __m128 v;

    static FloatLanes load (const float* aligned) noexcept { return { _mm_load_ps (aligned) }; }
    static FloatLanes loadUnaligned (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static FloatLanes broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    static FloatLanes of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    void store (float* aligned) const noexcept { _mm_store_ps (aligned, v); }
    void storeUnaligned (float* p) const noexcept { _mm_storeu_ps (p, v); }
    float lane0() const noexcept { return _mm_cvtss_f32 (v); }
    // movehl copies the upper two lanes over the lower two, so lane 0 of the result is the
    // original lane 2.
    float lane2() const noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }

    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

    // Clearing only the sign bit gives |x| in every lane, including -0.0 and infinities, as
    // std::abs does.
    FloatLanes magnitude() const noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), v) }; }
    FloatLanes squareRoot() const noexcept { return { _mm_sqrt_ps (v) }; }
    /** (a3, a2, a1, a0). */
    FloatLanes reversed() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)) }; }
    // On a NaN or equal operands _mm_max_ps returns b, as the plain form's x > y ? x : y does, so
    // both forms agree.
    static FloatLanes max (FloatLanes a, FloatLanes b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
    // movemask packs each lane's compare result into one bit; a lane holding NaN compares false.
    bool anyAbove (FloatLanes limit) const noexcept { return _mm_movemask_ps (_mm_cmpgt_ps (v, limit.v)) != 0; }

    /** (a0, a0, a2, a2) and (a1, a1, a3, a3): each pair's first or second lane copied into both. */
    FloatLanes pairFirsts() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)) }; }
    FloatLanes pairSeconds() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)) }; }

    /** (a0, b0, a2, b2). */
    static FloatLanes pairFirstsOf (FloatLanes a, FloatLanes b) noexcept
    {
        // Example: a = (1, 2, 3, 4), b = (5, 6, 7, 8) gives ab = (1, 3, 5, 7), then the result (1,
        // 5, 3, 7).
        const __m128 ab = _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)); // a0 a2 b0 b2
        return { _mm_shuffle_ps (ab, ab, _MM_SHUFFLE (3, 1, 2, 0)) };
    }
};
#else
struct FloatLanes
{
    float v[4];

    // Here load has no alignment requirement, so loadUnaligned can share it.
    static FloatLanes load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static FloatLanes loadUnaligned (const float* p) noexcept { return load (p); }
    static FloatLanes broadcast (float x) noexcept { return { { x, x, x, x } }; }
    static FloatLanes of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    void storeUnaligned (float* p) const noexcept { store (p); }
    float lane0() const noexcept { return v[0]; }
    float lane2() const noexcept { return v[2]; }

    template <typename Op>
    static FloatLanes each (FloatLanes a, FloatLanes b, Op op) noexcept
    {
        // op runs once per lane, from lane 0 to lane 3.
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return each (a, b, [] (float x, float y) { return x + y; }); }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return each (a, b, [] (float x, float y) { return x - y; }); }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return each (a, b, [] (float x, float y) { return x * y; }); }

    FloatLanes magnitude() const noexcept { return { { std::abs (v[0]), std::abs (v[1]), std::abs (v[2]), std::abs (v[3]) } }; }
    FloatLanes squareRoot() const noexcept { return { { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) } }; }
    FloatLanes reversed() const noexcept { return { { v[3], v[2], v[1], v[0] } }; }
    static FloatLanes max (FloatLanes a, FloatLanes b) noexcept { return each (a, b, [] (float x, float y) { return x > y ? x : y; }); }
    bool anyAbove (FloatLanes limit) const noexcept
    {
        return v[0] > limit.v[0] || v[1] > limit.v[1] || v[2] > limit.v[2] || v[3] > limit.v[3];
    }

    FloatLanes pairFirsts() const noexcept { return { { v[0], v[0], v[2], v[2] } }; }
    FloatLanes pairSeconds() const noexcept { return { { v[1], v[1], v[3], v[3] } }; }
    static FloatLanes pairFirstsOf (FloatLanes a, FloatLanes b) noexcept { return { { a.v[0], b.v[0], a.v[2], b.v[2] } }; }
};
#endif
} // namespace kv3
