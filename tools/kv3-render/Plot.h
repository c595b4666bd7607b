#pragma once

#include "PlotData.h"

#include <juce_graphics/juce_graphics.h>

namespace kv3render
{
/** The report picture (plotlayout::width x height): level envelopes with the beats, the measured cut
    per ducking band over time, the long-term spectra and a caption, in the plug-in's colours and font.
    Needs no display. */
juce::Image drawPlot (const PlotData& data);

/** The picture encoded as PNG. */
juce::MemoryBlock plotPng (const PlotData& data);
} // namespace kv3render
