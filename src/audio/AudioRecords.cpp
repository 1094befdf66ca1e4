#include "audio/AudioRecords.h"

namespace
{
// JUCE's leak detector counts the live objects of a class in a function-local
// static, made with the first object of the class, and reports those still
// alive when it is destroyed at exit. The device manager keeps an XmlElement
// (its notion of the chosen device) until it is destroyed itself, after main()
// has returned: a counter made after the manager would be gone by then and
// report that element as leaked. One element made here, before the manager,
// makes the counter first, so that it outlives the manager.
[[maybe_unused]] const bool xmlElementCounterBeforeDeviceManager = []
{
    const juce::XmlElement earliest ("earliest");
    return earliest.hasTagName ("earliest");
}();
} // namespace

juce::AudioDeviceManager deviceManager;

CaptureMatrix captureBuffer = CaptureMatrix::Zero (2, kCaptureLength);

std::atomic<bool> captureComplete { false };
