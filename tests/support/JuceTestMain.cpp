#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The processor's parameter tree and editor need the framework's message machinery. Every test runs
// with a home folder of its own, so nothing reads or writes the user's settings (the window's default
// size lives in the user's application-data folder).
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    home.getFile().deleteRecursively();
    return result;
}
