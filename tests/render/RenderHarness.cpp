/*
 * Implements the test fixture and its helpers. Each test gets a unique temporary folder that
 * TearDown deletes. Helpers write audio and text into that folder. render runs the program through
 * the shell, using the folder as the working directory and redirecting stdout and stderr to files
 * that are read back and then deleted. Free functions read audio and saved states back and measure
 * correlation and level.
 */
#include "RenderHarness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
 #include <sys/wait.h>
#endif

namespace kv3render_test
{
namespace
{
    // Picks the format by extension, and anything other than AIFF or FLAC is written as WAV.
    std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& f)
    {
        if (f.hasFileExtension ("aif;aiff"))
            return std::make_unique<juce::AiffAudioFormat>();
        if (f.hasFileExtension ("flac"))
            return std::make_unique<juce::FlacAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    // On POSIX, std::system returns a wait status, decoded here to the exit code, or -1 when the
    // process did not exit normally.
    int exitCodeOf (int status)
    {
       #if JUCE_WINDOWS
        return status;
       #else
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
       #endif
    }
} // namespace

juce::var RenderRun::json() const
{
    return juce::JSON::parse (juce::String (out));
}

juce::StringArray RenderRun::errLines() const
{
    juce::StringArray lines;
    // trimEnd and removeEmptyStrings drop trailing and blank lines, so "error\n\n" counts as one
    // line.
    lines.addLines (juce::String (err).trimEnd());
    lines.removeEmptyStrings();
    return lines;
}

void RenderTest::SetUp()
{
    // a unique name: CTest may run several of these test processes at once
    dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kv3-render-test-" + juce::Uuid().toString());
    ASSERT_TRUE (dir.createDirectory());
}

void RenderTest::TearDown()
{
    dir.deleteRecursively();
}

juce::String RenderTest::writeAudio (const juce::String& name, const Channels& channels, double rate, int bits) const
{
    const auto target = file (name);
    auto format = formatFor (target);
    auto stream = std::make_unique<juce::FileOutputStream> (target);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
    EXPECT_NE (writer, nullptr) << name;
    // When no writer is created, the stream is still owned here and is deleted on return, and the
    // caller gets an empty path.
    if (writer == nullptr)
        return {};
    // The writer now owns the stream and deletes it when the writer goes out of scope at return.
    stream.release();

    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (size_t ch = 0; ch < channels.size(); ++ch)
        buffer.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return target.getFullPathName();
}

juce::String RenderTest::writeText (const juce::String& name, const juce::String& text) const
{
    file (name).replaceWithText (text);
    return path (name);
}

RenderRun RenderTest::render (const juce::StringArray& args) const
{
    // Every argument is quoted, so paths with spaces reach the program as one argument each.
    auto quoted = [] (const juce::String& s) { return "\"" + s + "\""; };
    juce::String command = quoted (KV3_RENDER_PROGRAM);
    for (const auto& a : args)
        command << " " << quoted (a);
    const auto outFile = file ("stdout.txt"), errFile = file ("stderr.txt");
    command << " > " << quoted (outFile.getFullPathName()) << " 2> " << quoted (errFile.getFullPathName());

    RenderRun run;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // Relative paths in the arguments and in the program's output resolve inside the test folder,
    // and the previous working directory is restored after the run.
    dir.setAsCurrentWorkingDirectory();
    run.exitCode = exitCodeOf (std::system (command.toRawUTF8()));
    previous.setAsCurrentWorkingDirectory();
    run.out = outFile.loadFileAsString().toStdString();
    run.err = errFile.loadFileAsString().toStdString();
    // Deleted so the capture files never appear in a folder listing or a count of child files.
    outFile.deleteFile();
    errFile.deleteFile();
    return run;
}

Channels readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Returns no channels when the file is missing or not in a registered format.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads every sample into float, for both the left and right channel flags.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    Channels channels;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    return channels;
}

// Normalised correlation over the shorter of the two lengths. It runs from -1 to 1 and gives 0 for
// silence, because 1e-30 keeps the division finite.
double correlation (const std::vector<float>& x, const std::vector<float>& y)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
    {
        xy += (double) x[i] * y[i];
        xx += (double) x[i] * x[i];
        yy += (double) y[i] * y[i];
    }
    return xy / (std::sqrt (xx * yy) + 1e-30);
}

double levelDb (const std::vector<float>& x, double frequency, int start, int length)
{
    return kv3test::toDb (kv3test::magnitudeAt (x, frequency, sampleRate, start, length));
}

std::unique_ptr<juce::XmlElement> readState (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    // Decodes the XML from the binary wrapper that JUCE audio processors save.
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

// Returns the value of the first child whose id matches. With no match it records a test failure
// and returns 0.
double parameterIn (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* child : state.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    ADD_FAILURE() << "no parameter " << id << " in the state";
    return 0.0;
}
} // namespace kv3render_test
