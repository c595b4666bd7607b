#pragma once

#include <memory>

namespace kv3
{
/** Magnitudes of a 4096-point forward transform of real data, unnormalised (the framework's scale).
    A self-contained radix-2 transform, so the module needs no FFT library at run time. */
class SpectrumTransform
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;

    SpectrumTransform();
    ~SpectrumTransform();
    SpectrumTransform (const SpectrumTransform&) = delete;
    SpectrumTransform& operator= (const SpectrumTransform&) = delete;

    /** buffer holds 2 * size floats with the windowed signal at its start; on return buffer[k] is the
        magnitude of bin k for k = 0 .. size / 2. */
    void magnitudes (float* buffer) noexcept;

    static const char* backendName() noexcept;

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};
} // namespace kv3
