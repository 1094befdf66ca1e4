/*
 * Checks the pure rules behind the wizard's displays. It covers how a remaining time becomes
 * countdown text and when the head's rotation-speed track turns red. It also covers which rule,
 * colour and text an audio check reports, given per-channel capture and impulse peaks, a margin in
 * dB and a silent-capture flag. Each test walks a table of inputs and expected results through the
 * function under test.
 */
#include "wizard/AudioCheckVerdict.h"
#include "wizard/ProgressDisplay.h"
#include "wizard/WizardTexts.h"

#include <gtest/gtest.h>

#include <limits>

TEST (ProgressDisplay, CountdownRoundsToWholeSecondsBeforeSplittingThem)
{
    // Each row pairs a remaining time in seconds with the expected text. The time is rounded
    // first, so 119.7 becomes 120 and reads "2 min 0 s". Negative and NaN times read "0 s".
    const struct
    {
        double remaining;
        const char* text;
    } cases[] = {
        { 30.0, "30 s" },
        { 754.4, "12 min 34 s" },
        { 900.0, "15 min 0 s" },
        { 119.7, "2 min 0 s" }, // not "1 min 60 s"
        { 119.4, "1 min 59 s" },
        { 59.5, "1 min 0 s" }, // halves away from zero
        { 60.0, "1 min 0 s" },
        { 0.5, "1 s" },
        { 0.49, "0 s" },
        { -0.3, "0 s" }, // just past the end, not "60 s"
        { -750.0, "0 s" },
        { std::numeric_limits<double>::quiet_NaN(), "0 s" },
    };

    // Streaming the input makes a failure name its row.
    for (const auto& c : cases)
        EXPECT_EQ (countdownText (c.remaining), c.text) << c.remaining;
}

TEST (ProgressDisplay, TheSpeedTrackTurnsRedAboveFiftyDegreesPerSecond)
{
    // 0.9 radians per second is 0.9 × 180 / π ≈ 51.566 degrees per second, above the limit. 0.87
    // gives about 49.85, below it.
    EXPECT_NEAR (rotationSpeedDegreesPerSecond (0.9), 51.566, 0.001);
    EXPECT_EQ (rotationSpeedTrackColour (rotationSpeedDegreesPerSecond (0.9)), juce::Colour (0xffff0000));
    EXPECT_EQ (rotationSpeedTrackColour (rotationSpeedDegreesPerSecond (0.87)), juce::Colour (0xff000000));
    // Exactly 50 stays black, so only speeds strictly above 50 turn red.
    EXPECT_EQ (rotationSpeedTrackColour (50.0), juce::Colour (0xff000000));
}

// Only the first rule that applies is reported, so each case below also
// fails every later rule.
TEST (AudioCheckVerdict, ReportsTheFirstRuleThatApplies)
{
    // The rows fix the rule order. Both capture peaks under 0.005 are too low, and one fine
    // channel passes. Any peak over 0.5 is too high. An impulse peak under half the other is
    // unbalanced. A silent capture is reported ahead of a margin under 20 dB, which is too
    // reverberant.
    const struct
    {
        const char* name;
        std::array<float, 2> capturePeak, impulsePeak;
        float marginDb;
        AudioCheckRule rule;
        // Left false by the rows that omit it, which describe captures that all sounded.
        bool silentCapture = false;
    } cases[] = {
        { "both too low, room reverberant", { 0.004f, 0.001f }, { 0.1f, 0.9f }, 5.0f, AudioCheckRule::levelTooLow },
        { "0.005f lies below 0.005", { 0.005f, 0.005f }, { 1.0f, 1.0f }, 30.0f, AudioCheckRule::levelTooLow },
        { "one low, one fine", { 0.004f, 0.2f }, { 1.0f, 1.0f }, 30.0f, AudioCheckRule::passed },
        { "one too high, unbalanced", { 0.2f, 0.51f }, { 0.1f, 0.9f }, 5.0f, AudioCheckRule::levelTooHigh },
        { "0.5 is not too high", { 0.5f, 0.5f }, { 1.0f, 1.0f }, 30.0f, AudioCheckRule::passed },
        { "left under half the right", { 0.2f, 0.2f }, { 0.49f, 1.0f }, 5.0f, AudioCheckRule::microphonesUnbalanced },
        { "right under half the left", { 0.2f, 0.2f }, { 1.0f, 0.49f }, 30.0f, AudioCheckRule::microphonesUnbalanced },
        { "exactly half is balanced", { 0.2f, 0.2f }, { 0.5f, 1.0f }, 30.0f, AudioCheckRule::passed },
        { "reverberant room", { 0.2f, 0.2f }, { 1.0f, 0.8f }, 19.99f, AudioCheckRule::roomTooReverberant },
        { "20 dB pass", { 0.2f, 0.2f }, { 1.0f, 0.8f }, 20.0f, AudioCheckRule::passed },

        // One silent second among sounding ones: its 0 dB is no verdict on the room.
        { "a silent capture, margin pulled down", { 0.2f, 0.2f }, { 1.0f, 0.8f }, 0.0f, AudioCheckRule::silentCapture, true },
        { "a silent last capture", { 0.2f, 0.2f }, { 0.0f, 0.0f }, 0.0f, AudioCheckRule::silentCapture, true },
        { "silent and too high: the level first", { 0.2f, 0.6f }, { 1.0f, 0.8f }, 0.0f, AudioCheckRule::levelTooHigh, true },
        { "silent throughout: too low", { 0.0f, 0.0f }, { 0.0f, 0.0f }, 0.0f, AudioCheckRule::levelTooLow, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto verdict = judgeAudioCheck (c.capturePeak, c.impulsePeak, c.marginDb, c.silentCapture);
        EXPECT_EQ (verdict.rule, c.rule);
        // Only a pass is light green; every failed rule shares orange.
        EXPECT_EQ (verdict.colour, juce::Colour (c.rule == AudioCheckRule::passed ? 0xff90ee90 : 0xffffa500));
    }

    // These calls omit the silent-capture flag. A 3 dB margin reaches the reverberant-room text.
    EXPECT_STREQ (judgeAudioCheck ({ 0.2f, 0.2f }, { 1.0f, 1.0f }, 30.0f).text,
                  "All audio checks have been successfully passed. You are ready to roll! ");
    EXPECT_STREQ (judgeAudioCheck ({ 0.2f, 0.2f }, { 1.0f, 1.0f }, 3.0f).text,
                  "Make sure that the speaker is at the maximum volume that is still comfortable to you. If this is the case, this room is too reverberant and you'll have to find another room");
}
