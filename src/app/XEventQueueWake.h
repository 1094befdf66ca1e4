#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes sure JUCE hears of every X event the window gets, even on a quiet
    desktop.

    JUCE reads X events when the connection's socket becomes readable. Xlib,
    though, reads the socket itself whenever it waits for a reply, and keeps
    what it finds in a queue of its own; the socket is then empty, and those
    events wait until the next one arrives. On a quiet desktop that may be
    never: a close request that came in while the panel asked the server
    something was left unanswered until the mouse moved.

    Ten times a second this looks whether Xlib holds such events and, when it
    does, sends the window an event that means nothing, whose arrival has
    JUCE read the whole queue. Elsewhere than on Linux it does nothing.
    Message thread only. */
class XEventQueueWake final : private juce::Timer
{
public:
    explicit XEventQueueWake (juce::Component& windowToWake);
    ~XEventQueueWake() override;

private:
    void timerCallback() override;

    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEventQueueWake)
};
