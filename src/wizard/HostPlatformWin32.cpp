#include "wizard/HostPlatform.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS

 #include <windows.h>

namespace
{
class Win32HostPlatform final : public HostPlatform
{
public:
    void lowerProcessPriority() override
    {
        // Below normal, not JUCE's LowPriority, which is Windows' idle class:
        // threads of that class run only when the computer has nothing else
        // to do, and a virus scan or a browser then starves the recording's
        // writer, the tracker poll and the head view. JUCE also sets its
        // priority again each time the app is activated; set here, without
        // JUCE, it has none to set again.
        ::SetPriorityClass (::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
    }

    void keepAwake (bool awake) override
    {
        // Continuous: the request holds until the next call from this
        // thread, which takes it back. (JUCE's screen saver switch instead
        // moves the mouse every ten seconds, and only while the app is in
        // front, and keeps the system itself from nothing.)
        ::SetThreadExecutionState (awake ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
    }
};
} // namespace

std::unique_ptr<HostPlatform> createHostPlatform()
{
    return std::make_unique<Win32HostPlatform>();
}

#endif
