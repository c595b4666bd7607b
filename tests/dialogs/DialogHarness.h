#pragma once

// Drives the feedback dialog the way a user does: clicks land on whatever component lies under the
// point (found by the framework's hit test), keys go to the component that would have the focus.

#include "look/KV3FeedbackDialog.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kv3dialogs
{
/** Runs the message loop of this (the message) thread until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Handles every message posted before this call (the queue is first in, first out). */
void flushMessages();

/** Presses and releases the left button at a point of root, delivered to the component under it. */
void clickAt (juce::Component& root, juce::Point<int> point);
/** The same at the centre of a component (which must be showing inside root). */
void clickOn (juce::Component& root, juce::Component& target);

/** Types text into a component key by key (Return for line breaks). */
void type (juce::Component& target, const juce::String& text);

/** The first component under parent (at any depth) of type T with the given name, or none. */
template <typename T>
T* findOrNull (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child); match != nullptr && child->getName() == name)
            return match;
        if (auto* deeper = findOrNull<T> (*child, name))
            return deeper;
    }
    return nullptr;
}

/** The same, for a component that must be there. */
template <typename T>
T& find (juce::Component& parent, const juce::String& name)
{
    if (auto* found = findOrNull<T> (parent, name))
        return *found;
    throw std::runtime_error (("no component " + name).toStdString());
}

/** The controls of one feedback dialog, found by name. */
struct DialogControls
{
    explicit DialogControls (KV3FeedbackDialog& d)
        : dialog (d), category (find<juce::ComboBox> (d, "category")), message (find<juce::TextEditor> (d, "message")),
          homepage (find<juce::TextButton> (d, "homepage")), chat (find<juce::TextButton> (d, "chat")),
          send (find<juce::TextButton> (d, "send")), close (find<juce::TextButton> (d, "close")),
          status (find<juce::Label> (d, "status")), categoryLabel (find<juce::Label> (d, "categoryLabel"))
    {
    }

    juce::String statusText() const { return status.getText(); }
    juce::Colour statusColour() const { return status.findColour (juce::Label::textColourId); }

    KV3FeedbackDialog& dialog;
    juce::ComboBox& category;
    juce::TextEditor& message;
    juce::TextButton &homepage, &chat, &send, &close;
    juce::Label &status, &categoryLabel;
};

/** A loopback HTTP server for one request that answers only when released, then waits until the client
    closes the connection. The client closes it only after posting its outcome, so once closed() holds,
    flushMessages() has delivered that outcome. A client that gives up before the release closes it too. */
class HeldServer
{
public:
    explicit HeldServer (std::string replyBody);
    ~HeldServer();

    int port() const { return listeningPort; }
    bool requestArrived() const { return arrived.load(); }
    bool closed() const { return clientClosed.load(); }
    void release();

private:
    std::string reply;
    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> arrived { false }, clientClosed { false };
    std::mutex mutex;
    std::condition_variable released;
    bool isReleased = false;
    std::thread thread;

    void serveOne();
    /** True when released; false when the client closed the connection first. */
    bool waitForReleaseWhileConnected (int connection);
};
} // namespace kv3dialogs
