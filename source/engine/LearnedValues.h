#pragma once

#include "engine/Relaxed.h"

#include <array>

namespace kv3
{
constexpr int numAutoGainBands = 24;

/** What learn passes leave behind and the saved state keeps. Written on the audio thread when a pass
    ends or on the message thread when a state loads; read from both without locks. */
struct LearnedValues
{
    static constexpr float defaultDetectHz = 150.0f;
    static constexpr float defaultRmsDb = -100.0f;

    Relaxed<float> detectHz { defaultDetectHz };
    Relaxed<float> phasePolarity { 1.0f };
    Relaxed<bool> agLearned { false };
    Relaxed<float> agRmsDb { defaultRmsDb };
    Relaxed<float> agKick { 0.0f };
    std::array<Relaxed<float>, numAutoGainBands> agBands {};
};
} // namespace kv3
