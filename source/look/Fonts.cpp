#include "look/Fonts.h"

#include "KV3FontData.h"

namespace
{
struct EmbeddedFaces
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
};

juce::Typeface::Ptr loadEmbeddedTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

// Both faces come from one function-local static: created once, on first use, under the language's
// thread-safe initialisation, and kept until the process ends. One initialisation for both, because
// the font engine's library may not load two faces at the same time.
const EmbeddedFaces& embeddedFaces()
{
    static const EmbeddedFaces faces {
        loadEmbeddedTypeface (KV3FontData::InterRegular_otf, KV3FontData::InterRegular_otfSize),
        loadEmbeddedTypeface (KV3FontData::InterBold_otf, KV3FontData::InterBold_otfSize)
    };
    return faces;
}
} // namespace

juce::Font getRegularFont (float height)
{
    return juce::Font (embeddedFaces().regular).withHeight (height);
}

juce::Font getBoldFont (float height)
{
    return juce::Font (embeddedFaces().bold).withHeight (height);
}
