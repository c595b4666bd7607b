#pragma once

#include "editor/BandReadout.h"
#include "editor/DisplayPanel.h"
#include "editor/EditorRules.h"
#include "editor/FrameClock.h"
#include "editor/KeyScale.h"
#include "editor/KeyStatusLine.h"
#include "editor/Meters.h"
#include "editor/PresetBar.h"
#include "editor/ResponseCurve.h"
#include "editor/WindowSize.h"
#include "editor/widgets/KV3Buttons.h"
#include "editor/widgets/KV3Slider.h"
#include "link/LearnAnalyser.h"
#include "look/KV3FeedbackDialog.h"
#include "look/PremiumLookAndFeel.h"
#include "look/WindowLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class KV3AudioProcessor;

/** The plug-in window: a 982 x 520 face with knobs and switches over a painted artwork, the spectrum
    display and the meters, scaled as a whole to the window's size (75 to 200 %, chosen from the size
    menu or by dragging the lower-right corner; a host's display scale comes on top). Everything on
    the face is laid out in its 982 x 520 design units; one transform on the face maps them to the
    screen, and every painter draws at the resulting pixel size.

    A tick about every 16 ms, at the display's refresh (a timer when there is none), applies finished
    learn passes, greys out what does not apply, and repaints only what changed: the display, the
    meters, the learn face and the track text. It reads the engine only through what the processor
    publishes. */
class KV3AudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KV3AudioProcessorEditor (KV3AudioProcessor& audioProcessor);
    ~KV3AudioProcessorEditor() override;

    static constexpr int windowWidth = kv3::windowSize::designWidth, windowHeight = kv3::windowSize::designHeight;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A click on the face, in design units. */
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    /** Sizes the window to a scale of its design size (kept within 0.75 .. 2). */
    void setWindowScale (float scale);
    float getWindowScale() const noexcept { return windowScale; }

    /** The component every control lives on, laid out in design units and scaled to the window. */
    juce::Component& getFace() noexcept { return face; }
    /** The pixel size of the cached background, as last painted. */
    juce::Rectangle<int> getBackgroundPixelBounds() const noexcept { return backgroundImage.getBounds(); }

    /** One tick: take a finished learn pass, update enablement, repaint what changed. */
    void tick();
    /** Whether the ticks come at the display's refreshes just now (otherwise the timer's). */
    bool ticksFollowTheDisplay() const;
    /** What the last tick marked for repainting, in design units. */
    const juce::RectangleList<int>& getAreaMarkedByTick() const noexcept { return areaMarkedByTick; }

    /** Opens the feedback dialog over the window (a second click while it is open does nothing). */
    void showFeedbackDialog();

    const kv3::MeterState& getMeterState() const noexcept { return meterState; }
    /** The header's one-line message (a preset that could not be loaded, a name refused), if any. */
    const juce::String& getPresetMessage() const noexcept { return presetBar.getMessage(); }
    const kv3::KeyScale& getKeyScale() const noexcept { return keyScale; }
    const kv3::BandReadout& getBandReadout() const noexcept { return bandReadout; }
    const kv3::KeyStatusLine& getKeyStatusLine() const noexcept { return keyStatusLine; }

private:
    /** The scaled face: forwards its painting and clicks to the editor. */
    class Face : public juce::Component
    {
    public:
        explicit Face (KV3AudioProcessorEditor& e) : editor (e) {}
        void paint (juce::Graphics& g) override { editor.paintFace (g); }
        void paintOverChildren (juce::Graphics& g) override { editor.paintOverFace (g); }
        void mouseDown (const juce::MouseEvent& e) override { editor.mouseDown (e); }
        void mouseMove (const juce::MouseEvent& e) override { editor.hoverFace (e); }
        void mouseExit (const juce::MouseEvent&) override { editor.leaveFace(); }

    private:
        KV3AudioProcessorEditor& editor;
    };

    void timerCallback() override;
    void displayRefreshed();
    void layOutFace();
    void setUpWindowSize();
    void paintFace (juce::Graphics&);
    void paintOverFace (juce::Graphics&);
    void repaintFace (juce::Rectangle<int> area);
    void refreshDisplay();
    void refreshMeters();
    void refreshTexts();
    void keepDefaultScale();
    juce::String learnFaceText() const;
    juce::String trackText() const;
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
    void refreshBackground (float pixelScale);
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
    void repaintChangedInsight();
    void hoverFace (const juce::MouseEvent&);
    void leaveFace();

    KV3AudioProcessor& owner;
    juce::AudioProcessorValueTreeState& parameters;

    // The look-and-feel outlives every control that draws with it, and the face every control on it.
    // The window's look goes first: the editor's own gives it its text face.
    juce::SharedResourcePointer<kv3::WindowLook> windowLook;
    PremiumLookAndFeel lookAndFeel;
    Face face { *this };
    juce::ComponentBoundsConstrainer sizeLimits;
    float windowScale = 1.0f;
    bool applyingScale = false, defaultScalePending = false;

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
    KV3SizeButton sizeButton;
    juce::TooltipWindow tooltipWindow { &face, 700 };
    juce::OwnedArray<KnobLabel> knobLabels;
    std::unique_ptr<KV3FeedbackDialog> feedbackDialog;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;

    juce::Image backgroundImage;
    juce::RectangleList<int> areaMarkedByTick;
    bool backgroundDirty = true;
    kv3::DisplayPanel displayPanel;
    kv3::ResponseCurve responseCurve;
    kv3::MeterState meterState, paintedMeters;
    std::vector<float> inputSpectrumCopy, outputSpectrumCopy;
    kv3::KeyScale keyScale;
    kv3::BandReadout bandReadout;
    kv3::KeyStatusLine keyStatusLine;
    /** What the key scale, the band readout and the key line showed when last painted. */
    struct PaintedInsight
    {
        float keyLevelDb = 0.0f, keyPeakDb = 0.0f, thresholdDb = 0.0f, alpha = -1.0f;
        int band = -1;
        juce::String readout, status;
    } paintedInsight;
    juce::String paintedLearnFace, paintedTrackText;
    kv3::FrameClock frameClock;
    juce::VBlankAttachment displayRefreshes { this, [this] { displayRefreshed(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3AudioProcessorEditor)
};
