#pragma once

#include <juce_graphics/juce_graphics.h>

/** The product's typeface, Inter, compiled into the module: every text of the editor and its dialogs
    is drawn with one of these two faces, never with a font of the system. Each call returns a new
    Font that shares the one typeface object created on first use. Safe to call from any thread. */
juce::Font getRegularFont (float height);
juce::Font getBoldFont (float height);
