/*
 * Keeps the key's level and held peak in dB, one frame at a time, and paints them as a bar against
 * the threshold's mark. update is called once per frame before paint, which draws only the stored
 * level, peak and threshold.
 */
#include "editor/KeyScale.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv3
{
namespace
{
    const juce::Colour keyColour (0xFF00D4FFu), overColour (0xFFFFD24Au), markColour (0xFF8FE9FFu);
}

float KeyScale::yOfDb (float dB) noexcept
{
    const float clamped = juce::jlimit (floorDb, ceilingDb, dB);
    // Linear in dB from the foot to the top: -60 gives 450, 0 gives 396, and -30 gives 450 - 54 *
    // 0.5 = 423.
    return bottomY - (bottomY - topY) * (clamped - floorDb) / (ceilingDb - floorDb);
}

void KeyScale::update (float keyPeak, float thresholdToShow) noexcept
{
    threshold = thresholdToShow;
    // Silence maps to -100 dB and is then clamped to the -60 floor.
    const float target = juce::jlimit (floorDb, ceilingDb, juce::Decibels::gainToDecibels (keyPeak, -100.0f));
    // Rises at once and falls a tenth of the gap per frame: from -20 towards -60 it goes to -24.
    level = target > level ? target : 0.9f * level + 0.1f * target;
    // A peak at or above the held one restarts the 45-frame hold; once the hold runs out the peak
    // falls each frame, with hold pinned at 0.
    if (target >= peak)
    {
        peak = target;
        hold = peakHoldFrames;
    }
    else if (--hold <= 0)
    {
        peak = 0.9f * peak + 0.1f * target;
        hold = 0;
    }
}

void KeyScale::paint (juce::Graphics& g) const
{
    const float levelY = yOfDb (level), thresholdY = yOfDb (threshold);
    // A bar resting on the floor draws nothing.
    if (level > floorDb + 0.05f)
    {
        // the key below the threshold in the meters' cyan, above it in the ducking's amber
        const float underTop = std::max (levelY, thresholdY);
        g.setGradientFill (juce::ColourGradient (keyColour.withAlpha ((juce::uint8) 0x59), 0.0f, bottomY, keyColour, 0.0f, underTop, false));
        g.fillRect (juce::Rectangle<float> (barX, underTop, barWidth, bottomY - underTop));
        // A smaller y is higher: the key is above the threshold.
        if (levelY < thresholdY)
        {
            g.setColour (overColour);
            g.fillRect (juce::Rectangle<float> (barX, levelY, barWidth, thresholdY - levelY));
        }
    }
    if (peak > floorDb + 0.05f)
    {
        g.setColour (peak > threshold ? overColour : markColour);
        g.fillRect (juce::Rectangle<float> (barX, yOfDb (peak) - 0.75f, barWidth, 1.5f));
    }

    // the threshold: a line across the slot and a pointer towards the knob's side
    g.setColour (markColour);
    g.fillRect (juce::Rectangle<float> (barX - 2.0f, thresholdY - 0.75f, barWidth + 4.0f, 1.5f));
    juce::Path pointer;
    pointer.addTriangle (barX - 3.0f, thresholdY, barX - 8.0f, thresholdY - 3.5f, barX - 8.0f, thresholdY + 3.5f);
    g.fillPath (pointer);
}
} // namespace kv3
