#pragma once

#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace kv3render_test
{
constexpr double sampleRate = 44100.0;
using Channels = std::vector<std::vector<float>>;

/** One run of the program: exit code and what it printed. */
struct RenderRun
{
    int exitCode = -1;
    std::string out, err;

    juce::var json() const;
    juce::StringArray errLines() const;
};

/** Each test gets an empty folder for its files, removed afterwards. */
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** Writes channels as WAV, AIFF or FLAC by the name's extension; 32 bits is float WAV. */
    juce::String writeAudio (const juce::String& name, const Channels& channels, double rate = sampleRate, int bits = 32) const;
    juce::String writeText (const juce::String& name, const juce::String& text) const;

    /** Runs kv3-render with this folder as its working directory. */
    RenderRun render (const juce::StringArray& args) const;

    juce::File dir;
};

Channels readAudio (const juce::File& file);

/** Normalised correlation at lag 0. */
double correlation (const std::vector<float>& x, const std::vector<float>& y);

/** Level in dB of one frequency over [start, start + length). */
double levelDb (const std::vector<float>& x, double frequency, int start, int length);

/** The root element of a saved plug-in state file. */
std::unique_ptr<juce::XmlElement> readState (const juce::File& file);

/** A parameter's value in a saved state. */
double parameterIn (const juce::XmlElement& state, const juce::String& id);
} // namespace kv3render_test
