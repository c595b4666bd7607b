#include "WidgetSheet.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Paints every widget of the plug-in window in each state into one PNG (no display needed).
// Usage: kv3-widget-sheet [output.png]
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto outputPath = argc > 1 ? juce::String (argv[1]) : juce::String ("widget-sheet.png");
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);

    const auto sheet = kv3sheet::paintWidgetSheet();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "kv3-widget-sheet: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    std::cout << output.getFullPathName() << "\n";
    return 0;
}
