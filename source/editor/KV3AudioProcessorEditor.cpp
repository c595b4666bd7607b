/*
 * Builds the plugin window: a face in fixed design units holds the knobs, toggles, track selector,
 * learn button, preset bar, meters, spectrum display and ducking insight, bound to the processor's
 * parameter tree through attachments. A frame tick is driven by display refreshes through a
 * FrameClock, or by the timer when refreshes stop. Each tick applies a finished learn pass, sets
 * each control's enablement from the role and switches, and polls the processor's feeds. It marks
 * for repaint only the areas whose drawn content changed, keeping the last painted state for
 * comparison. paintFace draws a cached background rendered at the physical pixel scale, then the
 * live display and meters, and paintOverFace draws texts and the insight above them. The window
 * scale is kept on the processor and, after a corner drag or a menu pick, saved as the user's
 * default.
 */
#include "editor/KV3AudioProcessorEditor.h"

#include "editor/Artwork.h"
#include "editor/PixelImage.h"
#include "frame/KV3AudioProcessor.h"
#include "look/Fonts.h"

namespace ids = kv3::ids;

namespace
{
// Pairs a control with its rectangle in design units, so layOutFace can place every control from
// one table.
struct ControlBounds
{
    juce::Component& control;
    juce::Rectangle<int> bounds;
};

// A disabled control also stops taking mouse input; the alpha only dims it.
void setLook (juce::Component& c, kv3::ControlLook look)
{
    c.setEnabled (look.enabled);
    c.setAlpha (look.alpha);
}
} // namespace

// The order of steps matters: controls are added and named before attachParameters binds them, and
// layOutFace places them before setUpWindowSize, whose setWindowScale calls resized.
KV3AudioProcessorEditor::KV3AudioProcessorEditor (KV3AudioProcessor& audioProcessor)
    : juce::AudioProcessorEditor (audioProcessor), owner (audioProcessor), parameters (audioProcessor.getParameterTree()),
      presetBar (face, audioProcessor.getPresetSession())
{
    for (auto* toggle : { &hpfToggle, &sideChainToggle, &autoGainToggle })
        toggle->setClickingTogglesState (true);
    trackButton.setWantsKeyboardFocus (false);
    helpButton.setWantsKeyboardFocus (false);
    helpButton.setTooltip ("Send feedback to FERX AUDIO");

    setOpaque (true); // the artwork covers every pixel
    setLookAndFeel (&lookAndFeel);
    // The face always keeps its design size; resized scales it with a transform instead of
    // resizing it.
    face.setBounds (0, 0, windowWidth, windowHeight);
    face.setOpaque (true);
    addAndMakeVisible (face);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, juce::Colour (0xFFFFFFFFu));
    setWantsKeyboardFocus (false);

    setUpControls();
    setUpTrackButton();
    setUpLearnButton();
    setUpTooltipsAndLabels();
    helpButton.onClick = [this] { showFeedbackDialog(); };
    face.addAndMakeVisible (helpButton);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &subCutKnob, &hpfToggle, &sideChainToggle,
                                                                         &autoGainToggle, &learnButton, &trackButton })
        c->setWantsKeyboardFocus (false);
    // Made after the controls exist, so each attachment can give its control the parameter's
    // current value.
    attachParameters();
    setUpDuckingInsight();

    layOutFace();
    setUpWindowSize();
    updateEnablement();
    // The timer runs at the frame period until displayRefreshed moves it to the watchdog interval.
    startTimer (kv3::FrameClock::periodMs); // until the display's refreshes come
}

KV3AudioProcessorEditor::~KV3AudioProcessorEditor()
{
    // Detaches the look and feel before the members are destroyed, so no component is left
    // pointing at it.
    setLookAndFeel (nullptr);
    stopTimer();
    owner.getPresetSession().closeOpenStep(); // a drag cut short by closing the window is still one step
    // Tells the processor that no window is open any more.
    owner.setEditorOpen (false);
}

// Runs each time the window gets a new parent, so the key listener follows whichever top-level
// component now holds it.
void KV3AudioProcessorEditor::parentHierarchyChanged()
{
    // undo and redo keys reach the window whether or not one of its controls has the focus
    presetBar.listenForKeysOn (getTopLevelComponent());
}

//==============================================================================
void KV3AudioProcessorEditor::setUpControls()
{
    setupKnob (face, parameters, gravityKnob, ids::gravity, " %");
    setupKnob (face, parameters, pivotKnob, ids::pivot, " Hz");
    setupKnob (face, parameters, gainKnob, ids::gain, " dB");
    setupKnob (face, parameters, volumeKnob, ids::volume, " dB");
    setupKnob (face, parameters, slopeKnob, ids::slope);
    setupKnob (face, parameters, subCutKnob, ids::hpfFreq, " Hz");
    face.addAndMakeVisible (hpfToggle);
    setupKnob (face, parameters, thresholdKnob, ids::dynThresh, " dB");
    setupKnob (face, parameters, ratioKnob, ids::scRatio, ":1");
    face.addAndMakeVisible (sideChainToggle);
    face.addAndMakeVisible (autoGainToggle);

    // Names a toggle by its parameter ID and sets the caption and font height it uses.
    const auto label = [] (KV3Toggle& toggle, const char* name, const char* text, float height)
    {
        toggle.setName (name);
        toggle.label = text;
        toggle.fontHeight = height;
    };
    label (sideChainToggle, ids::dynOn, "SIDE CHAIN", 14.0f);
    label (autoGainToggle, ids::autogain, "AUTO GAIN", 13.0f);
    label (hpfToggle, ids::hpfOn, "HPF", 13.0f);
    face.addAndMakeVisible (trackButton);
}

void KV3AudioProcessorEditor::setUpTrackButton()
{
    trackButton.setName ("track");
    // A missing role or group parameter falls back to 1, so the ID is then 1 + 2 - 1 = 2 (Bass in
    // group 1).
    trackButton.getSelectedId = [this]
    {
        return kv3::selectorIdOf ({ juce::roundToInt (rawValue (ids::role, 1.0f)), juce::roundToInt (rawValue (ids::group, 1.0f)) });
    };
    // ID 5 gives a = 4, so role 0 and group 3 (Kick in group 3); both parameter changes form one
    // undo step.
    trackButton.onSelect = [this] (int id)
    {
        const auto choice = kv3::choiceOfSelectorId (id);
        auto& session = owner.getPresetSession();
        session.beginStep();
        setParameterNotifyingHost (ids::group, (float) choice.group);
        setParameterNotifyingHost (ids::role, (float) choice.role);
        session.endStep();
    };
}

void KV3AudioProcessorEditor::setUpLearnButton()
{
    learnButton.setName (ids::learn);
    // No text and transparent colours: paintLearnFace draws the button's face over the face
    // component.
    learnButton.setButtonText ({});
    learnButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000u));
    learnButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000u));
    face.addAndMakeVisible (learnButton);
    // Its toggle state is the learn parameter, through its attachment; tick turns it off again
    // when a result arrives.
    learnButton.setClickingTogglesState (true);
    learnButton.setTooltip ("Analyze the bass and auto-configure");
}

void KV3AudioProcessorEditor::setUpTooltipsAndLabels()
{
    trackButton.setTooltip ("Kick / Bass role");
    sideChainToggle.setTooltip ("Side chain");
    autoGainToggle.setTooltip ("Auto gain");

    // Each label is tied to its knob and kept in knobLabels, which layOutFace places under the
    // knobs and updateEnablement dims.
    addKnobLabel (face, knobLabels, pivotKnob, 469, "Center frequency (Pivot)");
    addKnobLabel (face, knobLabels, slopeKnob, 469, "Shelf slope");
    addKnobLabel (face, knobLabels, gravityKnob, 468, "EQ tilt / low-end weight");
    addKnobLabel (face, knobLabels, gainKnob, 190, "Input gain");
    addKnobLabel (face, knobLabels, volumeKnob, 327, "Output level");
    addKnobLabel (face, knobLabels, thresholdKnob, 462, "Ducking threshold");
    addKnobLabel (face, knobLabels, ratioKnob, 463, "Ducking ratio");
    hpfToggle.setTooltip ("High pass filter");
}

void KV3AudioProcessorEditor::attachParameters()
{
    // A control whose ID the tree lacks is left unbound instead of attached to nothing.
    const auto slider = [this] (const char* id, juce::Slider& knob)
    {
        if (parameters.getParameter (id) != nullptr)
            sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, id, knob));
    };
    const auto button = [this] (const char* id, juce::Button& b)
    {
        if (parameters.getParameter (id) != nullptr)
            buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, id, b));
    };
    // The attachments live as long as the editor and keep each control and its parameter in step
    // both ways.
    button (ids::learn, learnButton);
    slider (ids::gravity, gravityKnob);
    slider (ids::pivot, pivotKnob);
    slider (ids::gain, gainKnob);
    button (ids::autogain, autoGainToggle);
    slider (ids::volume, volumeKnob);
    slider (ids::slope, slopeKnob);
    slider (ids::hpfFreq, subCutKnob);
    button (ids::hpfOn, hpfToggle);
    button (ids::dynOn, sideChainToggle);
    slider (ids::dynThresh, thresholdKnob);
    slider (ids::scRatio, ratioKnob);
}

// Reads the plain value from the parameter's atomic with relaxed ordering; the fallback covers an
// ID the tree lacks.
float KV3AudioProcessorEditor::rawValue (const char* parameterId, float fallback) const
{
    const auto* value = parameters.getRawParameterValue (parameterId);
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// setValueNotifyingHost takes a normalised value, so the plain value is converted to 0..1 first;
// an unknown ID is ignored.
void KV3AudioProcessorEditor::setParameterNotifyingHost (const char* parameterId, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

//==============================================================================
/** Every control at its place on the face, in design units (the face's transform scales them). */
void KV3AudioProcessorEditor::layOutFace()
{
    const ControlBounds layout[] = {
        { learnButton, { 88, 344, 111, 40 } },     { gravityKnob, { 266, 353, 100, 100 } },
        { pivotKnob, { 66, 398, 64, 64 } },        { slopeKnob, { 158, 398, 64, 64 } },
        { gainKnob, { 744, 122, 64, 64 } },        { volumeKnob, { 744, 258, 64, 64 } },
        { subCutKnob, { 744, 364, 64, 64 } },      { hpfToggle, { 750, 431, 52, 28 } },
        { sideChainToggle, { 510, 340, 96, 31 } }, { thresholdKnob, { 471, 394, 64, 64 } },
        { ratioKnob, { 581, 394, 64, 64 } },       { autoGainToggle, { 732, 201, 88, 29 } },
        { trackButton, { 854, 22, 104, 34 } },     { helpButton, { 152, 27, 16, 16 } },
        { sizeButton, { 880, 497, 58, 18 } },
    };
    // Bounds are in design units; the face's transform maps them to the window.
    for (const auto& item : layout)
        item.control.setBounds (item.bounds);
    placeDuckingInsight();
    // Labels are placed after the knobs because they follow their knob's bounds.
    for (auto* label : knobLabels)
        label->placeUnderKnob();
    presetBar.layOut();
}

/** The window's size: from the instance's state, else the user's default; limits and aspect for the
    corner and the host; the size menu. */
void KV3AudioProcessorEditor::setUpWindowSize()
{
    sizeButton.getScale = [this] { return windowScale; };
    // A menu pick sets both the instance's size and the user's default at once, so a default still
    // pending from a drag is dropped.
    sizeButton.onChoose = [this] (int percent)
    {
        setWindowScale ((float) percent / 100.0f);
        kv3::windowSize::saveDefaultScale (windowScale);
        defaultScalePending = false;
    };
    face.addAndMakeVisible (sizeButton);

    // Limits in pixels come from the smallest and largest allowed scales, and the fixed aspect
    // keeps a corner drag proportional.
    const auto smallest = kv3::windowSize::boundsAt (kv3::windowSize::minScale);
    const auto largest = kv3::windowSize::boundsAt (kv3::windowSize::maxScale);
    sizeLimits.setSizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    sizeLimits.setFixedAspectRatio ((double) windowWidth / (double) windowHeight);
    setConstrainer (&sizeLimits);
    setResizable (true, true);

    // a saved size; else 100 % for a loaded state saved without one; else the user's default
    const float saved = owner.getWindowScale();
    // A saved scale of zero or below counts as none.
    setWindowScale (saved > 0.0f ? saved : owner.hasLoadedState() ? 1.0f : kv3::windowSize::loadDefaultScale());
}

void KV3AudioProcessorEditor::setWindowScale (float scale)
{
    // The scale is sanitised before it is stored, so the processor and the size menu always see an
    // allowed value.
    windowScale = kv3::windowSize::sanitised (scale);
    owner.setWindowScale (windowScale);
    // applyingScale tells resized that this size change is the editor's own and not a drag.
    const juce::ScopedValueSetter<bool> own (applyingScale, true);
    const auto size = kv3::windowSize::boundsAt (windowScale);
    setSize (size.getWidth(), size.getHeight());
    resized(); // also when the size stays: the face follows the scale
    sizeButton.repaint();
}

void KV3AudioProcessorEditor::resized()
{
    // The feedback dialog, when open, always covers the whole face.
    if (feedbackDialog != nullptr)
        feedbackDialog->setBounds (face.getLocalBounds());
    // A window with no width or height yet has nothing to scale.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // one transform maps the whole face to the window; the width sets it, the aspect is kept
    face.setTransform (juce::AffineTransform::scale (kv3::windowSize::scaleOfWidth (getWidth())));
    // A width that differs from the current scale's width means the user or the host sized the
    // window.
    if (! applyingScale && getWidth() != kv3::windowSize::boundsAt (windowScale).getWidth())
    {
        // dragged by the corner or sized by the host: that size is the instance's and the new default
        windowScale = kv3::windowSize::sanitised (kv3::windowSize::scaleOfWidth (getWidth()));
        owner.setWindowScale (windowScale);
        // Saved as the default only later, by keepDefaultScale, once no mouse button is down.
        defaultScalePending = true;
        sizeButton.repaint();
    }
}

void KV3AudioProcessorEditor::keepDefaultScale()
{
    // written once the drag has ended, not at every step of it
    if (! defaultScalePending || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    // Cleared first, so the default is written once per drag.
    defaultScalePending = false;
    kv3::windowSize::saveDefaultScale (windowScale);
}

namespace
{
/** Starts a self-owning client for one report. Its outcome goes to the dialog that sent it; closing
    that dialog stops the send, so a dialog opened later never shows it. */
void sendFeedback (const juce::String& category, const juce::String& message,
                   juce::Component::SafePointer<KV3FeedbackDialog> sender)
{
    // The result callback holds only a SafePointer, so a result that comes after the dialog is
    // gone is dropped.
    auto* client = new kv3::FeedbackClient (kv3::FeedbackClient::makePayload (category, message),
                                            [sender] (const kv3::FeedbackClient::Result& result)
                                            {
                                                if (auto* dialog = sender.getComponent())
                                                    dialog->showOutcome (result);
                                            });
    // The cancel handler keeps only the client's ID and cancels through the static call, not
    // through the client pointer.
    if (auto* dialog = sender.getComponent())
        dialog->onCancelSend = [ticket = client->getId()] { kv3::FeedbackClient::cancel (ticket); };
    client->startThread();
}
} // namespace

void KV3AudioProcessorEditor::showFeedbackDialog()
{
    // At most one dialog is open; a second request while one shows does nothing.
    if (feedbackDialog != nullptr)
        return;

    feedbackDialog = std::make_unique<KV3FeedbackDialog>();
    feedbackDialog->onClose = [this] { closeFeedbackDialog(); };
    // The send handler captures a SafePointer to this dialog rather than the editor, so
    // sendFeedback can tell whether the dialog still exists.
    feedbackDialog->onSend = [sender = juce::Component::SafePointer<KV3FeedbackDialog> (feedbackDialog.get())] (
                                 const juce::String& category, const juce::String& message) { sendFeedback (category, message, sender); };
    face.addAndMakeVisible (*feedbackDialog);
    feedbackDialog->setBounds (face.getLocalBounds());
}

void KV3AudioProcessorEditor::closeFeedbackDialog()
{
    // Called from inside the dialog's own click handling: the dialog goes last, and nothing after it.
    auto closing = std::move (feedbackDialog);
    // The moved pointer destroys the dialog when this function returns, after the repaint has been
    // queued.
    face.repaint();
}

void KV3AudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // A click on the clip reset area clears the clip marks and repaints the meters at once,
    // without waiting for a tick.
    if (kv3::meters::isClipResetArea (e.getPosition()))
    {
        meterState.clearClips();
        // Synced so that the next refreshMeters sees nothing changed.
        paintedMeters = meterState;
        face.repaint (kv3::meters::area());
    }
}

//==============================================================================
void KV3AudioProcessorEditor::repaintFace (juce::Rectangle<int> area)
{
    face.repaint (area);
    // areaMarkedByTick collects every area asked for during the current tick.
    areaMarkedByTick.add (area);
}

void KV3AudioProcessorEditor::displayRefreshed()
{
    // Not every refresh yields a frame; FrameClock decides from the time since the last one.
    if (frameClock.refreshArrived (juce::Time::getMillisecondCounterHiRes()))
        tick();
    // Refreshes now pace the frames, so the timer drops to the slower watchdog interval.
    if (getTimerInterval() != kv3::FrameClock::watchdogMs)
        startTimer (kv3::FrameClock::watchdogMs);
}

bool KV3AudioProcessorEditor::ticksFollowTheDisplay() const
{
    return frameClock.refreshesPace (juce::Time::getMillisecondCounterHiRes());
}

void KV3AudioProcessorEditor::timerCallback()
{
    // While refreshes keep arriving the timer only watches; once none has come for
    // refreshTimeoutMs it ticks itself and returns to the frame period.
    if (ticksFollowTheDisplay())
        return;
    tick();
    if (getTimerInterval() != kv3::FrameClock::periodMs)
        startTimer (kv3::FrameClock::periodMs);
}

void KV3AudioProcessorEditor::tick()
{
    // Cleared first, so it holds only this tick's areas.
    areaMarkedByTick.clear();
    if (owner.takeLearnResult())
    {
        // The result is taken on every instance but applied only when the role is not Kick (0); a
        // missing role counts as Bass.
        if (juce::roundToInt (rawValue (ids::role, 1.0f)) != 0)
        {
            // the settings a learn pass suggests are one step of the history
            auto& session = owner.getPresetSession();
            session.beginStep();
            applyLearnResult();
            session.endStep();
        }
        // The button goes off in both cases, and its attachment turns the learn parameter off with
        // it.
        learnButton.setToggleState (false, juce::sendNotificationSync);
    }
    updateEnablement();
    presetBar.refresh();
    updateDuckingInsight();
    refreshDisplay();
    refreshMeters();
    refreshTexts();
    // Called each tick, so a drag's default is saved on the first tick after the mouse is
    // released.
    keepDefaultScale();
}

void KV3AudioProcessorEditor::applyLearnResult()
{
    // Each value is set through its control with synchronous notification, so the attachments
    // write the parameters inside the open undo step.
    const auto settings = owner.computeLearnSettings();
    pivotKnob.setValue (settings.pivotHz, juce::sendNotificationSync);
    gravityKnob.setValue (settings.learnTilt, juce::sendNotificationSync);
    slopeKnob.setValue (1.0, juce::sendNotificationSync);
    autoGainToggle.setToggleState (true, juce::sendNotificationSync);
    subCutKnob.setValue (30.0, juce::sendNotificationSync);
    hpfToggle.setToggleState (true, juce::sendNotificationSync);
    gainKnob.setValue (owner.computeAutoGainDb(), juce::sendNotificationSync); // sees the values just set

    // The ducking settings are only set when the analysis had a kick to compare against.
    if (settings.hasKickReference)
    {
        sideChainToggle.setToggleState (true, juce::sendNotificationSync);
        thresholdKnob.setValue (settings.learnThresholdDb, juce::sendNotificationSync);
        ratioKnob.setValue (settings.learnRatio, juce::sendNotificationSync);
    }
}

void KV3AudioProcessorEditor::updateEnablement()
{
    using kv3::Control;
    // Bass only when role rounds to 1; the other switches are read from the toggles, which their
    // attachments keep in step.
    const kv3::ControlSwitches switches { juce::roundToInt (rawValue (ids::role, 1.0f)) == 1, autoGainToggle.getToggleState(),
                                          sideChainToggle.getToggleState(), hpfToggle.getToggleState() };
    const std::pair<juce::Component*, Control> controls[] = {
        { &learnButton, Control::learn },         { &gravityKnob, Control::gravity },
        { &pivotKnob, Control::pivot },           { &slopeKnob, Control::slope },
        { &volumeKnob, Control::volume },         { &sideChainToggle, Control::sideChain },
        { &autoGainToggle, Control::autoGain },   { &hpfToggle, Control::hpf },
        { &gainKnob, Control::gain },             { &thresholdKnob, Control::threshold },
        { &ratioKnob, Control::ratio },           { &subCutKnob, Control::subCut },
    };
    for (const auto& [component, control] : controls)
        setLook (*component, kv3::lookOf (control, switches));
    // Labels are only dimmed, never disabled: knobLabel follows the role alone, so alpha is 1.0 on
    // Bass and 0.3 on Kick.
    for (auto* label : knobLabels)
        label->setAlpha (kv3::lookOf (Control::knobLabel, switches).alpha);
}

//==============================================================================
void KV3AudioProcessorEditor::refreshBackground (float pixelScale)
{
    // Design bounds at scale 1 times the physical pixel scale: at a scale of 2.0 the image is
    // twice the design width and height.
    const auto pixels = kv3::windowSize::boundsAt (1.0f).toFloat() * pixelScale;
    const int width = juce::roundToInt (pixels.getWidth()), height = juce::roundToInt (pixels.getHeight());
    // The image is re-rendered only when it is marked dirty or the pixel size has changed.
    if (! backgroundDirty && backgroundImage.getWidth() == width && backgroundImage.getHeight() == height)
        return;
    // drawn at the pixel size it is shown at: the artwork and the display's grid, shading and scan lines
    backgroundImage = kv3::artwork::render (width, height);
    {
        juce::Graphics g (backgroundImage);
        // Maps design units onto the image, so the backdrop lines up with the artwork at any pixel
        // size.
        g.addTransform (juce::AffineTransform::scale ((float) width / windowWidth, (float) height / windowHeight));
        kv3::DisplayPanel::paintBackdrop (g);
    }
    // the artwork is opaque: an RGB copy is blitted without blending
    backgroundImage = backgroundImage.convertedToFormat (juce::Image::RGB);
    backgroundDirty = false;
}

kv3::SpectrumView KV3AudioProcessorEditor::copySpectrum (const kv3::LearnAnalyser::Spectrum& source, std::vector<float>& copy) const
{
    // Each atomic bin is read into a vector the editor owns; the returned view points into that
    // vector and stays valid until the next copy.
    copy.resize (source.size());
    for (size_t k = 0; k < source.size(); ++k)
        copy[k] = source[k].get();
    return { copy.data(), (int) copy.size() };
}

kv3::CurveInputs KV3AudioProcessorEditor::gatherCurveInputs() const
{
    const auto& feed = owner.getDisplayFeed();
    kv3::CurveInputs in;
    in.sampleRate = owner.getSampleRate();
    // With the side chain on, the curve shows the tilt the processor applies right now instead of
    // the gravity knob's setting.
    in.gravity = rawValue (ids::dynOn, 0.0f) > 0.5f ? feed.tiltNowDb.get() : rawValue (ids::gravity, 0.0f);
    in.pivot = rawValue (ids::pivot, 100.0f);
    in.slope = rawValue (ids::slope, 0.707f);
    in.hpfOn = rawValue (ids::hpfOn, 0.0f) > 0.5f;
    in.hpfFreq = rawValue (ids::hpfFreq, 30.0f);
    in.scFocus = rawValue (ids::scFocus, 1.2f);
    for (size_t m = 0; m < in.bandFreqHz.size(); ++m)
    {
        in.bandFreqHz[m] = feed.bandFreqHz[m].get();
        in.bandDuckDb[m] = feed.bandDuckDb[m].get();
    }
    return in;
}

void KV3AudioProcessorEditor::refreshDisplay()
{
    const auto& analyser = owner.getLearnAnalyser();
    const auto input = copySpectrum (analyser.inputSpectrum(), inputSpectrumCopy);
    const auto output = copySpectrum (analyser.referenceSpectrum(), outputSpectrumCopy);
    const auto curveInputs = gatherCurveInputs();
    responseCurve.update (curveInputs);
    // Only when the panel reports a change are its changed rectangles marked, not the whole
    // display.
    if (displayPanel.update (curveInputs.sampleRate, input, output, responseCurve))
        for (const auto changed : displayPanel.changedArea())
            repaintFace (changed);
}

void KV3AudioProcessorEditor::refreshMeters()
{
    const auto& feed = owner.getDisplayFeed();
    const bool bass = juce::roundToInt (rawValue (ids::role, 1.0f)) == 1;
    meterState.update ({ feed.outputPeak.get(), feed.keyPeak.get(), feed.duckDepthDb.get(), bass });
    // Nothing is marked when the new state would draw the same as the painted one.
    if (meterState.drawsLike (paintedMeters))
        return;
    for (const auto r : kv3::meters::changedArea (paintedMeters, meterState, bass))
        repaintFace (r);
    // Updated only after changedArea has compared the old and new states.
    paintedMeters = meterState;
}

void KV3AudioProcessorEditor::refreshTexts()
{
    if (const auto text = learnFaceText(); text != paintedLearnFace)
    {
        paintedLearnFace = text;
        // Expanded by 2 to match the area paintLearnFace draws in, since the learning pill reaches
        // one unit past the button.
        repaintFace (learnButton.getBounds().expanded (2));
    }
    if (const auto text = trackText(); text != paintedTrackText)
    {
        paintedTrackText = text;
        repaintFace (trackButton.getBounds());
        repaintFace (kv3::meters::area()); // the meters take the role's colour
    }
}

void KV3AudioProcessorEditor::paint (juce::Graphics& g)
{
    // only the sliver of a pixel the scaled face may leave at the window's lower and right edges
    const auto covered = face.getBoundsInParent().getIntersection (getLocalBounds());
    // The excluded rectangle stops one pixel short on the right and bottom, so a last row and
    // column the scaled face may leave uncovered are still filled.
    g.excludeClipRegion ({ covered.getX(), covered.getY(), covered.getWidth() - 1, covered.getHeight() - 1 });
    if (! g.isClipEmpty())
        g.fillAll (juce::Colour (0xFF161719u));
}

void KV3AudioProcessorEditor::paintFace (juce::Graphics& g)
{
    // The background is rendered at the device's pixel density, so a high-density screen gets a
    // sharp image.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    refreshBackground (pixelScale);
    const auto displayArea = kv3::DisplayPanel::area().getSmallestIntegerContainer();
    {
        // not under the display, whose layer is opaque
        juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion (displayArea);
        kv3::placePixelImage (g, backgroundImage, {}, pixelScale);
    }

    if (g.clipRegionIntersects (displayArea))
        displayPanel.paintLive (g, &backgroundImage);
    // The meters draw from paintedMeters, the state refreshMeters last marked, so what is painted
    // matches what was marked.
    if (g.clipRegionIntersects (kv3::meters::area()))
    {
        // a clip of a few rectangles: the meters' rounded bars are cut by each of them
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (kv3::meters::area());
        kv3::meters::paint (g, paintedMeters, juce::roundToInt (rawValue (ids::role, 1.0f)) == 1);
    }
}

void KV3AudioProcessorEditor::paintOverFace (juce::Graphics& g)
{
    // Nothing is drawn over the face while the feedback dialog covers it.
    if (feedbackDialog != nullptr)
        return;
    // Keeps the overlay from drawing across a visible tooltip.
    if (tooltipWindow.isVisible())
        g.excludeClipRegion (tooltipWindow.getBounds());
    paintLearnFace (g);
    paintTrackText (g);
    presetBar.paintMessage (g);
    paintDuckingInsight (g);
}

void KV3AudioProcessorEditor::paintLearnFace (juce::Graphics& g)
{
    // The button itself paints nothing: its face follows the button's dimming here.
    if (! g.clipRegionIntersects (learnButton.getBounds().expanded (2)))
        return;
    const float alpha = learnButton.getAlpha();
    // At full alpha the face is drawn directly, with no transparency layer.
    if (alpha >= 1.0f)
        return drawLearnFace (g);
    juce::Graphics::ScopedSaveState saved (g);
    // Limits the layer to the button's area so the transparency layer stays small.
    g.reduceClipRegion (learnButton.getBounds().expanded (2));
    g.beginTransparencyLayer (alpha);
    drawLearnFace (g);
    g.endTransparencyLayer();
}

juce::String KV3AudioProcessorEditor::learnFaceText() const
{
    if (! learnButton.getToggleState())
        return "LEARN";
    const auto& analyser = owner.getLearnAnalyser();
    const int total = (int) ((double) analyser.sampleRate() * kv3::LearnAnalyser::passSeconds);
    // With 480000 samples in a pass and 120000 left, progress is 1 - 0.25 = 0.75, shown as
    // "LEARNING 75%"; a total of zero or less shows 100 %.
    const float progress = total <= 0 ? 1.0f : juce::jlimit (0.0f, 1.0f, 1.0f - (float) analyser.remainingSamples() / (float) total);
    return "LEARNING " + juce::String ((int) (progress * 100.0f)) + "%";
}

void KV3AudioProcessorEditor::drawLearnFace (juce::Graphics& g)
{
    const auto area = learnButton.getBounds().toFloat();
    if (! learnButton.getToggleState())
    {
        drawPill (g, area, "LEARN", 14.0f, 13.0f, false);
        return;
    }
    // While learning, the pill grows one unit on each side, which is why its area is expanded by 2
    // when repainted.
    const juce::Rectangle<float> pill (area.getX() - 1.0f, area.getY() - 1.0f, std::max (area.getWidth() + 2.0f, 0.0f),
                                       std::max (area.getHeight() + 2.0f, 0.0f));
    drawPill (g, pill, learnFaceText(), 12.5f, 13.0f, true);
}

juce::String KV3AudioProcessorEditor::trackText() const
{
    // Group 2 with role 0 gives "G2  Kick"; any role other than 1 reads as Kick.
    return "G" + juce::String (juce::roundToInt (rawValue (ids::group, 1.0f))) + "  "
           + (juce::roundToInt (rawValue (ids::role, 1.0f)) == 1 ? "Bass" : "Kick");
}

void KV3AudioProcessorEditor::paintTrackText (juce::Graphics& g)
{
    const juce::Rectangle<int> area (854, 22, 84, 34);
    if (! g.clipRegionIntersects (area))
        return;
    const auto text = trackText();
    g.setColour (juce::Colour (0xFFC9CCD1u));
    g.setFont (getRegularFont (14.0f));
    g.drawText (text, area, juce::Justification::centred, true);
}

//==============================================================================
void KV3AudioProcessorEditor::setUpDuckingInsight()
{
    deltaToggle.setName (ids::delta);
    deltaToggle.label = "DELTA";
    deltaToggle.fontHeight = 12.0f;
    deltaToggle.setClickingTogglesState (true);
    deltaToggle.setWantsKeyboardFocus (false);
    deltaToggle.setTooltip ("Delta: hear only what the ducking removes");
    face.addAndMakeVisible (deltaToggle);
    // Like the other controls, the toggle is attached only when the tree has its parameter.
    if (parameters.getParameter (ids::delta) != nullptr)
        buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, ids::delta, deltaToggle));
}

void KV3AudioProcessorEditor::placeDuckingInsight()
{
    // beside SIDE CHAIN, on its centre line, inside the ducking panel
    deltaToggle.setBounds (616, 343, 60, 25);
}

void KV3AudioProcessorEditor::updateDuckingInsight()
{
    const bool bass = juce::roundToInt (rawValue (ids::role, 1.0f)) == 1;
    // Ducking is shown only on a Bass instance with the side chain switched on.
    const bool ducking = bass && rawValue (ids::dynOn, 0.0f) > 0.5f;
    // Delta follows the role alone, so only the first switch matters here.
    setLook (deltaToggle, kv3::lookOf (kv3::Control::delta, { bass, false, false, false }));

    const auto& feed = owner.getDisplayFeed();
    keyScale.update (feed.keyPeak.get(), rawValue (ids::dynThresh, 0.0f));
    // Copied from the feed's atomics into plain arrays before they are handed to the readout.
    std::array<float, kv3::numBands> centres {}, cuts {};
    for (size_t m = 0; m < centres.size(); ++m)
    {
        centres[m] = feed.bandFreqHz[m].get();
        cuts[m] = feed.bandDuckDb[m].get();
    }
    bandReadout.update (centres, cuts, ducking);
    keyStatusLine.update ({ ducking, feed.keyFromSidechain.get(), feed.groupKickCount.get(),
                            juce::roundToInt (rawValue (ids::group, 1.0f)) });
    // Each tick compares with what was last painted and marks only the areas that changed.
    repaintChangedInsight();
}

void KV3AudioProcessorEditor::repaintChangedInsight()
{
    // The threshold knob's alpha is part of the state, so dimming the knob also repaints the key
    // scale.
    const PaintedInsight now { keyScale.levelDb(), keyScale.peakDb(), keyScale.thresholdDb(), thresholdKnob.getAlpha(),
                               bandReadout.hoveredBand(), bandReadout.text(), keyStatusLine.text() };
    if (now.keyLevelDb != paintedInsight.keyLevelDb || now.keyPeakDb != paintedInsight.keyPeakDb
        || now.thresholdDb != paintedInsight.thresholdDb || now.alpha != paintedInsight.alpha)
        repaintFace (kv3::KeyScale::bounds());
    // The band readout and the key status line are drawn over the display, so a change there
    // repaints the display's area.
    if (now.band != paintedInsight.band || now.readout != paintedInsight.readout || now.status != paintedInsight.status)
        repaintFace (kv3::DisplayPanel::area().getSmallestIntegerContainer());
    paintedInsight = now;
}

void KV3AudioProcessorEditor::paintDuckingInsight (juce::Graphics& g)
{
    {
        // the scale belongs to the threshold knob and dims with it
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (kv3::KeyScale::bounds());
        // The scale follows the threshold knob's alpha; when its clip is empty, no transparency
        // layer is started.
        if (const float alpha = thresholdKnob.getAlpha(); alpha >= 1.0f)
            keyScale.paint (g);
        else if (! g.isClipEmpty())
        {
            g.beginTransparencyLayer (alpha);
            keyScale.paint (g);
            g.endTransparencyLayer();
        }
    }
    keyStatusLine.paint (g);
    bandReadout.paint (g);
}

void KV3AudioProcessorEditor::hoverFace (const juce::MouseEvent& e)
{
    bandReadout.hover (e.position); // in design units: the event is the face's
}

void KV3AudioProcessorEditor::leaveFace()
{
    // Clears the hovered band; repaintChangedInsight picks up the change on the next tick.
    bandReadout.leave();
}
