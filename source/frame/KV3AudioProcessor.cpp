/*
 * Runs one plug-in instance. processBlock reads the parameters once per chunk and sends the chunk
 * down one of two paths. The Kick path measures the input and publishes level, spectrum and
 * timeline data to its group slot without changing the audio. The Bass path folds the group's
 * kicks into a ducking key, then shapes, ducks, gains and limits the main channels in place. A
 * block longer than promised is cut into chunks of the prepared size, each with its own timeline
 * position. Latency follows the role and the look-ahead switch, and a bypassed instance delays its
 * audio by that latency.
 */
#include "frame/KV3AudioProcessor.h"

#include "editor/KV3AudioProcessorEditor.h"
#include "engine/AutoGain.h"
#include "engine/SignalGuard.h"
#include "frame/SavedState.h"

using namespace kv3;

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

/** Every channel the host handed over, main and side chain, loses its NaN and infinite samples before
    anything reads it. A buffer flagged silent holds zeros and is left alone, keeping its flag. */
void guardAgainstNonFinite (juce::AudioBuffer<float>& buffer, bool silentInput)
{
    if (silentInput)
        return;
    const int n = buffer.getNumSamples();
    // Reads each channel first and takes a write pointer only for a channel that actually holds a
    // bad sample.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (kv3::hasNonFinite (buffer.getReadPointer (ch), n))
            kv3::replaceNonFinite (buffer.getWritePointer (ch), n);
}

// The largest absolute sample over the first `channels` channels and n samples, or 0 when channels
// is 0.
float peakOf (const juce::AudioBuffer<float>& buffer, int channels, int n)
{
    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, n));
    return peak;
}
} // namespace

juce::AudioProcessor::BusesProperties KV3AudioProcessor::busLayout()
{
    // The LV2 wrapper declares the ports of a bus that is off by default optional, yet enables every
    // bus and copies from all of their ports, so a host that leaves the side chain unconnected would
    // crash it. For LV2 the side chain is therefore on by default: its ports are required, and a host
    // that has no side chain to give connects silence.
    const bool sideChainOnByDefault = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;
    // The main input must match the output and be mono or stereo (see isBusesLayoutSupported). The
    // side chain starts stereo but may be disabled.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), sideChainOnByDefault);
}

// Members initialise in declaration order, and parameters is declared before cache and
// presetSession, so the tree both of them read already exists.
KV3AudioProcessor::KV3AudioProcessor()
    : AudioProcessor (busLayout()),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      sharedData (acquireSharedData()),
      cache (parameters)
{
}

KV3AudioProcessor::~KV3AudioProcessor()
{
    // The held slot is released while sharedData still lives: the shared_ptr member is destroyed
    // only after this body runs.
    slotHolder.release (*sharedData);
}

//==============================================================================
bool KV3AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    // A mono main bus may still take a stereo side chain, and the reverse: the side chain is
    // checked on its own.
    if (! isMonoOrStereo (out) || layouts.getMainInputChannelSet() != out)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo (sidechain))
            return false;
    }
    return true;
}

int KV3AudioProcessor::mainInputChannels() const
{
    // Returns 0 when the host gives no input bus, which prepares the ceiling for no channels.
    return getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
}

const GroupRecord& KV3AudioProcessor::getGroupRecord() const noexcept
{
    return sharedData->groups[(size_t) cache.groupIndex()];
}

//==============================================================================
void KV3AudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Every stage starts from the current parameter values read here, so a new preparation begins
    // at them instead of ramping from defaults.
    const auto p = cache.read();
    currentSampleRate = sampleRate;
    // A negative size becomes 0, and with 0 processBlock returns right after the non-finite guard.
    preparedBlockSize = std::max (0, samplesPerBlock);

    ducking.prepare (sampleRate, preparedBlockSize);
    for (int m = 0; m < numBands; ++m)
        display.bandFreqHz[(size_t) m] = ducking.bandCentre (m);
    kickPublisher.prepare (sampleRate, preparedBlockSize);
    // Two channels whatever the layout, since the Bass path never processes more than two.
    dryBuffer.setSize (2, preparedBlockSize, false, false, true);

    deltaListen.prepare (sampleRate, preparedBlockSize, p.delta);
    ceiling.prepare (mainInputChannels(), preparedBlockSize);
    kickTimeline.prepare (sampleRate);
    linkedKey.prepare (preparedBlockSize);
    lookAhead.prepare (preparedBlockSize);
    // With linked look-ahead on, a Bass runs one prepared block behind its Kicks: 512-sample
    // blocks mean 512 samples.
    lookAhead.setLength (p.linkLookahead ? preparedBlockSize : 0);
    // room for the longest latency the look-ahead switch can give
    bypassDelay.prepare (sampleRate, preparedBlockSize, ceiling.latencySamples() + preparedBlockSize);
    // Called after the look-ahead length is set, because the reported latency includes it.
    updateLatency();

    tilt.prepare (sampleRate, { p.gravity, p.pivot, p.slope });
    subCut.prepare (sampleRate, preparedBlockSize, p.hpfOn, p.hpfFreq);
    output.prepare (sampleRate, learned.phasePolarity);
    display.kickLevelHold = 0.0f;

    learnAnalyser.setSampleRate ((float) sampleRate);
    learnControl.prepare (sampleRate, sharedData->groups[(size_t) p.group].learnSerial.load());
    bandMap.compute (sampleRate);
    slotWatch.prepare (sampleRate);

    // TiltStage::prepare leaves the shelves flat until the first advance, so the starting gravity
    // is written here at once.
    tilt.updateCoefficients (p.gravity);
}

void KV3AudioProcessor::releaseResources()
{
    // a deactivated Kick must not leave its last level ducking the group's basses
    slotHolder.release (*sharedData);
    // Also drops the spectrum bookkeeping, so a reactivated Kick publishes afresh into whatever
    // slot it then holds.
    kickPublisher.forgetPublishedSlot();
}

void KV3AudioProcessor::updateLatency()
{
    // A Kick passes its audio through and reports 0. A Bass reports the ceiling's latency plus the
    // look-ahead, so a ceiling latency of 24 with a 512-sample look-ahead gives 536.
    const int latency = cache.roleIndex() == (int) Role::kick ? 0 : ceiling.latencySamples() + lookAhead.length();
    // setLatencySamples tells the host only when the value changes
    setLatencySamples (latency);
}

//==============================================================================
void KV3AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Denormals are flushed to zero for the whole callback, so decaying filter tails never drop
    // into slow denormal arithmetic.
    juce::ScopedNoDenormals noDenormals;
    // read before anything takes a write pointer, which clears the flag
    const bool silentInput = buffer.hasBeenCleared();
    // Runs before the preparation check, so even an unprepared instance passes on no NaN or
    // infinity.
    guardAgainstNonFinite (buffer, silentInput);
    if (preparedBlockSize <= 0)
        return;

    const int n = buffer.getNumSamples();
    chunkPosition = readTimelinePosition();
    // a longer callback than promised is cut into chunks, but a Kick refreshes its slot only once
    // per callback: the callback is its time between refreshes
    hostBlockSize = std::max (n, preparedBlockSize);
    // For example, with 512 prepared and 1300 sent, the chunks are 512, 512 and 276 samples, and
    // each starts at the timeline position moved on by the chunks before it.
    if (n <= preparedBlockSize)
    {
        processChunk (buffer, silentInput);
        return;
    }

    // a host that breaks its block-size promise still gets every sample processed
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        // A non-owning view of the host's channel pointers, offset by start, so each chunk is
        // processed straight into the host buffer.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (preparedBlockSize, n - start));
        processChunk (piece, silentInput);
        // Only a real position moves forward; noTimelinePosition stays as it is for every chunk.
        if (chunkPosition != noTimelinePosition)
            chunkPosition += piece.getNumSamples();
    }
}

void KV3AudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, bool silentInput)
{
    // Read once per chunk, so every stage of the chunk sees the same values even while the user
    // moves a control.
    const auto params = cache.read();
    // A role change moves the reported latency between 0 and the Bass latency.
    if (params.role != lastRole)
    {
        lastRole = params.role;
        updateLatency();
    }
    followLookAheadSwitch (params.linkLookahead);

    // With no input bus, main is an empty buffer with no channels, so both paths see mainChannels
    // 0.
    auto main = getBusCount (true) > 0 ? getBusBuffer (buffer, true, 0) : juce::AudioBuffer<float>();
    const int mainChannels = main.getNumChannels();
    // processedChannels caps the work at two: stages that take it touch only the first two main
    // channels.
    BlockContext block { buffer, std::move (main), mainChannels, std::min (mainChannels, 2),
                         buffer.getNumSamples(), silentInput, params, sharedData->groups[(size_t) params.group] };

    if (params.role == (int) Role::kick)
        processKick (block);
    else
        processBass (block);
}

void KV3AudioProcessor::processKick (BlockContext& block)
{
    // May be null. In that case the level is measured but written to no slot.
    auto* slot = slotHolder.update (*sharedData, block.params.group);
    // Only the first main channel is measured: a stereo Kick is judged by its first channel.
    const float* input = block.mainChannels > 0 ? block.main.getReadPointer (0) : nullptr;
    const float kickPeak = input != nullptr ? kickPublisher.measure (input, block.n, learned.detectHz) : 0.0f;
    if (slot != nullptr)
    {
        slot->level = kickPeak;
        // The duration is the whole callback's, not the chunk's: 1024 samples at 48 kHz gives
        // about 0.0213 s between refreshes.
        if (block.n > 0)
            slot->markRefreshed ((float) (hostBlockSize / currentSampleRate));
    }

    if (learnControl.kickBlock (block.group, block.params.learn, input, block.n, learnAnalyser, learned))
        display.learnResultReady.exchange (true, std::memory_order_release);

    publishKickTimeline (block, slot, input);

    if (input == nullptr || slot == nullptr)
        kickPublisher.forgetPublishedSlot();
    else
        kickPublisher.publishSpectrumIfChanged (*slot, learnAnalyser, bandMap);

    // The Kick path leaves the audio as it is, so this is the input's peak; a Kick has no key,
    // hence 0.
    display.outputPeak = peakOf (block.main, block.mainChannels, block.n);
    display.keyPeak = 0.0f;
}

DuckingStage::GroupKey KV3AudioProcessor::groupKey() const noexcept
{
    DuckingStage::GroupKey key;
    key.level = groupKick.level;
    // Each ducking band reads the group's kick spectrum at the bin the ducking stage assigns to
    // that band.
    for (int m = 0; m < numBands; ++m)
        key.bandPeaks[(size_t) m] = groupKick.bands[(size_t) ducking.bandBin (m)];
    return key;
}

void KV3AudioProcessor::processBass (BlockContext& block)
{
    // The order matters. The group fold and the look-ahead delay come before the key is built, and
    // the dry copy is taken before sub-cut and tilt change the audio.
    followGroupAndTilt (block);
    delayForLookAhead (block);
    acquireKey (block);
    publishKeyStatus (block);
    const bool learning = learnControl.bassEdge (block.params.learn, block.group, learnAnalyser);
    copyDryInput (block, learning);
    shapeAndDuck (block);

    const float keyPeak = ducking.keyPeak();
    runLearnFeed (block, learning, keyPeak);
    display.keyPeak = keyPeak;

    listenToDelta (block);
    applyOutputStages (block);
    display.outputPeak = peakOf (block.main, block.processedChannels, block.n);
}

void KV3AudioProcessor::followGroupAndTilt (BlockContext& block)
{
    const auto& p = block.params;
    // A Bass holds no slot: on a switch from Kick to Bass, the first Bass chunk gives up the slot
    // and its published spectrum.
    slotHolder.release (*sharedData);
    kickPublisher.forgetPublishedSlot();
    // trustedSlots is a bit mask over the group's slots, and only those slots enter the fold and
    // the kick count.
    trustedSlots = slotWatch.update (block.group, p.group, block.n);
    aggregateGroup (block.group, trustedSlots, groupKick);
    // A peak hold that decays with a one-second time constant. After 512 samples at 48 kHz it
    // keeps exp(−512/48000) ≈ 0.989 of itself, unless the group level is higher.
    display.kickLevelHold = std::max (groupKick.level,
                                      display.kickLevelHold.get() * (float) std::exp (-block.n / currentSampleRate));

    tilt.advance (block.n, { p.gravity, p.pivot, p.slope });
    // Rewritten every chunk, so a frequency change takes effect on the next chunk without a new
    // preparation.
    subCut.updateCoefficients (p.hpfFreq);
    display.tiltNowDb = tilt.tiltNowDb();
}

void KV3AudioProcessor::acquireKey (BlockContext& block)
{
    // A second input bus is the side chain. Without it, ducking gets null pointers and 0 channels
    // (the empty buffer's count) alongside the group key.
    const bool hasSidechain = getBusCount (true) > 1;
    auto sidechain = hasSidechain ? getBusBuffer (block.buffer, true, 1) : juce::AudioBuffer<float>();
    ducking.acquireKey (hasSidechain ? sidechain.getArrayOfReadPointers() : nullptr, sidechain.getNumChannels(), block.n,
                        linkedGroupKey (block), block.params.dynOn, block.params.scFocus);
}

void KV3AudioProcessor::copyDryInput (BlockContext& block, bool learning)
{
    for (int ch = 0; ch < block.processedChannels; ++ch)
    {
        // A host-flagged silent buffer holds zeros, so clearing the dry copy gives the same result
        // without reading it.
        if (block.silentInput)
            dryBuffer.clear (ch, 0, block.n);
        else
            dryBuffer.copyFrom (ch, 0, block.main, ch, 0, block.n);
    }

    // the polarity is judged on the input before anything has touched it
    if (learning && block.mainChannels > 0)
        learnControl.accumulateCorrelation (block.main.getReadPointer (0), ducking.keyFiltered(), block.n);
}

void KV3AudioProcessor::shapeAndDuck (BlockContext& block)
{
    const auto& p = block.params;
    // both channels at once: the filters run the channels side by side
    auto* const* channels = block.main.getArrayOfWritePointers();
    // Sub-cut runs before tilt, both in place. The ducker's input is kept after both, so delta
    // listening starts from the shaped signal.
    subCut.process (channels, block.processedChannels, block.n, p.hpfOn);
    tilt.process (channels, block.processedChannels, block.n);
    keepDuckingInput (block);

    // Activity is judged on the dry, unshaped first channel, and the flag is off when dynamics are
    // off or there is no main input.
    ducking.updateBassActivity (dryBuffer.getReadPointer (0), block.n, p.dynOn && block.mainChannels > 0);
    ducking.process (block.main.getArrayOfWritePointers(), block.processedChannels, block.n, p.scRatio, p.dynThresh);
    display.duckDepthDb = ducking.depthDb();
    for (int m = 0; m < numBands; ++m)
        display.bandDuckDb[(size_t) m] = ducking.bandDepthDb (m);
}

void KV3AudioProcessor::publishKeyStatus (const BlockContext& block)
{
    int kicks = 0;
    for (int s = 0; s < kv3::slotsPerGroup; ++s)
        if ((trustedSlots >> s & 1u) != 0 && block.group.slots[(size_t) s].active.load (std::memory_order_relaxed))
            ++kicks;
    display.groupKickCount = kicks;
    display.keyFromSidechain = ducking.usingExternalKey();
}

void KV3AudioProcessor::keepDuckingInput (BlockContext& block)
{
    // The input is kept only on blocks where beginBlock returns true for the current delta
    // setting.
    if (deltaListen.beginBlock (block.params.delta))
        deltaListen.keepInput (block.main.getArrayOfReadPointers(), block.processedChannels, block.n);
}

void KV3AudioProcessor::listenToDelta (BlockContext& block)
{
    // after the learn feed, which must measure the ducked output whatever the user listens to
    deltaListen.apply (block.main.getArrayOfWritePointers(), block.processedChannels, block.n, ducking.cutBegin(), ducking.cutEnd());
}

void KV3AudioProcessor::runLearnFeed (BlockContext& block, bool learning, float keyPeak)
{
    // The analyser is fed only while learning or while the editor is open; otherwise this cost is
    // skipped.
    if (block.mainChannels < 1 || ! (learning || isEditorOpen()))
        return;

    learnAnalyser.feed (dryBuffer.getReadPointer (0), block.main.getReadPointer (0), block.n, learning, keyPeak);
    // A pass completes on the learning block where the remaining count reaches 0. Display-only
    // feeding and earlier blocks return here.
    if (! learning || learnAnalyser.remainingSamples() > 0)
        return;

    const auto& power = learnAnalyser.powerSpectrumSum();
    // The learned auto-gain data and polarity are both taken from this one completed pass before
    // the result flag is raised.
    captureAutoGainData (learned, { learnAnalyser.meanSquareSum(), learnAnalyser.loudBlocks(), learnAnalyser.keyPeakMax(),
                                    power.data(), (int) power.size(), learnAnalyser.sampleRate() });
    learned.phasePolarity = learnControl.learnedPolarity();
    // The release pairs with the acquire in takeLearnResult, so a reader that takes the flag also
    // sees the learned values written above.
    display.learnResultReady.exchange (true, std::memory_order_release);
}

EqualiserSettings KV3AudioProcessor::equaliserFrom (const BlockParameters& p) const noexcept
{
    return { p.gravity, p.pivot, p.slope, p.hpfOn, p.hpfFreq };
}

void KV3AudioProcessor::applyOutputStages (BlockContext& block)
{
    const auto& p = block.params;
    // With auto-gain on, the learned correction takes the place of the manual gain. Volume −2 dB
    // plus an auto-gain of +4.5 dB gives +2.5 dB; with it off, gain and volume simply add.
    const float gainDb = p.autogain ? p.volume + autoGain.get (learned, currentSampleRate, equaliserFrom (p))
                                    : p.gain + p.volume;
    output.beginBlock (gainDb);
    const float polarity = learned.phasePolarity;
    for (int ch = 0; ch < block.processedChannels; ++ch)
    {
        auto* samples = block.main.getWritePointer (ch);
        // A buffer still flagged silent holds zeros, so the gain is skipped, and polarity leaves
        // zeros unchanged.
        if (! block.silentInput)
            output.applyGain (samples, block.n);
        output.applyPolarity (samples, block.n, polarity);
    }
    output.endBlock();

    // The ceiling runs last, on the fully gained and polarised signal, and only when there is a
    // channel to process.
    if (block.processedChannels > 0)
        ceiling.process (block.main, block.processedChannels, block.n, p.tpSafe, p.tpCeiling);
}

void KV3AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    guardAgainstNonFinite (buffer, buffer.hasBeenCleared());
    // Kept for a bypassed Kick too, since publishKickSilence stamps its slot with this callback's
    // duration.
    hostBlockSize = std::max (buffer.getNumSamples(), preparedBlockSize);
    chunkPosition = readTimelinePosition();
    if (cache.roleIndex() == (int) Role::kick)
        publishKickSilence (buffer.getNumSamples());

    const int mainChannels = mainInputChannels();
    // Channels past the main bus, such as the side chain, are cleared so none of their audio
    // reaches the output.
    for (int ch = mainChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
    // Delayed by the latency last reported to the host. For a Kick that is 0, and BypassDelay then
    // leaves the audio untouched.
    bypassDelay.process (buffer, std::min (mainChannels, buffer.getNumChannels()), getLatencySamples());
}

void KV3AudioProcessor::publishKickSilence (int n)
{
    // a bypassed Kick goes on holding its slot but publishes no kick, so the group's basses recover
    if (auto* slot = slotHolder.update (*sharedData, cache.groupIndex()))
    {
        slot->publishSilence();
        slot->markRefreshed ((float) (hostBlockSize / currentSampleRate));
        // silence on the timeline too, so that a Bass reading it does not duck under what the Kick
        // published before
        kickTimeline.process (slot, chunkPosition, nullptr, nullptr, n);
    }
    kickPublisher.forgetPublishedSlot();
}

//==============================================================================
std::int64_t KV3AudioProcessor::readTimelinePosition()
{
    // only a running transport places the audio on a timeline that both tracks share
    auto* head = getPlayHead();
    if (head == nullptr)
        return noTimelinePosition;
    const auto position = head->getPosition();
    // A missing play head, a missing position, a stopped transport or a missing sample time each
    // gives noTimelinePosition.
    if (! position.hasValue() || ! position->getIsPlaying())
        return noTimelinePosition;
    const auto samples = position->getTimeInSamples();
    return samples.hasValue() ? *samples : noTimelinePosition;
}

void KV3AudioProcessor::followLookAheadSwitch (bool on)
{
    // the look-ahead changes only with the switch or a new preparation, never by itself while playing
    const int wanted = on ? preparedBlockSize : 0;
    // The length is set and the latency re-reported only when the wanted value differs from the
    // current one.
    if (wanted == lookAhead.length())
        return;
    lookAhead.setLength (wanted);
    updateLatency();
}

void KV3AudioProcessor::publishKickTimeline (BlockContext& block, KickSlot* slot, const float* input)
{
    // The low-passed signal is passed only when there is input. With no slot, the timeline
    // receives a null slot.
    kickTimeline.process (slot, chunkPosition, input, input != nullptr ? kickPublisher.lowpassed() : nullptr, block.n);
}

void KV3AudioProcessor::delayForLookAhead (BlockContext& block)
{
    // Every channel of the chunk goes through the look-ahead, side chain included, along with the
    // chunk's timeline position and the group level.
    lookAhead.process (block.buffer, block.buffer.getNumChannels(), block.n, chunkPosition, groupKick.level);
    // what comes out is earlier audio, which the host's silence flag does not describe
    if (lookAhead.length() > 0)
        block.silentInput = false;
}

DuckingStage::GroupKey KV3AudioProcessor::linkedGroupKey (BlockContext& block) noexcept
{
    auto key = groupKey();
    // A successful timeline read replaces the folded group key's envelope and sub-block peaks with
    // the linked key's.
    if (linkedKey.read (block.group, trustedSlots, lookAhead.positions(), block.n))
    {
        key.envelope = linkedKey.envelope();
        key.subBlockPeaks = linkedKey.subBlockPeaks();
    }
    else if (lookAhead.length() > 0)
    {
        // no timeline: the level that came in with the audio, as without look-ahead
        key.envelope = lookAhead.levels();
    }
    return key;
}

//==============================================================================
bool KV3AudioProcessor::takeLearnResult() noexcept
{
    // Clears the flag as it reads it, so each completed pass is reported once.
    return display.learnResultReady.exchange (false, std::memory_order_acquire);
}

float KV3AudioProcessor::computeAutoGainDb() const noexcept
{
    // Reads the parameters afresh from the cache, so it follows the controls as they stand now.
    return kv3::computeAutoGainDb (learned, currentSampleRate, equaliserFrom (cache.read()));
}

LearnSettings KV3AudioProcessor::computeLearnSettings() const noexcept
{
    return kv3::computeLearnSettings (learnAnalyser, getGroupRecord(), display.kickLevelHold);
}

//==============================================================================
void KV3AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The learned values, preset session and window scale travel as extra XML inside the parameter
    // state.
    auto state = parameters.copyState();
    auto xml = state.createXml();
    savedState::writeLearnedValues (*xml, learned);
    presetSession.writeState (*xml);
    savedState::writeWindowScale (*xml, getWindowScale());
    copyXmlToBinary (*xml, destData);
}

void KV3AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not a readable container is ignored and leaves the current state as it is.
    if (! savedState::isReadableContainer (data, sizeInBytes))
        return;
    auto xml = getXmlFromBinary (data, sizeInBytes);
    // Only XML whose root tag matches the parameter tree's type is accepted.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // Duplicates are removed before the learned values and window scale are read from the XML.
    savedState::removeDuplicateAttributes (*xml);
    savedState::readLearnedValues (*xml, learned);
    setWindowScale (savedState::readWindowScale (*xml));
    // Set before the parameters are replaced, so an editor opened from here on sees a loaded
    // state.
    stateLoaded = true;
    // Non-finite values are removed before the XML becomes the parameter tree.
    savedState::removeNonFiniteParameterValues (*xml);
    restorePresetSession (*xml);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    // Runs after replaceState, on the values the tree now holds.
    savedState::settleParameterValues (parameters);
}

void KV3AudioProcessor::restorePresetSession (juce::XmlElement& root)
{
    // the session is the processor's, not the parameter tree's: it never goes into the tree
    presetSession.readState (root);
    // The session element is removed after it is read, so replaceState gets only the parameter
    // data.
    root.deleteAllChildElementsWithTagName (kv3::presets::PresetSession::stateTag);
}

//==============================================================================
juce::AudioProcessorEditor* KV3AudioProcessor::createEditor()
{
    // From here on runLearnFeed feeds the analyser on every Bass block, not only while learning.
    setEditorOpen (true);
    return new KV3AudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KV3AudioProcessor();
}
