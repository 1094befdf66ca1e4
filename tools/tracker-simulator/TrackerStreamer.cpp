#include "TrackerStreamer.h"

TrackerStreamer::TrackerStreamer (PseudoTerminal& deviceToWrite, LineSource lineSource, int period)
    : juce::Thread ("Simulated tracker")
    , device (deviceToWrite)
    , source (std::move (lineSource))
    , periodMs (period)
{
}

TrackerStreamer::~TrackerStreamer()
{
    stop();
}

void TrackerStreamer::start()
{
    startThread();
}

void TrackerStreamer::stop()
{
    stopThread (2000);
}

void TrackerStreamer::run()
{
    // Paced against the clock rather than by sleeping a period after each
    // write, so that the average rate stays at 100 lines a second.
    auto next = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        if (! paused)
        {
            const auto line = source();

            if (device.write (line.data(), line.size()))
                ++sent;
        }

        next += periodMs;
        const auto remainingMs = next - juce::Time::getMillisecondCounterHiRes();

        if (remainingMs > 0)
            wait (static_cast<int> (remainingMs));
        else
            next = juce::Time::getMillisecondCounterHiRes();
    }
}
