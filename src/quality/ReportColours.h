#pragma once

#include <juce_core/juce_core.h>

/*  The colours of every report the wizard shows the user, whichever step
    wrote it: a report is read at a glance by its colour before its words.
*/

/** Something went wrong or falls short, and the text says what to do. */
constexpr juce::uint32 kProblemTextColour = 0xffffa500;

/** A check whose every figure is within its limit. */
constexpr juce::uint32 kPassedTextColour = 0xff90ee90;

/** Everything else: instructions, lists of files, progress. */
constexpr juce::uint32 kPlainTextColour = 0xffffffff;
