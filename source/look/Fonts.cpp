#include "look/Fonts.h"

#include "KV3FontData.h"

namespace
{
juce::Typeface::Ptr loadEmbeddedTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

// Function-local statics: created once, on first use, with the language's thread-safe initialisation,
// and kept until the process ends.
const juce::Typeface::Ptr& regularTypeface()
{
    static const juce::Typeface::Ptr face = loadEmbeddedTypeface (KV3FontData::InterRegular_otf,
                                                                  KV3FontData::InterRegular_otfSize);
    return face;
}

const juce::Typeface::Ptr& boldTypeface()
{
    static const juce::Typeface::Ptr face = loadEmbeddedTypeface (KV3FontData::InterBold_otf,
                                                                  KV3FontData::InterBold_otfSize);
    return face;
}
} // namespace

juce::Font getRegularFont (float height)
{
    return juce::Font (regularTypeface()).withHeight (height);
}

juce::Font getBoldFont (float height)
{
    return juce::Font (boldTypeface()).withHeight (height);
}
