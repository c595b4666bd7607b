#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3sheet
{
/** Every widget of the plug-in window in each of its states, with captions, on one image: knobs of
    both size classes, the pills on and off, the learn face, the help button at rest, under the mouse
    and pressed, the typed-entry and drag bubbles, the menus, a tooltip, and the header's arrows, A/B and
    copy pills, preset name field and message line. Needs no display. */
juce::Image paintWidgetSheet();

constexpr int sheetWidth = 760;
constexpr int sheetHeight = 828;
} // namespace kv3sheet
