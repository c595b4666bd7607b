#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KV3AudioProcessor;

/** The plug-in window. Until the custom editor lands it shows the framework's generic controls;
    it keeps the processor's editor flag so that the spectra stay live while it is open. */
class KV3AudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KV3AudioProcessorEditor (KV3AudioProcessor& audioProcessor);
    ~KV3AudioProcessorEditor() override;

private:
    KV3AudioProcessor& owner;
};
