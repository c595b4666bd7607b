#include "net/FeedbackSettings.h"

#include "FeedbackBuildSettings.h"

namespace kv3
{
namespace
{
// Read through a volatile so that the optimiser cannot fold the plain text back into the binary.
volatile unsigned char scrambleByte = buildsettings::scrambleByte;

/** Each stored array ends with one scrambled zero byte, so that even an empty setting has a valid array. */
template <size_t N>
juce::String unscramble (const unsigned char (&stored)[N])
{
    juce::MemoryBlock plain (N - 1, false);
    auto* bytes = static_cast<unsigned char*> (plain.getData());
    for (size_t i = 0; i + 1 < N; ++i)
        bytes[i] = (unsigned char) (stored[i] ^ scrambleByte);
    return plain.toString();
}
} // namespace

juce::String FeedbackEndpoint::urlFor (const juce::String& path) const
{
    const auto hostPart = host.containsChar (':') ? "[" + host + "]" : host; // an IPv6 address
    return scheme + "://" + hostPart + (port > 0 ? ":" + juce::String (port) : juce::String()) + path;
}

FeedbackEndpoint builtInFeedbackEndpoint()
{
    return { buildsettings::feedbackScheme, unscramble (buildsettings::feedbackHost), buildsettings::feedbackPort };
}

juce::String feedbackVerificationKey() { return unscramble (buildsettings::feedbackKey); }
juce::String homepageUrl() { return unscramble (buildsettings::homepageUrl); }
juce::String chatInviteUrl() { return unscramble (buildsettings::chatUrl); }
} // namespace kv3
