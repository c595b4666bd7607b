#pragma once

#include "Options.h"
#include "Session.h"

namespace kv3render
{
/** The built-in demo: four bars at 120 BPM of a four-on-the-floor kick and a sustained bass line,
    both in the 50..120 Hz range, so that the kick masks the bass unless the bass ducks under it. */
Material makeDemoMaterial (double sampleRate);

/** The settings the demo renders with: ducking on, at a threshold the demo kick crosses, a tilt and auto-gain. */
std::vector<ParameterSetting> demoSettings();
} // namespace kv3render
