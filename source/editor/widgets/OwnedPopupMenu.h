#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Shows a control's pop-up menu and closes it when the control goes. The framework's menu window lives
    on the desktop and outlives the window that opened it: a host closing the plug-in's window with a
    menu open would leave the menu floating. */
class OwnedPopupMenu
{
public:
    OwnedPopupMenu() = default;
    ~OwnedPopupMenu();
    OwnedPopupMenu (const OwnedPopupMenu&) = delete;
    OwnedPopupMenu& operator= (const OwnedPopupMenu&) = delete;

    void show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult);

private:
    std::shared_ptr<bool> open = std::make_shared<bool> (false);
};
