#include "wizard/HostPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if ! JUCE_WINDOWS

namespace
{
class DesktopHostPlatform final : public HostPlatform
{
public:
    // Linux gives each thread a nice value of its own, and JUCE sets none:
    // the app runs at the priority it was started with, as it always has.
    void lowerProcessPriority() override {}

    // The X screen saver, and with it the display's power saving, through
    // JUCE. Suspending the system itself is the desktop session's business
    // (a logind inhibitor over D-Bus), which the app does not reach.
    void keepAwake (bool awake) override { juce::Desktop::setScreenSaverEnabled (! awake); }
};
} // namespace

std::unique_ptr<HostPlatform> createHostPlatform()
{
    return std::make_unique<DesktopHostPlatform>();
}

#endif
