/*
 * Reads input audio stems and stages the rendered outputs. Each problem becomes a Failure
 * exception with a one-line message naming the file. readStem accepts only mono or stereo audio
 * and reads it whole into memory. For outputs, checkWritable is meant to run before any work,
 * addWav and addData write each output to a temporary file beside its target, and commit moves all
 * of them into place.
 */
#include "AudioFiles.h"

#include "Failure.h"

namespace kv3render
{
namespace
{
    // far beyond any stem; keeps sample counts inside int
    constexpr juce::int64 maxStemSamples = 1 << 30;

    [[noreturn]] void fail (const juce::String& message)
    {
        throw Failure (message.toStdString());
    }

    // what is a word used in the messages, such as "input". A fresh format manager with the basic
    // formats is built on each call.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, const char* what)
    {
        if (! file.existsAsFile())
            fail (juce::String (what) + " file not found: " + file.getFullPathName());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            fail ("cannot read " + juce::String (what) + " file " + file.getFullPathName() + " (not a WAV, AIFF or FLAC file)");
        return reader;
    }
} // namespace

Stem readStem (const juce::File& file, const char* what)
{
    auto reader = openReader (file, what);
    const auto path = file.getFullPathName();
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (juce::String (what) + " file " + path + " has " + juce::String (reader->numChannels) + " channels; mono or stereo only");
    if (reader->lengthInSamples <= 0)
        fail (juce::String (what) + " file " + path + " holds no audio");
    // The limit is 1 << 30 = 1073741824 samples, below INT_MAX, so the int casts when sizing the
    // buffer cannot overflow.
    if (reader->lengthInSamples > maxStemSamples)
        fail (juce::String (what) + " file " + path + " is too long");

    Stem stem;
    stem.sampleRate = reader->sampleRate;
    stem.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two true flags ask for both the left and right reader channels. A mono file fills only
    // channel 0, which is the only channel the buffer has.
    if (! reader->read (&stem.audio, 0, stem.audio.getNumSamples(), 0, true, true))
        fail ("cannot read " + juce::String (what) + " file " + path);
    return stem;
}

void PendingOutputs::checkWritable (const juce::File& target)
{
    if (target.isDirectory())
        fail ("output " + target.getFullPathName() + " is a folder");
    // folders are only created when the outputs are written, so a failed run leaves none behind
    auto existing = target.getParentDirectory();
    // The loop walks up to the nearest existing ancestor and stops at the root, whose parent is
    // itself. For example, for /out/a/b/x.wav where only /out exists, it checks /out for write
    // access.
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    if (! existing.isDirectory() || ! existing.hasWriteAccess())
        fail ("cannot write to folder " + target.getParentDirectory().getFullPathName());
}

std::unique_ptr<juce::TemporaryFile> PendingOutputs::temporaryFor (const juce::File& target)
{
    // This creates any missing folders up to the target's folder, the first time an output is
    // actually written.
    if (! target.getParentDirectory().createDirectory())
        fail ("cannot create folder " + target.getParentDirectory().getFullPathName());
    return std::make_unique<juce::TemporaryFile> (target);
}

void PendingOutputs::addWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth)
{
    auto temporary = temporaryFor (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());
    if (! stream->openedOk())
        fail ("cannot write " + target.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitDepth, {}, 0));
    if (writer == nullptr)
        fail ("cannot write " + target.getFullPathName() + " as WAV");
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        fail ("cannot write " + target.getFullPathName());
    // Resetting the writer finishes and closes the file before it is queued, so commit moves only
    // a complete file.
    writer.reset();
    pending.push_back (std::move (temporary));
}

void PendingOutputs::addData (const juce::File& target, const juce::MemoryBlock& data)
{
    auto temporary = temporaryFor (target);
    if (! temporary->getFile().replaceWithData (data.getData(), data.getSize()))
        fail ("cannot write " + target.getFullPathName());
    pending.push_back (std::move (temporary));
}

void PendingOutputs::commit()
{
    // The files are moved in the order they were added. If one move fails, the targets before it
    // have already been replaced, and pending keeps every entry.
    for (auto& file : pending)
        if (! file->overwriteTargetFileWithTemporary())
            fail ("cannot write " + file->getTargetFile().getFullPathName());
    pending.clear();
}
} // namespace kv3render
