#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kv3
{
/** Converts a run of RGB pixels to opaque ARGB ones, as PixelARGB::set does pixel by pixel. Where the
    pixels lie in memory as blue, green, red (and alpha), four are read as three words and written as
    four: a window's pixels are ARGB on some systems, the pictures copied into them RGB. */
inline void rgbToArgb (juce::PixelARGB* target, const juce::PixelRGB* source, int count) noexcept
{
    int done = 0;
#if JUCE_LITTLE_ENDIAN && ! JUCE_ANDROID
    static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4);
    const auto* bytes = reinterpret_cast<const juce::uint8*> (source);
    auto* words = reinterpret_cast<juce::uint8*> (target);
    for (; done + 4 <= count; done += 4, bytes += 12, words += 16)
    {
        juce::uint32 in[3], out[4];
        std::memcpy (in, bytes, sizeof (in));
        out[0] = 0xFF000000u | (in[0] & 0xFFFFFFu);
        out[1] = 0xFF000000u | (in[0] >> 24) | ((in[1] & 0xFFFFu) << 8);
        out[2] = 0xFF000000u | (in[1] >> 16) | ((in[2] & 0xFFu) << 16);
        out[3] = 0xFF000000u | (in[2] >> 8);
        std::memcpy (words, out, sizeof (out));
    }
#endif
    for (; done < count; ++done)
        target[done].set (source[done]);
}

/** Copies a run of RGB pixels into pixels three bytes apart (RGB) or four (ARGB, or RGB with the fourth
    byte unused), opaque. */
inline void copyRgbRun (juce::uint8* target, int targetPixelStride, const juce::uint8* source, int count) noexcept
{
    if (targetPixelStride == 3)
        std::memcpy (target, source, (size_t) count * 3);
    else
        rgbToArgb (reinterpret_cast<juce::PixelARGB*> (target), reinterpret_cast<const juce::PixelRGB*> (source), count);
}

} // namespace kv3
