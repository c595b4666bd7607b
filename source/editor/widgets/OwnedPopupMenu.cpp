#include "OwnedPopupMenu.h"

OwnedPopupMenu::~OwnedPopupMenu()
{
    // the framework closes menus only all together; one of ours being open means it is the one showing
    if (std::exchange (*open, false))
        juce::PopupMenu::dismissAllActiveMenus();
}

void OwnedPopupMenu::show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                           std::function<void (int)> onResult)
{
    *open = true;
    menu.showMenuAsync (options, [weakOpen = std::weak_ptr<bool> (open), onResult = std::move (onResult)] (int result)
                        {
                            const auto stillOwned = weakOpen.lock();
                            if (stillOwned == nullptr || ! std::exchange (*stillOwned, false))
                                return; // closed because its control went
                            if (onResult != nullptr)
                                onResult (result);
                        });
}
