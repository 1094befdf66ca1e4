// Xlib's declarations come with JUCE's own X11 headers, which it includes
// only when asked before its first inclusion.
#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "app/XEventQueueWake.h"

XEventQueueWake::XEventQueueWake (juce::Component& windowToWake)
    : window (windowToWake)
{
#if JUCE_LINUX
    startTimer (100);
#endif
}

XEventQueueWake::~XEventQueueWake()
{
    stopTimer();
}

void XEventQueueWake::timerCallback()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    if (system == nullptr || peer == nullptr || system->getDisplay() == nullptr)
        return;

    auto* display = system->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A message type of our own, which JUCE passes over.
    static const auto wakeAtom = x11->xInternAtom (display, "PINNAVOX_WAKE", False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = reinterpret_cast<::Window> (peer->getNativeHandle());
    event.xclient.message_type = wakeAtom;
    event.xclient.format = 32;

    x11->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x11->xFlush (display);
#endif
}
