/*
 * Runs three hosted instances side by side on generated audio: one set to the kick role, one bass
 * left in the group it loads with, and a second bass whose Group parameter is set to 3. Each
 * Instance wraps one plug-in: parameters are set by name before prepare, prepare fixes the bus
 * layout, and process feeds one mono signal to both main channels and returns channel 0.
 * runLinkedPair drives all three block by block on one timeline and returns each output, or an
 * empty result if any instance fails to load or prepare.
 */
#include "PairRun.h"

#include <algorithm>
#include <cmath>

namespace kv3wine
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

Instance::Instance (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    juce::String error;
    // Created at 48 kHz with 512-sample blocks; the error text is dropped, so a failed load shows
    // only as an empty plugin.
    plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
}

bool Instance::set (const juce::String& name, float plainValue, float minimum, float maximum)
{
    // Matches on the name cut to 64 characters; the first match wins.
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (64) == name)
        {
            // Maps the plain value linearly onto 0 to 1: a threshold of -30 in -60 to 0 gives (-30
            // + 60) / 60 = 0.5.
            parameter->setValueNotifyingHost ((plainValue - minimum) / (maximum - minimum));
            return true;
        }
    return false;
}

bool Instance::prepare (double sampleRate, int blockSize)
{
    // Stereo main bus and an enabled, silent side chain: the framework's LV2 hosting leaves the ports
    // of a disabled bus unconnected, which its LV2 plug-in wrapper does not survive.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! plugin->setBusesLayout (layout)
        || plugin->getMainBusNumInputChannels() != 2 || plugin->getMainBusNumOutputChannels() != 2)
        return false;
    // Saving flushes the host's queued edits into the plug-in before it is activated.
    juce::MemoryBlock unused;
    plugin->getStateInformation (unused);
    plugin->prepareToPlay (sampleRate, blockSize);
    // Enough channels for every input, including the side chain, and every output: two stereo
    // inputs and one stereo output give 4.
    buffer.setSize (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    return true;
}

void Instance::process (const float* input, float* output, int count)
{
    // Resized without reallocating when a final block is shorter; clearing leaves the side-chain
    // channels silent.
    buffer.setSize (buffer.getNumChannels(), count, false, false, true);
    buffer.clear();
    // The mono input goes to both main-bus channels; only channel 0 is copied back out.
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, input, count);
    plugin->processBlock (buffer, midi);
    std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + count, output);
}

// One line per parameter, in the plug-in's own order, with its default shown both as a normalised
// value to four decimals and as the plug-in's text for it.
juce::StringArray parameterLines (juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    for (auto* parameter : plugin.getParameters())
        lines.add ("parameter " + juce::String (parameter->getParameterIndex()) + " | " + parameter->getName (64) + " | "
                   + parameter->getLabel() + " | default " + juce::String (parameter->getDefaultValue(), 4) + " | "
                   + parameter->getText (parameter->getDefaultValue(), 32) + " | steps "
                   + juce::String (parameter->getNumSteps()) + (parameter->isAutomatable() ? " | automatable" : ""));
    return lines;
}

Signal kickSignal (double sampleRate, int length)
{
    Signal x ((size_t) length, 0.0f);
    // One kick every half second: 24000 samples at 48 kHz.
    const int period = (int) (0.5 * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const double t = (i % period) / sampleRate;
        // The phase integrates a frequency of 50 + 70 * exp(-t / 0.03) Hz, falling from 120 Hz
        // toward 50 Hz; at t = 0 the phase is 0.
        const double phase = twoPi * (50.0 * t + 70.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
        x[(size_t) i] = (float) (0.9 * std::exp (-t / 0.08) * std::sin (phase));
    }
    return x;
}

Signal bassSignal (double sampleRate, int length)
{
    Signal x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        double sum = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            sum += std::sin (twoPi * 55.0 * harmonic * t) / harmonic;
        x[(size_t) i] = (float) (0.25 * sum);
    }
    return x;
}

PairOutput runLinkedPair (PluginSource kickSource, PluginSource bassSource, double sampleRate, int blockSize, int length)
{
    Instance kick (kickSource.format, kickSource.description);
    Instance linkedBass (bassSource.format, bassSource.description), loneBass (bassSource.format, bassSource.description);
    for (auto* instance : { &kick, &linkedBass, &loneBass })
        if (! instance->loaded())
            return {};
    // Role is given plainly on a 0 to 1 range, so kick and bass receive the normalised values 0
    // and 1.
    kick.set ("Role", 0.0f, 0.0f, 1.0f);
    for (auto* bass : { &linkedBass, &loneBass })
    {
        bass->set ("Role", 1.0f, 0.0f, 1.0f);
        bass->set ("Dyn In", 1.0f, 0.0f, 1.0f);
        bass->set ("Threshold", -30.0f, -60.0f, 0.0f);
    }
    // Only loneBass is moved, to group 3, which is normalised to (3 - 1) / 3, about 0.667.
    loneBass.set ("Group", 3.0f, 1.0f, 4.0f);
    // Every parameter is set before prepare, so prepare's state save carries the edits into each
    // plug-in.
    for (auto* instance : { &kick, &linkedBass, &loneBass })
        if (! instance->prepare (sampleRate, blockSize))
            return {};

    const auto kickIn = kickSignal (sampleRate, length), bassIn = bassSignal (sampleRate, length);
    PairOutput out { Signal ((size_t) length), Signal ((size_t) length), Signal ((size_t) length) };
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter: a length of 1000 with 512-sample blocks gives 512 and
        // then 488.
        const int count = std::min (blockSize, length - start);
        // All three advance by the same block before the next block starts, keeping kick and both
        // basses on one timeline.
        kick.process (kickIn.data() + start, out.kick.data() + start, count);
        linkedBass.process (bassIn.data() + start, out.linkedBass.data() + start, count);
        loneBass.process (bassIn.data() + start, out.loneBass.data() + start, count);
    }
    // releaseResources ends playback that prepareToPlay started, before the instances are
    // destroyed.
    for (auto* instance : { &kick, &linkedBass, &loneBass })
        instance->processor().releaseResources();
    return out;
}
} // namespace kv3wine
