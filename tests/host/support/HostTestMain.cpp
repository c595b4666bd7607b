#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Hosting needs the framework's message manager; this thread is the host's message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
