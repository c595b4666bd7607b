/*
 * Checks that concurrent instances stay inside their group. Two groups each have two Kicks and one
 * Bass, and a lone Bass sits in group 4. Every instance runs on its own thread while a reader
 * thread polls values the Basses publish. After the threads join, one more block each in a fixed
 * order settles the group aggregates. The test then compares levels and ducking across groups and
 * checks that each group's Kicks hold different slots.
 */
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using kv3test::ProcessorHarness;

// Hosts run tracks on several audio threads at once: Kick and Bass instances of several groups
// process concurrently while the message thread reads what they publish.
TEST (ParallelInstances, KicksAndBassesOnTheirOwnThreadsSeeOnlyTheirGroup)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int blocks = 400;
    // Group 1 kicks play at 0.8 and group 2 at 0.4, so group 1's kick level must come out higher.
    const float kickAmplitude[] = { 0.8f, 0.4f };

    std::vector<std::unique_ptr<ProcessorHarness>> kicks, basses;
    for (int g = 0; g < 2; ++g)
    {
        for (int k = 0; k < 2; ++k)
        {
            auto kick = std::make_unique<ProcessorHarness> (rate, block);
            kick->set ("role", 0.0f);
            kick->set ("group", (float) g + 1.0f);
            // Only the first Kick of each group learns, so learning and plain Kicks share a group.
            kick->set ("learn", k == 0 ? 1.0f : 0.0f);
            kick->prepare();
            kicks.push_back (std::move (kick));
        }
        auto bass = std::make_unique<ProcessorHarness> (rate, block);
        bass->set ("group", (float) g + 1.0f);
        bass->set ("dyn_on", 1.0f);
        bass->set ("dyn_thresh", -30.0f);
        bass->prepare();
        // An open editor keeps the Bass spectra updating, giving the reader live values to race
        // against.
        bass->processor.setEditorOpen (true);
        basses.push_back (std::move (bass));
    }
    // A Bass in group 4 with no Kick, whose level and ducking must stay at zero.
    ProcessorHarness lonely (rate, block);
    lonely.set ("group", 4.0f);
    lonely.prepare();

    std::atomic<bool> running { true };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kicks.size(); ++i)
        threads.emplace_back ([&, i]
        {
            // i / 2 maps kicks 0 and 1 to group 1's amplitude and kicks 2 and 3 to group 2's.
            const auto x = kv3test::sine (60.0, rate, block * blocks, kickAmplitude[i / 2]);
            kicks[i]->run (x);
        });
    for (auto* b : { basses[0].get(), basses[1].get(), &lonely })
        threads.emplace_back ([b] { b->run (kv3test::sine (90.0, 48000.0, block * blocks, 0.3f)); });
    // Adds up every value it reads until the processing threads are done; a torn or uninitialised
    // non-finite read would make the sum non-finite.
    std::thread reader ([&]
    {
        float sink = 0.0f;
        while (running.load())
            for (auto& b : basses)
            {
                const auto& feed = b->processor.getDisplayFeed();
                sink += feed.duckDepthDb.get() + feed.kickLevelHold.get() + b->processor.getLearnAnalyser().inputSpectrum()[5].get();
                sink += b->processor.computeAutoGainDb() + b->processor.computeLearnSettings().pivotHz;
            }
        EXPECT_TRUE (std::isfinite (sink));
    });
    for (auto& t : threads)
        t.join();
    // Cleared only after all processing threads have joined, so the reader overlaps their whole
    // run.
    running = false;
    reader.join();

    // one last block each, in order, so the aggregates reflect the final kick levels
    for (auto& k : kicks)
        k->run (kv3test::sine (60.0, rate, block, kickAmplitude[&k - &kicks[0] < 2 ? 0 : 1]));
    for (auto& b : basses)
        b->run (std::vector<float> (block, 0.0f));
    lonely.run (std::vector<float> (block, 0.0f));

    EXPECT_GT (basses[0]->processor.getGroupRecord().kickLevel.get(), basses[1]->processor.getGroupRecord().kickLevel.get());
    EXPECT_GT (basses[1]->processor.getGroupRecord().kickLevel.get(), 0.1f);
    EXPECT_GT (basses[0]->processor.getDisplayFeed().duckDepthDb.get(), 0.0f);
    EXPECT_EQ (lonely.processor.getGroupRecord().kickLevel.get(), 0.0f);
    EXPECT_EQ (lonely.processor.getDisplayFeed().duckDepthDb.get(), 0.0f);
    for (size_t g = 0; g < 2; ++g)
    {
        // the two kicks of a group race for slots: they hold slots 0 and 1, one each
        const int first = kicks[2 * g]->processor.getHeldSlotIndex();
        const int second = kicks[2 * g + 1]->processor.getHeldSlotIndex();
        EXPECT_EQ (first + second, 1) << g;
        EXPECT_NE (first, second) << g;
        // Group parameter g + 1 maps to record index g.
        EXPECT_EQ (kicks[2 * g]->processor.getHeldSlotGroup(), (int) g);
    }
}
} // namespace
