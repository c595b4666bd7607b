#pragma once

// Helpers for tests that paint into an image and look at pixels.

#include <juce_graphics/juce_graphics.h>

namespace kv3test
{
inline juce::Image blankWindowImage (juce::Colour fill = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, 982, 520, true);
    juce::Graphics (image).fillAll (fill);
    return image;
}

/** True when the colour is mostly the given hue family: strong red and green, little blue (orange). */
inline bool isOrange (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 80 && c.getBlue() < 90; }
inline bool isCyan (juce::Colour c) { return c.getBlue() > 150 && c.getGreen() > 120 && c.getRed() < 90; }

/** Writes the image as a PNG into $KV3_PICTURE_DIR when that is set, so a person can look at it. */
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("KV3_PICTURE_DIR", {});
    if (dir.isEmpty())
        return;
    const juce::File file (juce::File (dir).getChildFile (name + ".png"));
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace kv3test
