#pragma once

#include <juce_core/juce_core.h>

/** The user's Documents folder, where every result file of the wizard is
    written and looked for: the recordings, their head-orientation logs and
    quality reports, and the archives. Tests point it elsewhere by running
    with a HOME (or, under Wine, a profile) of their own. Any thread. */
[[nodiscard]] juce::File documentsFolder();
