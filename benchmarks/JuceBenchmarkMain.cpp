#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The processor's parameter tree and the hosted module need the framework's message machinery.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
