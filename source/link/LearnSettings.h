#pragma once

#include "link/GroupBus.h"
#include "link/LearnAnalyser.h"

namespace kv3
{
/** The control settings a completed Bass pass suggests. */
struct LearnSettings
{
    float pivotHz = 100.0f;
    float tiltBase = 0.0f;
    bool kickMatch = false;
    float matchAmount = 0.0f;
    float learnTilt = 0.0f;
    float kickRef = 0.0f;
    bool hasKickReference = false; // only then are the threshold and ratio meaningful
    float learnThresholdDb = 0.0f;
    float learnRatio = 3.0f;
};

/** Computes the settings from the analyser, the group's kick spectrum and the held kick level.
    Reads shared values without locks; callable on the message thread. */
LearnSettings computeLearnSettings (const LearnAnalyser& analyser, const GroupRecord& group, float kickLevelHold) noexcept;
} // namespace kv3
