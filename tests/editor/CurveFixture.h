#pragma once

// The response curve's inputs as a prepared instance at 48 kHz hands them over: the six band centres set.

#include "editor/DisplayGeometry.h"
#include "editor/ResponseCurve.h"

namespace kv3test
{
inline kv3::CurveInputs preparedCurveInputs()
{
    kv3::CurveInputs in;
    in.sampleRate = 48000.0;
    for (int m = 0; m < kv3::numBands; ++m)
        in.bandFreqHz[(size_t) m] = kv3::bandFrequency (m);
    return in;
}
} // namespace kv3test
