#include "link/SpectrumTransform.h"

#include <cmath>
#include <vector>

#if KV3_HAVE_KISSFFT
 #include <kissfft/kiss_fftr.h>
#else
 #include <juce_dsp/juce_dsp.h>
#endif

namespace kv3
{
#if KV3_HAVE_KISSFFT
struct SpectrumTransform::Engine
{
    Engine() : config (kiss_fftr_alloc (size, 0, nullptr, nullptr)), spectrum ((size_t) size / 2 + 1) {}
    ~Engine() { kiss_fftr_free (config); }

    void run (float* buffer) noexcept
    {
        kiss_fftr (config, buffer, spectrum.data());
        for (size_t k = 0; k < spectrum.size(); ++k)
            buffer[k] = std::sqrt (spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i);
    }

    kiss_fftr_cfg config;
    std::vector<kiss_fft_cpx> spectrum;
};

const char* SpectrumTransform::backendName() noexcept { return "KissFFT"; }
#else
struct SpectrumTransform::Engine
{
    void run (float* buffer) noexcept { fft.performFrequencyOnlyForwardTransform (buffer, true); }
    juce::dsp::FFT fft { order };
};

const char* SpectrumTransform::backendName() noexcept { return "JUCE"; }
#endif

SpectrumTransform::SpectrumTransform() : engine (std::make_unique<Engine>()) {}
SpectrumTransform::~SpectrumTransform() = default;

void SpectrumTransform::magnitudes (float* buffer) noexcept { engine->run (buffer); }
} // namespace kv3
