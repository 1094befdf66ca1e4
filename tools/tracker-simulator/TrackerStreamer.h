#pragma once

#include "PseudoTerminal.h"

#include <atomic>
#include <functional>
#include <string>

/** Streams a simulated tracker's lines into a pseudo-terminal from a thread of
    its own, one line per period (10 ms: the tracker's 100 Hz), the way the
    device streams from power-on whether anybody reads or not.

    start(), pause(), resume() and stop() may be called from any one thread;
    the line source is called on the streaming thread only. While it streams,
    the streamer is the pseudo-terminal's only user: stop it before unplugging. */
class TrackerStreamer final : private juce::Thread
{
public:
    using LineSource = std::function<std::string()>;

    TrackerStreamer (PseudoTerminal& device, LineSource source, int periodMs = 10);
    ~TrackerStreamer() override;

    void start();
    void stop();

    /** A paused tracker sends nothing, as one whose cable came loose. */
    void pause() noexcept { paused = true; }
    void resume() noexcept { paused = false; }

    /** Lines written so far. */
    int linesSent() const noexcept { return sent.load(); }

private:
    void run() override;

    PseudoTerminal& device;
    LineSource source;
    const int periodMs;
    std::atomic<bool> paused { false };
    std::atomic<int> sent { 0 };
};
