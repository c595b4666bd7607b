#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kv3
{
/** A Bass instance's look-ahead for its linked key: it delays everything it is given (main and
    side-chain channels) by a fixed number of samples, and keeps, for every sample, the timeline
    position it came in with and the group's kick level of the block it came in with. The delayed
    audio is then ducked by the key of its own position, which a Kick processed after this Bass has
    published by the time the audio comes out; without a transport it is ducked by the level that
    came in with it, as an instance without look-ahead would be.

    The length is chosen when the instance is prepared (and when the user switches it), never while
    playing, so that the latency the host compensates stays true. With a length of 0 nothing is
    delayed. Storage is sized in prepare for the longest look-ahead, the prepared block, so switching
    never allocates. */
class LinkLookAhead
{
public:
    static constexpr int maxChannels = 4;

    void prepare (int maxBlockSize);

    /** Starts over with this many samples of look-ahead (at most the prepared block size), from silence. */
    void setLength (int samples) noexcept;
    int length() const noexcept { return delay; }

    /** Delays the first `channels` channels of the block in place and records where the incoming
        samples sit on the timeline (position of the first one, or noTimelinePosition). Afterwards
        positions() and levels() describe the samples now in the block. */
    void process (juce::AudioBuffer<float>& buffer, int channels, int n, std::int64_t position, float groupLevel) noexcept;

    const std::int64_t* positions() const noexcept { return outPositions.data(); }
    const float* levels() const noexcept { return outLevels.data(); }

private:
    std::vector<float> audio[maxChannels];
    std::vector<std::int64_t> ringPositions, outPositions;
    std::vector<float> ringLevels, outLevels;
    int mask = 0, writeIndex = 0, delay = 0, maxDelay = 0;
};
} // namespace kv3
