#pragma once

#include "engine/Bands.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kv3
{
/** The timeline is cut into steps of this many samples: a Kick publishes its key once per step. */
constexpr int keyStepSamples = 32;

/** Steps a ring holds: 65536 samples, over a second at 48 kHz, enough for a Bass that runs a whole
    16384-sample block behind a Kick that has run a whole block ahead. */
constexpr int keyRingSteps = 2048;

/** A timeline position meaning "no running transport". */
constexpr std::int64_t noTimelinePosition = INT64_MIN;

inline std::int64_t keyStepOf (std::int64_t position) noexcept
{
    // rounds towards minus infinity, so that positions before the timeline's zero step correctly
    return position >= 0 ? position / keyStepSamples : -((-position + keyStepSamples - 1) / keyStepSamples);
}

/** What a Kick heard during (part of) one step: the peak of its low-passed kick and of each of the
    six bands of the raw kick. */
struct KeyStepValues
{
    float level = 0.0f;
    std::array<float, numBands> bands {};
};

/** One published step, as a reader finds it: which samples of the step it covers, [begin, end). */
struct KeyStep
{
    int begin = 0, end = 0;
    KeyStepValues values;
};

/** A Kick instance's key on the timeline: one entry per step, written by the slot's holder only and
    read by any Bass instance, on any thread, without locks or allocation. Each entry is guarded by
    a sequence count (odd while it is being written): the writer stores its fields with release
    ordering after making the count odd, the reader loads them with acquire ordering between two
    loads of the count, so a reader never takes half of one write for a whole one; every field is
    an atomic, so nothing is a data race (and no stand-alone fence is needed, which ThreadSanitizer
    could not follow). Entries carry the step they belong to and the claim (`owner`) of the Kick
    that wrote them, so a reader never takes an older lap of the ring, or a former holder's key, for
    the step it asks about. */
class KeyRing
{
public:
    void write (std::uint32_t owner, std::int64_t step, const KeyStep& published) noexcept;

    /** True when the entry holds this step of this owner; fills `out` then. */
    bool read (std::uint32_t owner, std::int64_t step, KeyStep& out) const noexcept;

private:
    struct Entry
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<std::int64_t> step { noTimelinePosition };
        std::atomic<std::uint32_t> owner { 0 };
        std::atomic<std::int32_t> span { 0 }; // begin in the low 16 bits, end in the high ones
        std::atomic<float> level { 0.0f };
        std::array<std::atomic<float>, numBands> bands {};
    };

    static std::size_t indexOf (std::int64_t step) noexcept
    {
        return (std::size_t) ((std::uint64_t) step & (std::uint64_t) (keyRingSteps - 1));
    }

    std::array<Entry, keyRingSteps> entries {};
};
} // namespace kv3
