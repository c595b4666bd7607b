#pragma once

#include "editor/BandReadout.h"
#include "editor/DisplayPanel.h"
#include "editor/EditorRules.h"
#include "editor/KeyScale.h"
#include "editor/KeyStatusLine.h"
#include "editor/Meters.h"
#include "editor/PresetBar.h"
#include "editor/ResponseCurve.h"
#include "editor/widgets/KV3Buttons.h"
#include "editor/widgets/KV3Slider.h"
#include "link/LearnAnalyser.h"
#include "look/KV3FeedbackDialog.h"
#include "look/PremiumLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class KV3AudioProcessor;

/** The plug-in window: a fixed 982 x 520 face with knobs and switches over a painted artwork, the
    spectrum display and the meters. A 16 ms timer applies finished learn passes, greys out what does
    not apply, and repaints. It reads the engine only through what the processor publishes. */
class KV3AudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KV3AudioProcessorEditor (KV3AudioProcessor& audioProcessor);
    ~KV3AudioProcessorEditor() override;

    static constexpr int windowWidth = 982, windowHeight = 520;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** One timer tick: take a finished learn pass, update enablement, repaint. */
    void timerCallback() override;

    /** Opens the feedback dialog over the window (a second click while it is open does nothing). */
    void showFeedbackDialog();

    const kv3::MeterState& getMeterState() const noexcept { return meterState; }
    /** The header's one-line message (a preset that could not be loaded, a name refused), if any. */
    const juce::String& getPresetMessage() const noexcept { return presetBar.getMessage(); }
    const kv3::KeyScale& getKeyScale() const noexcept { return keyScale; }
    const kv3::BandReadout& getBandReadout() const noexcept { return bandReadout; }
    const kv3::KeyStatusLine& getKeyStatusLine() const noexcept { return keyStatusLine; }

private:
    void setUpControls();
    void setUpTrackButton();
    void setUpLearnButton();
    void setUpTooltipsAndLabels();
    void attachParameters();
    void applyLearnResult();
    void updateEnablement();
    void paintLearnFace (juce::Graphics&);
    void drawLearnFace (juce::Graphics&);
    void paintTrackText (juce::Graphics&);
    void refreshBackground();
    kv3::CurveInputs gatherCurveInputs() const;
    kv3::SpectrumView copySpectrum (const kv3::LearnAnalyser::Spectrum& source, std::vector<float>& copy) const;
    float rawValue (const char* parameterId, float fallback) const;
    void setParameterNotifyingHost (const char* parameterId, float plainValue);
    void closeFeedbackDialog();

    // What the ducking does, heard and seen: the delta switch, the key against the threshold, the
    // band readout under the mouse and the line that names the key.
    void setUpDuckingInsight();
    void placeDuckingInsight();
    void updateDuckingInsight();
    void paintDuckingInsight (juce::Graphics&);

    KV3AudioProcessor& owner;
    juce::AudioProcessorValueTreeState& parameters;

    // The look-and-feel outlives every control that draws with it.
    PremiumLookAndFeel lookAndFeel;

    KV3RoundButton learnButton { 11.0f };
    KV3Slider gravityKnob, pivotKnob, slopeKnob, gainKnob, volumeKnob, subCutKnob;
    KV3Toggle hpfToggle;
    KV3Toggle sideChainToggle;
    KV3Slider thresholdKnob, ratioKnob;
    KV3Toggle autoGainToggle;
    KV3TrackButton trackButton;
    KV3HelpButton helpButton;
    PresetBar presetBar;
    KV3Toggle deltaToggle;
    juce::TooltipWindow tooltipWindow { this, 700 };
    juce::OwnedArray<KnobLabel> knobLabels;
    std::unique_ptr<KV3FeedbackDialog> feedbackDialog;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;

    juce::Image backgroundImage;
    bool backgroundDirty = true;
    kv3::DisplayPanel displayPanel;
    kv3::ResponseCurve responseCurve;
    kv3::MeterState meterState;
    std::vector<float> inputSpectrumCopy, outputSpectrumCopy;
    kv3::KeyScale keyScale;
    kv3::BandReadout bandReadout;
    kv3::KeyStatusLine keyStatusLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3AudioProcessorEditor)
};
