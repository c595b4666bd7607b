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

    /** Which key a Bass instance ducks under, so the window can tell why nothing ducks: the side
        chain while it carries signal, else the Kick instances of its group that are publishing (0:
        no key at all). Written every Bass block. */
    Relaxed<bool> keyFromSidechain;
    Relaxed<int> groupKickCount;

    /** Raised at the end of a learn pass; the editor takes it with an exchange, once per completion. */
    std::atomic<bool> learnResultReady { false };
};
} // namespace kv3
