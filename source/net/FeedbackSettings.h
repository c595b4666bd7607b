#pragma once

#include <juce_core/juce_core.h>

namespace kv3
{
/** Where a feedback report goes: scheme, host and port (0 = the scheme's default port). */
struct FeedbackEndpoint
{
    juce::String scheme;
    juce::String host;
    int port = 0;

    /** The full address of path (which starts with a slash) on this endpoint. */
    juce::String urlFor (const juce::String& path) const;
};

/** The feedback service the plug-in was built for. */
FeedbackEndpoint builtInFeedbackEndpoint();

/** The 64-character key that signs the service's replies. */
juce::String feedbackVerificationKey();

/** The maker's home page and the invitation to the maker's community chat, for the feedback dialog. */
juce::String homepageUrl();
juce::String chatInviteUrl();
} // namespace kv3
