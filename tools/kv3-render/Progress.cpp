/*
 * Draws a single-line percentage bar on standard error, redrawn in place after a carriage return
 * and only when the whole percent changes.
 */
#include "Progress.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace kv3render
{
bool standardErrorIsTerminal()
{
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return isatty (fileno (stderr)) != 0;
   #endif
}

ProgressBar::ProgressBar (juce::String labelIn, bool enabledIn)
    : label (std::move (labelIn)), enabled (enabledIn)
{
}

// Ends the bar's line only if something was drawn, so that later output starts on a fresh line.
ProgressBar::~ProgressBar()
{
    if (enabled && shownPercent >= 0)
        std::fputs ("\n", stderr);
}

void ProgressBar::update (double fraction)
{
    const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (! enabled || percent == shownPercent)
        return;

    shownPercent = percent;
    constexpr int width = 40;
    // At 37% this fills 14 of the 40 cells.
    const int filled = percent * width / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
    std::fprintf (stderr, "\r%-10s [%s] %3d%%", label.toRawUTF8(), bar.toRawUTF8(), percent);
    std::fflush (stderr);
}
} // namespace kv3render
