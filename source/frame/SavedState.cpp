#include "frame/SavedState.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kv3::savedState
{
namespace
{
    float finiteOr (double value, float fallback) noexcept
    {
        return std::isfinite (value) && std::isfinite ((float) value) ? (float) value : fallback;
    }

    float numberAttribute (const juce::XmlElement& root, const char* name, float fallback)
    {
        return root.hasAttribute (name) ? finiteOr (root.getDoubleAttribute (name), fallback) : fallback;
    }
} // namespace

juce::String formatBands (const LearnedValues& learned)
{
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << std::setprecision (6);
    for (size_t j = 0; j < learned.agBands.size(); ++j)
        text << (j > 0 ? " " : "") << learned.agBands[j].get();
    return text.str();
}

void writeLearnedValues (juce::XmlElement& root, const LearnedValues& learned)
{
    root.setAttribute ("detectHz", (double) learned.detectHz.get());
    root.setAttribute ("phasePolarity", (double) learned.phasePolarity.get());
    root.setAttribute ("agLearned", learned.agLearned.get() ? 1 : 0);
    root.setAttribute ("agRmsDb", (double) learned.agRmsDb.get());
    root.setAttribute ("agKick", (double) learned.agKick.get());
    root.setAttribute ("agBands", formatBands (learned));
}

void readLearnedValues (const juce::XmlElement& root, LearnedValues& learned)
{
    learned.detectHz = numberAttribute (root, "detectHz", LearnedValues::defaultDetectHz);
    learned.phasePolarity = numberAttribute (root, "phasePolarity", 1.0f) < 0.0f ? -1.0f : 1.0f;
    learned.agLearned = root.hasAttribute ("agLearned") && root.getIntAttribute ("agLearned") != 0;
    learned.agRmsDb = numberAttribute (root, "agRmsDb", LearnedValues::defaultRmsDb);
    learned.agKick = numberAttribute (root, "agKick", 0.0f);

    juce::StringArray tokens;
    tokens.addTokens (root.getStringAttribute ("agBands"), " ", "");
    for (size_t j = 0; j < learned.agBands.size(); ++j)
    {
        const bool present = (int) j < tokens.size();
        learned.agBands[j] = present ? finiteOr (tokens[(int) j].getDoubleValue(), 0.0f) : 0.0f;
    }
}

void removeNonFiniteParameterValues (juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
            root.removeChildElement (child, true);
        child = next;
    }
}
} // namespace kv3::savedState
