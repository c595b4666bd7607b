#include "link/SpectrumTransform.h"

#include "engine/FloatLanes.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kv3
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

/* The real signal of `size` samples is packed into a complex one of half the length (even samples as
   real parts, odd samples as imaginary parts), transformed by an iterative radix-2 decimation-in-time
   FFT over split real and imaginary arrays, and unpacked into the bins of the real spectrum. The
   twiddles of each stage lie contiguously, so the butterflies and the unpacking run four bins at a
   time in float lanes (the same IEEE operations in the same order as one bin at a time). All tables
   are computed in double precision once, when the transform is made. */
struct SpectrumTransform::Engine
{
    static constexpr int half = size / 2;

    Engine()
    {
        for (int n = 0; n < half; ++n)
            bitReversed[(size_t) n] = reverseBits (n);

        for (int span = 8; span <= half; span *= 2)
            for (int j = 0; j < span / 2; ++j)
                appendTwiddle (stageCos, stageSin, (double) j / span);

        for (int k = 0; k <= half; ++k)
            appendTwiddle (unpackCos, unpackSin, (double) k / size);
    }

    void run (float* buffer) noexcept
    {
        load (buffer);
        firstTwoStages();
        for (int span = 8, offset = 0; span <= half; offset += span / 2, span *= 2)
            stage (span, stageCos.data() + offset, stageSin.data() + offset);
        unpackMagnitudes (buffer);
    }

private:
    static int reverseBits (int n) noexcept
    {
        int reversed = 0;
        for (int bit = 1; bit < half; bit <<= 1, n >>= 1)
            reversed = (reversed << 1) | (n & 1);
        return reversed;
    }

    static void appendTwiddle (std::vector<float>& cosines, std::vector<float>& sines, double turns)
    {
        cosines.push_back ((float) std::cos (twoPi * turns));
        sines.push_back ((float) -std::sin (twoPi * turns));
    }

    void load (const float* buffer) noexcept
    {
        for (size_t n = 0; n < (size_t) half; ++n)
        {
            re[(size_t) bitReversed[n]] = buffer[2 * n];
            im[(size_t) bitReversed[n]] = buffer[2 * n + 1];
        }
    }

    // Spans 2 and 4 together: their twiddles are 1 and -i, so they need no multiplications.
    void firstTwoStages() noexcept
    {
        for (size_t i = 0; i < (size_t) half; i += 4)
        {
            float* r = re.data() + i;
            float* m = im.data() + i;
            const float s0r = r[0] + r[1], s0i = m[0] + m[1], d0r = r[0] - r[1], d0i = m[0] - m[1];
            const float s1r = r[2] + r[3], s1i = m[2] + m[3], d1r = r[2] - r[3], d1i = m[2] - m[3];
            r[0] = s0r + s1r;
            m[0] = s0i + s1i;
            r[2] = s0r - s1r;
            m[2] = s0i - s1i;
            r[1] = d0r + d1i; // d0 + (-i) d1
            m[1] = d0i - d1r;
            r[3] = d0r - d1i;
            m[3] = d0i + d1r;
        }
    }

    void stage (int span, const float* wr, const float* wi) noexcept
    {
        const auto step = (size_t) span / 2;
        for (size_t start = 0; start < (size_t) half; start += (size_t) span)
        {
            float* ar = re.data() + start;
            float* ai = im.data() + start;
            float* br = ar + step;
            float* bi = ai + step;
            for (size_t j = 0; j < step; j += 4)
            {
                const auto cosines = FloatLanes::loadUnaligned (wr + j), sines = FloatLanes::loadUnaligned (wi + j);
                const auto bRe = FloatLanes::load (br + j), bIm = FloatLanes::load (bi + j);
                const auto aRe = FloatLanes::load (ar + j), aIm = FloatLanes::load (ai + j);
                const auto tRe = bRe * cosines - bIm * sines;
                const auto tIm = bRe * sines + bIm * cosines;
                (aRe - tRe).store (br + j);
                (aIm - tIm).store (bi + j);
                (aRe + tRe).store (ar + j);
                (aIm + tIm).store (ai + j);
            }
        }
    }

    // Bin k of the real signal from bins k and half - k of the packed one:
    // X[k] = (Z[k] + Z*[half - k]) / 2 - i e^(-2 pi i k / size) (Z[k] - Z*[half - k]) / 2.
    void unpackMagnitudes (float* buffer) const noexcept
    {
        size_t k = 1;
        for (; k + 4 <= (size_t) half; k += 4)
            unpackFour (k, buffer);
        for (; k < (size_t) half; ++k)
            unpackOne (k, half - k, buffer);
        unpackOne (0, 0, buffer);
        unpackOne (half, 0, buffer);
    }

    void unpackOne (size_t k, size_t mirror, float* buffer) const noexcept
    {
        const auto a = k % (size_t) half;
        const float evenRe = 0.5f * (re[a] + re[mirror]), evenIm = 0.5f * (im[a] - im[mirror]);
        const float oddRe = 0.5f * (im[a] + im[mirror]), oddIm = 0.5f * (re[mirror] - re[a]);
        const float xr = evenRe + unpackCos[k] * oddRe - unpackSin[k] * oddIm;
        const float xi = evenIm + unpackCos[k] * oddIm + unpackSin[k] * oddRe;
        buffer[k] = std::sqrt (xr * xr + xi * xi);
    }

    // bins k .. k + 3 against their mirrors half - k .. half - k - 3, read as one reversed group
    void unpackFour (size_t k, float* buffer) const noexcept
    {
        const auto halfOf = FloatLanes::broadcast (0.5f);
        const auto aRe = FloatLanes::loadUnaligned (re.data() + k), aIm = FloatLanes::loadUnaligned (im.data() + k);
        const auto bRe = FloatLanes::loadUnaligned (re.data() + half - k - 3).reversed();
        const auto bIm = FloatLanes::loadUnaligned (im.data() + half - k - 3).reversed();
        const auto evenRe = halfOf * (aRe + bRe), evenIm = halfOf * (aIm - bIm);
        const auto oddRe = halfOf * (aIm + bIm), oddIm = halfOf * (bRe - aRe);
        const auto cosines = FloatLanes::loadUnaligned (unpackCos.data() + k);
        const auto sines = FloatLanes::loadUnaligned (unpackSin.data() + k);
        const auto xr = evenRe + cosines * oddRe - sines * oddIm;
        const auto xi = evenIm + cosines * oddIm + sines * oddRe;
        (xr * xr + xi * xi).squareRoot().storeUnaligned (buffer + k);
    }

    std::vector<int> bitReversed = std::vector<int> ((size_t) half);
    alignas (16) std::array<float, half> re {};
    alignas (16) std::array<float, half> im {};
    std::vector<float> stageCos, stageSin, unpackCos, unpackSin;
};

SpectrumTransform::SpectrumTransform() : engine (std::make_unique<Engine>()) {}
SpectrumTransform::~SpectrumTransform() = default;

void SpectrumTransform::magnitudes (float* buffer) noexcept { engine->run (buffer); }

const char* SpectrumTransform::backendName() noexcept { return "built-in radix-2"; }
} // namespace kv3
