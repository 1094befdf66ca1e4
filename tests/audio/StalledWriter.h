#pragma once

#include "audio/AudioRecorder.h"

/** Reaches the recorder's writer thread, which a test stalls to fill the
    FIFO, and how long its stop() waits for a file that cannot be opened. */
struct AudioRecorderTestAccess
{
    static juce::TimeSliceThread& writerThread (AudioRecorder& recorder) { return recorder.backgroundThread; }
    static void setCompletionPatience (AudioRecorder& recorder, int milliseconds) { recorder.completionPatienceMs = milliseconds; }
};

/** Holds the recorder's writer thread inside a client of its own until
    released, so that nothing leaves the FIFO: a disk that has stopped
    answering, as far as the recorder can tell. */
struct StalledWriter final : private juce::TimeSliceClient
{
    explicit StalledWriter (juce::TimeSliceThread& threadToStall)
        : thread (threadToStall)
    {
        thread.addTimeSliceClient (this);
        stalled = entered.wait (5000);
    }

    ~StalledWriter() override
    {
        released.signal();
        thread.removeTimeSliceClient (this);
    }

    int useTimeSlice() override
    {
        entered.signal();
        released.wait (-1);
        return 1000;
    }

    juce::TimeSliceThread& thread;
    juce::WaitableEvent entered, released;
    bool stalled = false;
};
