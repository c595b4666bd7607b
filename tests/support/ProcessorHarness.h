/*
 * Drives one KV3AudioProcessor in-process for tests. The constructor chooses the main and
 * side-chain bus layouts; set writes a parameter by ID in its plain units; prepare must be called
 * before run; run then pushes a whole signal through processBlock, blockSize samples at a time,
 * and gathers main output channel 0 into one vector.
 */
#pragma once

// Drives a KV3AudioProcessor in-process: parameters by ID, blocks from plain vectors.

#include "frame/KV3AudioProcessor.h"

#include <vector>

namespace kv3test
{
class ProcessorHarness
{
public:
    // A main count of 1 asks for mono and any other count for stereo. A side-chain count of 0
    // disables bus 1, 1 asks for mono and anything else for stereo.
    explicit ProcessorHarness (double rate = 48000.0, int block = 512, int mainChannels = 2, int sidechainChannels = 0)
        : sampleRate (rate), blockSize (block)
    {
        auto layout = processor.getBusesLayout();
        const auto set = mainChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        layout.inputBuses.getReference (1) = sidechainChannels == 0 ? juce::AudioChannelSet::disabled()
                                             : sidechainChannels == 1 ? juce::AudioChannelSet::mono()
                                                                      : juce::AudioChannelSet::stereo();
        // The result of setBusesLayout is not checked, so mainChannels and sidechainChannels read
        // back the counts the processor actually holds.
        processor.setBusesLayout (layout);
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        // The value is in the parameter's own units and is mapped into 0..1 before the host is
        // notified.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void prepare() { processor.prepareToPlay (sampleRate, blockSize); }

    int mainChannels() const { return processor.getMainBusNumInputChannels(); }
    int sidechainChannels() const { return processor.getChannelCountOfBus (true, 1); }

    /** Processes main (same signal on every main channel) and side chain, block by block;
        returns main channel 0 of the output. */
    std::vector<float> run (const std::vector<float>& main, const std::vector<float>& sidechain = {})
    {
        std::vector<float> out (main.size());
        // One buffer holds the main channels followed by the side-chain channels, or the output
        // channel count if that is larger.
        const int channels = std::max (mainChannels() + sidechainChannels(), processor.getMainBusNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (size_t start = 0; start < main.size(); start += (size_t) blockSize)
        {
            // The last block can be short: 1000 samples at a block size of 512 run as 512 and then
            // 488.
            const int n = (int) std::min ((size_t) blockSize, main.size() - start);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < mainChannels(); ++ch)
                buffer.copyFrom (ch, 0, main.data() + start, n);
            for (int ch = 0; ch < sidechainChannels(); ++ch)
            {
                // With no side-chain signal given, the side-chain channels are fed silence.
                if (sidechain.empty())
                    buffer.clear (mainChannels() + ch, 0, n);
                else
                    buffer.copyFrom (mainChannels() + ch, 0, sidechain.data() + start, n);
            }
            processor.processBlock (buffer, midi);
            // Only channel 0 is kept, written at the block's own offset, so the result has the
            // same length as main.
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (std::ptrdiff_t) start);
        }
        return out;
    }

    KV3AudioProcessor processor;
    double sampleRate;
    int blockSize;
};
} // namespace kv3test
