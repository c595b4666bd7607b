#pragma once

#include <vector>

namespace kv3shot
{
/** Four bars of a kick on every beat at 120 BPM, and a bass line under it, generated sample by sample. */
class DemoSignal
{
public:
    explicit DemoSignal (double sampleRate);

    /** The next n samples of the kick and the bass. */
    void next (float* kick, float* bass, int n);

private:
    double rate;
    long long position = 0;
    double kickPhase = 0.0, bassPhase = 0.0;
};
} // namespace kv3shot
