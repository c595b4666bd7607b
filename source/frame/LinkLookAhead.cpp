/*
 * Delays each block in place through power-of-two ring buffers, one per channel plus one each for
 * timeline positions and kick levels, so each sample's metadata comes out together with its audio.
 * prepare sizes every buffer once, setLength restarts from silence, and process writes the whole
 * block into the rings before reading the delayed span back out into the block and the output
 * arrays.
 */
#include "frame/LinkLookAhead.h"

#include "link/KeyRing.h"

namespace kv3
{
void LinkLookAhead::prepare (int maxBlockSize)
{
    maxDelay = std::max (0, maxBlockSize);
    // The ring holds at least twice the longest delay, so the span read back never reaches samples
    // not yet written or already overwritten; with maxBlockSize 512 the size is 1024 and mask
    // 1023, and with 0 the size is 1 and mask 0.
    const int size = juce::nextPowerOfTwo (std::max (1, 2 * maxDelay));
    mask = size - 1;
    for (auto& ring : audio)
        ring.assign ((size_t) size, 0.0f);
    ringPositions.assign ((size_t) size, noTimelinePosition);
    ringLevels.assign ((size_t) size, 0.0f);
    outPositions.assign ((size_t) maxDelay, noTimelinePosition);
    outLevels.assign ((size_t) maxDelay, 0.0f);
    setLength (0);
}

void LinkLookAhead::setLength (int samples) noexcept
{
    // writeIndex restarts at 0 and the rings are cleared, so the first delay samples out are
    // silence with no timeline position and level 0.
    delay = juce::jlimit (0, maxDelay, samples);
    writeIndex = 0;
    for (auto& ring : audio)
        std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (ringPositions.begin(), ringPositions.end(), noTimelinePosition);
    std::fill (ringLevels.begin(), ringLevels.end(), 0.0f);
}

void LinkLookAhead::process (juce::AudioBuffer<float>& buffer, int channels, int n, std::int64_t position, float groupLevel) noexcept
{
    // n never exceeds the prepared block size, which is the length of the output arrays.
    n = std::min (n, (int) outPositions.size());
    // With no delay the audio is left untouched and only the output arrays are filled, sample i at
    // position + i.
    if (delay == 0)
    {
        for (int i = 0; i < n; ++i)
        {
            outPositions[(size_t) i] = position == noTimelinePosition ? noTimelinePosition : position + i;
            outLevels[(size_t) i] = groupLevel;
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const int w = (writeIndex + i) & mask;
        ringPositions[(size_t) w] = position == noTimelinePosition ? noTimelinePosition : position + i;
        ringLevels[(size_t) w] = groupLevel;
    }
    channels = std::min ({ channels, buffer.getNumChannels(), maxChannels });
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto& ring = audio[ch];
        for (int i = 0; i < n; ++i)
            ring[(size_t) ((writeIndex + i) & mask)] = samples[i];
    }

    // written first and read after: with a block longer than the delay, the tail of the output is
    // the head of the same block
    const int readIndex = (writeIndex - delay) & mask;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        const auto& ring = audio[ch];
        for (int i = 0; i < n; ++i)
            samples[i] = ring[(size_t) ((readIndex + i) & mask)];
    }
    for (int i = 0; i < n; ++i)
    {
        const int r = (readIndex + i) & mask;
        outPositions[(size_t) i] = ringPositions[(size_t) r];
        outLevels[(size_t) i] = ringLevels[(size_t) r];
    }
    writeIndex = (writeIndex + n) & mask;
}
} // namespace kv3
