#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace kv3render
{
/** One input stem, read whole into memory. */
struct Stem
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV, AIFF or FLAC file. Throws Failure with the reason when it cannot. */
Stem readStem (const juce::File& file, const char* what);

/** Outputs are written to temporary files next to their targets and moved into place only by
    commit(), so a failed run leaves no partial file behind. */
class PendingOutputs
{
public:
    /** Checks, before any work, that the target can be written (its folder may still be missing). */
    static void checkWritable (const juce::File& target);

    void addWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth);
    void addData (const juce::File& target, const juce::MemoryBlock& data);
    void commit();

private:
    std::unique_ptr<juce::TemporaryFile> temporaryFor (const juce::File& target);

    std::vector<std::unique_ptr<juce::TemporaryFile>> pending;
};
} // namespace kv3render
