#include "editor/KV3AudioProcessorEditor.h"

#include "frame/KV3AudioProcessor.h"

KV3AudioProcessorEditor::KV3AudioProcessorEditor (KV3AudioProcessor& audioProcessor)
    : juce::GenericAudioProcessorEditor (audioProcessor), owner (audioProcessor)
{
}

KV3AudioProcessorEditor::~KV3AudioProcessorEditor()
{
    owner.setEditorOpen (false);
}
