#pragma once

#include "engine/AutoGain.h"
#include "engine/CeilingStage.h"
#include "engine/DeltaListen.h"
#include "engine/DisplayFeed.h"
#include "engine/DuckingStage.h"
#include "engine/LearnedValues.h"
#include "engine/OutputStage.h"
#include "engine/SubCutStage.h"
#include "engine/TiltStage.h"
#include "frame/BypassDelay.h"
#include "frame/LinkLookAhead.h"
#include "frame/ParameterLayout.h"
#include "link/GroupBus.h"
#include "link/KickPublisher.h"
#include "link/KickTimeline.h"
#include "link/LearnAnalyser.h"
#include "link/LearnControl.h"
#include "link/LearnSettings.h"
#include "link/LinkedKey.h"
#include "link/SlotWatch.h"
#include "presets/PresetSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One instance of the plug-in. It orchestrates: each block it reads the parameters once, then runs
    either the Kick path (measure and publish to the group, audio untouched) or the Bass path
    (sub-cut, tilt, ducking, output gain, polarity, ceiling), each stage owning its own state. */
class KV3AudioProcessor : public juce::AudioProcessor
{
public:
    KV3AudioProcessor();
    ~KV3AudioProcessor() override;

    const juce::String getName() const override { return "KV-3"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool supportsDoublePrecisionProcessing() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // The factory presets are the host's programs (names are never empty: hosts' checks reject that).
    int getNumPrograms() override { return presetSession.numPrograms(); }
    int getCurrentProgram() override { return presetSession.currentProgram(); }
    void setCurrentProgram (int index) override { presetSession.selectProgram (index); }
    const juce::String getProgramName (int index) override { return presetSession.programName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canApplyBusesLayout (const BusesLayout& layouts) const override { return isBusesLayoutSupported (layouts); }

    // What the editor and tools read.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const kv3::DisplayFeed& getDisplayFeed() const noexcept { return display; }
    const kv3::LearnAnalyser& getLearnAnalyser() const noexcept { return learnAnalyser; }
    kv3::LearnedValues& getLearnedValues() noexcept { return learned; }
    const kv3::LearnedValues& getLearnedValues() const noexcept { return learned; }
    const kv3::GroupRecord& getGroupRecord() const noexcept;
    int getOversamplingLatency() const noexcept { return ceiling.latencySamples(); }
    /** Samples a Bass instance runs behind its linked Kicks (0 with `link_lookahead` off). */
    int getLinkLookAheadSamples() const noexcept { return lookAhead.length(); }
    int getHeldSlotIndex() const noexcept { return slotHolder.slotIndex(); }
    int getHeldSlotGroup() const noexcept { return slotHolder.groupIndex(); }

    /** Takes the learn-result flag: true once per completed pass. */
    bool takeLearnResult() noexcept;

    /** Auto-gain for the current parameter values and learned data. */
    float computeAutoGainDb() const noexcept;

    /** The control settings the last Bass pass suggests. */
    kv3::LearnSettings computeLearnSettings() const noexcept;

    /** Presets, A/B slots and the undo history: they live as long as the instance, not its window. */
    kv3::presets::PresetSession& getPresetSession() noexcept { return presetSession; }

    void setEditorOpen (bool open) noexcept { editorOpen.store (open, std::memory_order_relaxed); }
    bool isEditorOpen() const noexcept { return editorOpen.load (std::memory_order_relaxed); }

    /** The window's scale of its design size, kept with the state; 0 until a window was opened or a
        state with one loaded. */
    void setWindowScale (float scale) noexcept { windowScale.store (scale, std::memory_order_relaxed); }
    float getWindowScale() const noexcept { return windowScale.load (std::memory_order_relaxed); }
    /** True once a state was loaded: a window then opens at its saved size or at 100 %, never at the
        user's default for new instances. */
    bool hasLoadedState() const noexcept { return stateLoaded.load (std::memory_order_relaxed); }

private:
    static BusesProperties busLayout();

    struct BlockContext
    {
        juce::AudioBuffer<float>& buffer;
        juce::AudioBuffer<float> main;
        int mainChannels;
        int processedChannels;
        int n;
        bool silentInput; // the host flagged the whole buffer as silent
        kv3::BlockParameters params;
        kv3::GroupRecord& group;
    };

    void processChunk (juce::AudioBuffer<float>& buffer, bool silentInput);
    void publishKickSilence (int n);
    void processKick (BlockContext& block);
    void processBass (BlockContext& block);
    void followGroupAndTilt (BlockContext& block);
    void acquireKey (BlockContext& block);
    void copyDryInput (BlockContext& block, bool learning);
    void shapeAndDuck (BlockContext& block);
    void runLearnFeed (BlockContext& block, bool learning, float keyPeak);
    void applyOutputStages (BlockContext& block);
    void publishKeyStatus (const BlockContext& block);
    void keepDuckingInput (BlockContext& block);
    void listenToDelta (BlockContext& block);
    void updateLatency();

    // the linked key on the host's timeline
    std::int64_t readTimelinePosition();
    void followLookAheadSwitch (bool on);
    void publishKickTimeline (BlockContext& block, kv3::KickSlot* slot, const float* input);
    void delayForLookAhead (BlockContext& block);
    kv3::DuckingStage::GroupKey linkedGroupKey (BlockContext& block) noexcept;
    void restorePresetSession (juce::XmlElement& root);
    kv3::DuckingStage::GroupKey groupKey() const noexcept;
    kv3::EqualiserSettings equaliserFrom (const kv3::BlockParameters& p) const noexcept;
    int mainInputChannels() const;

    std::atomic<bool> editorOpen { false };
    std::atomic<float> windowScale { 0.0f };
    std::atomic<bool> stateLoaded { false };
    juce::AudioProcessorValueTreeState parameters;
    kv3::DisplayFeed display;

    double currentSampleRate = 44100.0;
    int preparedBlockSize = 0;
    int hostBlockSize = 0; // the current callback's length, at least the prepared one (audio thread)
    int lastRole = -1;

    kv3::TiltStage tilt;
    kv3::SubCutStage subCut;
    kv3::DuckingStage ducking;
    kv3::OutputStage output;
    kv3::CeilingStage ceiling;
    kv3::BypassDelay bypassDelay;
    kv3::LearnedValues learned;
    kv3::AutoGainCache autoGain;
    juce::AudioBuffer<float> dryBuffer;

    std::shared_ptr<kv3::InterPluginSharedData> sharedData;
    kv3::SlotHolder slotHolder;
    kv3::SlotWatch slotWatch;
    kv3::KickAggregate groupKick; // this instance's fold of its group's kicks (audio thread)
    std::uint32_t trustedSlots = 0; // the slots of that fold (audio thread)
    kv3::DeltaListen deltaListen;
    kv3::KickPublisher kickPublisher;
    kv3::KickTimeline kickTimeline;
    kv3::LinkedKey linkedKey;
    kv3::LinkLookAhead lookAhead;
    std::int64_t chunkPosition = kv3::noTimelinePosition; // the timeline at the chunk's first sample
    kv3::BandMap bandMap;
    kv3::LearnAnalyser learnAnalyser;
    kv3::LearnControl learnControl;

    const kv3::ParameterCache cache;
    kv3::presets::PresetSession presetSession { parameters };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3AudioProcessor)
};
