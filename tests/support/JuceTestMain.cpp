#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor's parameter tree and editor need the framework's message machinery.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
