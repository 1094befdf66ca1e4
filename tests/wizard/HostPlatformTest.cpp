// The operating system's side of a long measurement: the process's priority,
// and a computer and display kept awake. Checked against the platform
// itself: JUCE's screen saver switch on Linux, and under Wine the priority
// class and the thread execution state that Windows keeps.

#include "WizardPanelFixture.h"

#include "wizard/HostPlatform.h"

#if JUCE_WINDOWS
 #include <windows.h>

namespace juce
{
// JUCE's own: what it calls whenever the app is activated (WM_ACTIVATEAPP).
void juce_repeatLastProcessPriority();
} // namespace juce
#endif

TEST (HostPlatform, KeepsTheDisplayAwakeOnlyWhileAsked)
{
    const auto platform = createHostPlatform();

#if JUCE_WINDOWS
    // What the thread asked for last comes back as the previous state.
    const auto askedFor = []
    { return ::SetThreadExecutionState (ES_CONTINUOUS); };

    platform->keepAwake (true);
    EXPECT_EQ (askedFor(), static_cast<EXECUTION_STATE> (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED));
    platform->keepAwake (true);
    platform->keepAwake (false);
    EXPECT_EQ (askedFor(), static_cast<EXECUTION_STATE> (ES_CONTINUOUS));
#else
    platform->keepAwake (true);
    EXPECT_FALSE (juce::Desktop::isScreenSaverEnabled());
    platform->keepAwake (false);
    EXPECT_TRUE (juce::Desktop::isScreenSaverEnabled());
#endif
}

#if JUCE_WINDOWS
// The panel lowers the process to Windows' below-normal class, not to the
// idle class, and it stays there when the app is activated, as JUCE then
// applies again the priority that it set itself.
TEST_F (WizardPanelTest, RunsInTheBelowNormalPriorityClass)
{
    EXPECT_EQ (::GetPriorityClass (::GetCurrentProcess()), static_cast<DWORD> (BELOW_NORMAL_PRIORITY_CLASS));
    juce::juce_repeatLastProcessPriority();
    EXPECT_EQ (::GetPriorityClass (::GetCurrentProcess()), static_cast<DWORD> (BELOW_NORMAL_PRIORITY_CLASS));

    ::SetPriorityClass (::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}
#endif
