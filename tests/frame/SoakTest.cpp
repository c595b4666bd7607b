// Many instances as a busy session runs them: Kick and Bass instances of all four groups on four audio
// threads, automation, state saves and editor flags from another thread, random block sizes (0 up to
// twice the prepared size), sample-rate changes, state restores, instances replaced while the others
// play, learn passes. Every output sample must stay finite, and the group bus must end consistent: no
// slot held by two instances and no slot left active without a holder.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace
{
constexpr int threads = 4;
constexpr int instancesPerThread = 4; // Kick, Bass, Kick, Bass; the last one is replaced now and then
constexpr int blocksPerInstance = 1500;
constexpr int preparedBlock = 256;
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

struct Instance
{
    explicit Instance (int role, int group) : h (48000.0, preparedBlock, 2, 2)
    {
        h.set ("role", (float) role);
        h.set ("group", (float) group);
        h.set ("dyn_on", 1.0f);
        h.set ("dyn_thresh", -30.0f);
        h.prepare();
    }

    kv3test::ProcessorHarness h;
};

class Session
{
public:
    Session()
    {
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < instancesPerThread; ++i)
                owned[t][i] = std::make_unique<Instance> (roleOf (i), groupOf (t, i));
    }

    void run()
    {
        std::vector<std::thread> audio;
        for (int t = 0; t < threads; ++t)
            audio.emplace_back ([this, t] { playTrack (t); });
        std::thread automation ([this] { automate(); });
        for (auto& thread : audio)
            thread.join();
        done = true;
        automation.join();
    }

    /** Kick instances holding a slot, as (group, slot). */
    std::vector<std::pair<int, int>> heldSlots() const
    {
        std::vector<std::pair<int, int>> held;
        for (auto& track : owned)
            for (auto& instance : track)
                if (instance->h.processor.getHeldSlotIndex() >= 0)
                    held.emplace_back (instance->h.processor.getHeldSlotGroup(), instance->h.processor.getHeldSlotIndex());
        return held;
    }

    std::atomic<int> nonFiniteSamples { 0 };

private:
    static int roleOf (int i) { return i % 2; }
    static int groupOf (int t, int i) { return (t + i / 2 * 2) % 4 + 1; }

    void playTrack (int t)
    {
        std::mt19937 random ((unsigned) t + 1);
        const auto kick = kv3test::kickTrain (55.0, 48000.0, 48000, 12000, 0.8f);
        const auto bass = kv3test::whiteNoise (48000, (unsigned) t + 7, 0.3f);
        juce::AudioBuffer<float> buffer (4, 2 * preparedBlock);
        juce::MidiBuffer midi;
        std::map<int, juce::MemoryBlock> savedStates;

        for (int block = 0; block < blocksPerInstance; ++block)
            for (int i = 0; i < instancesPerThread; ++i)
            {
                hostChores (t, i, block, random, savedStates);
                auto& processor = owned[t][i]->h.processor;
                const int n = std::uniform_int_distribution<int> (0, 2 * preparedBlock) (random);
                fill (buffer, n, roleOf (i) == 0 ? kick : bass, kick, block * preparedBlock);
                processor.processBlock (buffer, midi);
                countNonFinite (buffer, n);
            }
    }

    /** What a host does between two blocks of one instance, on that instance's thread. */
    void hostChores (int t, int i, int block, std::mt19937& random, std::map<int, juce::MemoryBlock>& savedStates)
    {
        auto& processor = owned[t][i]->h.processor;
        if (block % 173 == 50)
            processor.prepareToPlay (rates[random() % 3], preparedBlock);
        // the instances the automation thread leaves alone also see their state saved, restored and replaced
        if (i != instancesPerThread - 1)
            return;
        if (block % 97 == 0)
            savedStates[i] = stateOf (processor);
        if (block % 211 == 105 && savedStates.count (i) != 0)
            processor.setStateInformation (savedStates[i].getData(), (int) savedStates[i].getSize());
        if (block % 301 == 150)
            owned[t][i] = std::make_unique<Instance> (roleOf (i), groupOf (t, i));
    }

    static juce::MemoryBlock stateOf (KV3AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    static void fill (juce::AudioBuffer<float>& buffer, int n, const std::vector<float>& main,
                      const std::vector<float>& key, int position)
    {
        buffer.setSize (4, n, false, false, true);
        for (int ch = 0; ch < 4; ++ch)
            for (int s = 0; s < n; ++s)
                buffer.setSample (ch, s, (ch < 2 ? main : key)[(size_t) ((position + s) % 48000)]);
    }

    void countNonFinite (const juce::AudioBuffer<float>& buffer, int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                if (! std::isfinite (buffer.getSample (ch, s)))
                    ++nonFiniteSamples;
    }

    /** Automation, state saves and editor flags, from the message thread's side, on the instances
        that are never replaced. */
    void automate()
    {
        static const char* const ids[] = { "gravity", "pivot", "slope", "gain", "volume", "hpf_freq", "hpf_on",
                                           "dyn_on", "dyn_thresh", "sc_ratio", "sc_focus", "autogain", "tp_safe",
                                           "tp_ceiling", "learn", "group" };
        std::mt19937 random (99);
        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
        while (! done)
        {
            auto& processor = owned[random() % threads][random() % (instancesPerThread - 1)]->h.processor;
            auto* parameter = processor.getParameterTree().getParameter (ids[random() % std::size (ids)]);
            parameter->setValueNotifyingHost (anywhere (random));
            processor.setEditorOpen (random() % 2 == 0);
            if (random() % 16 == 0)
                stateOf (processor);
            std::this_thread::yield();
        }
    }

    std::array<std::array<std::unique_ptr<Instance>, instancesPerThread>, threads> owned;
    std::atomic<bool> done { false };
};

TEST (Soak, SixteenInstancesOnFourThreadsStayFiniteAndKeepTheGroupBusConsistent)
{
    auto shared = kv3::acquireSharedData();
    {
        Session session;
        session.run();
        EXPECT_EQ (session.nonFiniteSamples.load(), 0);

        const auto held = session.heldSlots();
        const std::set<std::pair<int, int>> distinct (held.begin(), held.end());
        EXPECT_EQ (distinct.size(), held.size()) << "a slot held by two instances";
        for (int g = 0; g < kv3::numGroups; ++g)
            for (int s = 0; s < kv3::slotsPerGroup; ++s)
                EXPECT_EQ (shared->groups[(size_t) g].slots[(size_t) s].active.load(), distinct.count ({ g, s }) == 1)
                    << "group " << g + 1 << " slot " << s;
    }
    for (auto& group : shared->groups)
        for (auto& slot : group.slots)
            EXPECT_FALSE (slot.active.load()) << "every slot is free once its instances are gone";
    shared.reset();

    EXPECT_EQ (kv3::acquireSharedData().use_count(), 1) << "the last holder gone, the next instance starts afresh";
}
} // namespace
