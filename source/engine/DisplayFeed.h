#pragma once

#include "engine/Bands.h"
#include "engine/Relaxed.h"

#include <array>
#include <atomic>

namespace kv3
{
/** What the audio thread leaves behind after every block for the editor to draw. Each value is one
    relaxed store and one relaxed load; a reader may combine values of different blocks. */
struct DisplayFeed
{
    Relaxed<float> outputPeak, keyPeak, kickLevelHold, tiltNowDb, duckDepthDb;
    std::array<Relaxed<float>, numBands> bandDuckDb {}, bandFreqHz {};

    /** Raised at the end of a learn pass; the editor takes it with an exchange, once per completion. */
    std::atomic<bool> learnResultReady { false };
};
} // namespace kv3
