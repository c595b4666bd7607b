#pragma once

#include "engine/Biquad.h"
#include "engine/LearnedValues.h"
#include "link/GroupBus.h"
#include "link/LearnAnalyser.h"

namespace kv3
{
/** Starts and ends learn passes for both roles. A Bass instance's rising learn edge raises its group's
    learn serial; the group's Kick instances see the change and learn too, for at most 8 seconds.
    While a Bass instance learns it also correlates its low end with the side-chain key to find
    its polarity. */
class LearnControl
{
public:
    void prepare (double sampleRate, std::int32_t groupSerial);

    /** Kick role: takes up group requests, handles the start edge, feeds the analyser with the kick
        and, when the pass is complete, sets detectHz. Returns true when a pass completed. */
    bool kickBlock (GroupRecord& group, bool learnSwitch, const float* input, int n,
                    LearnAnalyser& analyser, LearnedValues& learned) noexcept;

    /** Bass role: the start edge. Returns whether a pass is running. */
    bool bassEdge (bool learnSwitch, GroupRecord& group, LearnAnalyser& analyser) noexcept;

    /** Bass role: correlates the low-passed dry bass with the low-passed key. */
    void accumulateCorrelation (const float* dry, const float* keyFiltered, int n) noexcept;

    /** -1 when the bass runs clearly against the key, else +1. */
    float learnedPolarity() const noexcept;

    bool learning() const noexcept { return wasLearning; }
    bool groupRequestPending() const noexcept { return groupLearnPending; }

private:
    void takeGroupRequest (GroupRecord& group, int n) noexcept;

    Filter polarityLowpass;
    double sampleRate = 44100.0;
    double suw = 0.0, suu = 0.0, sww = 0.0;
    std::int32_t lastLearnSerial = 0;
    std::int32_t groupLearnElapsed = 0;
    bool groupLearnPending = false;
    bool wasLearning = false;
};

/** The kick frequency a Kick pass found: the upper edge of the strongest 20..200 Hz lobe. */
float detectKickFrequency (const LearnAnalyser& analyser) noexcept;
} // namespace kv3
