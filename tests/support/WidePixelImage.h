#pragma once

// An RGB image whose pixels lie four bytes apart, the fourth unused: the pixels a window on a 32-bit
// display paints into on Windows.

#include <juce_graphics/juce_graphics.h>

namespace kv3test
{
class WideRgbPixelData : public juce::ImagePixelData
{
public:
    WideRgbPixelData (int w, int h) : juce::ImagePixelData (juce::Image::RGB, w, h)
    {
        pixels.calloc ((size_t) (lineStride * h));
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t) (x * 4 + y * lineStride);
        bitmap.data = pixels + offset;
        bitmap.size = (size_t) (height * lineStride) - offset;
        bitmap.pixelFormat = juce::Image::RGB;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        auto* copy = new WideRgbPixelData (width, height);
        std::memcpy (copy->pixels, pixels, (size_t) (lineStride * height));
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    const int lineStride = 4 * width;
    juce::HeapBlock<juce::uint8> pixels;
};

/** A black RGB image with four-byte pixels. */
inline juce::Image wideRgbImage (int width, int height)
{
    return juce::Image (*new WideRgbPixelData (width, height));
}
} // namespace kv3test
