#pragma once

#include <juce_core/juce_core.h>

namespace kv3render
{
/** A one-line progress bar on standard error, drawn only when that is a terminal. */
class ProgressBar
{
public:
    ProgressBar (juce::String label, bool enabled);
    ~ProgressBar();

    void update (double fraction);

private:
    juce::String label;
    bool enabled;
    int shownPercent = -1;
};

bool standardErrorIsTerminal();
} // namespace kv3render
