/*
 * Makes itself the module's default look-and-feel while it lives, so windows painted through the
 * default render into a CopyingRenderer.
 */
#include "look/WindowLook.h"

#include "look/CopyingRenderer.h"

namespace kv3
{
WindowLook::WindowLook()
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

WindowLook::~WindowLook()
{
    // Resets the default only if nothing has replaced it since, leaving any other installed
    // default in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

std::unique_ptr<juce::LowLevelGraphicsContext> WindowLook::createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                                  const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<CopyingRenderer> (imageToRenderOn, origin, initialClip);
}
} // namespace kv3
