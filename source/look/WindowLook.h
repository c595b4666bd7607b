#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kv3
{
/** The module's default look-and-feel while a plug-in window is open: the framework's own, except that
    it paints windows through a CopyingRenderer. A plug-in's window belongs to a component of the
    framework's wrapper, which takes the default look-and-feel, so this is the one that makes the
    renderer for the window's pixels.

    Held through a juce::SharedResourcePointer by each editor, made before the editor's own look-and-feel,
    which gives the default its text face: the first editor installs it, and the framework's own default
    returns once the last one goes. */
class WindowLook final : public juce::LookAndFeel_V4
{
public:
    WindowLook();
    ~WindowLook() override;

    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;
};
} // namespace kv3
