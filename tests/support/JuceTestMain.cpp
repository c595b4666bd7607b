#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
/** Takes --fail-if-all-skipped out of the arguments; says whether it was there. */
bool takeFailIfAllSkipped (int& argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--fail-if-all-skipped") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}
} // namespace

// The processor's parameter tree and editor need the framework's message machinery. Every test runs
// with a home folder of its own, so nothing reads or writes the user's settings (the window's default
// size lives in the user's application-data folder).
// With --fail-if-all-skipped a run in which no test ran or every test skipped fails: the grouped window
// runs use it, where skipping means the virtual display was not there.
int main (int argc, char** argv)
{
    const bool failIfAllSkipped = takeFailIfAllSkipped (argc, argv);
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

    const auto& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && failIfAllSkipped && unit.skipped_test_count() == unit.test_to_run_count())
    {
        std::cerr << "FAILED: " << (unit.test_to_run_count() == 0 ? "no test matched" : "every selected test skipped")
                  << ", so this run checked nothing\n";
        return 1;
    }
    return result;
}
