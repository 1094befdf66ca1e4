#include "tracker-simulator/PseudoTerminal.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker/Bridge.h"
#include "tracker/PosixSerialBackend.h"

#include <benchmark/benchmark.h>

// One polling step as the 10 ms timer runs it: a non-blocking read of a
// pseudo-terminal holding one complete tracker line, the parse, the filter
// step and the head angles. The budget is the timer period; the step should
// cost well under 1 % of it (100 us).
static void BM_BridgePoll (benchmark::State& state)
{
    PseudoTerminal device;

    if (! device.isOpen())
    {
        state.SkipWithError ("no pseudo-terminal");
        return;
    }

    setSerialBackend (std::make_unique<PosixSerialBackend> ([&device]
                                                            { return std::optional<juce::StringArray> (juce::StringArray (device.devicePath())); }));

    const SimulatedTracker tracker ([] (double t)
                                    { return SimulatedTracker::HeadAngles { 0.0, 10.0 * std::sin (t), 40.0 * std::sin (0.3 * t) }; });

    // Lines prepared outside the timed loop.
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back (tracker.lineAt (1.0 + 0.01 * i));

    Bridge bridge;
    scanSerialPorts();
    bridge.setPortIndex (0);

    if (! bridge.openPort())
    {
        state.SkipWithError ("cannot open the pseudo-terminal");
        return;
    }

    size_t next = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto& line = lines[next++ % lines.size()];
        device.write (line.data(), line.size());
        state.ResumeTiming();

        bridge.poll();
    }

    bridge.closePort();
    setSerialBackend (nullptr);
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
BENCHMARK (BM_BridgePoll)->Unit (benchmark::kMicrosecond);
