#include "headview/BinauralHeadView.h"

#include <benchmark/benchmark.h>

#include <chrono>

// One frame of the head view, drawn by whatever OpenGL driver the machine
// has (Mesa's software renderer under a virtual X server here), and waited
// for to the end with glFinish: the head, and the coverage points of a
// whole measurement (one every 0.3 s for 900 s) against none. The time is
// the frame's own, taken on the OpenGL thread; the wait for the thread to
// pick up each frame is not counted.

namespace
{
/** Runs work on the view's OpenGL thread, pumping the message loop until it
    has run; false if the context never drew a frame. */
bool runOnOpenGLThread (juce::OpenGLContext& context, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>> (false);

    context.executeOnGLThread ([work, done] (juce::OpenGLContext&)
                               {
                                   work();
                                   *done = true; },
                               false);

    for (int waited = 0; ! *done && waited < 20000; waited += 1)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return *done;
}

void BM_HeadViewFrame (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("no display to open a window on");
        return;
    }

    // The size of the head view in a 1400 x 800 window.
    BinauralHeadView view;
    view.setBounds (100, 100, 606, 605);
    view.addToDesktop (0);
    view.setVisible (true);

    auto* context = juce::OpenGLContext::getContextAttachedTo (view);

    if (context == nullptr)
    {
        state.SkipWithError ("the view has no OpenGL context");
        return;
    }

    view.yRotationDeg = 30.0f;
    view.xRotationDeg = -10.0f;

    // The points face every way, as a measurement leaves them: each is
    // stored by the frame after it is added, with the angles then.
    const auto points = static_cast<int> (state.range (0));

    for (int i = 0; i < points; i += 50)
    {
        view.yRotationDeg = static_cast<float> (i) * 0.37f;
        view.xRotationDeg = static_cast<float> ((i * 7) % 120 - 60);

        for (int k = i; k < std::min (points, i + 50); ++k)
            view.addCoveragePoint();

        if (! runOnOpenGLThread (*context, [&view]
                                 { view.drawFrame(); }))
        {
            state.SkipWithError ("the OpenGL context never drew a frame");
            return;
        }
    }

    for (auto _ : state)
    {
        double seconds = 0.0;

        runOnOpenGLThread (*context, [&view, &seconds]
                           {
            const auto start = std::chrono::steady_clock::now();
            view.drawFrame();
            juce::gl::glFinish();
            seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); });

        state.SetIterationTime (seconds);
    }
}
} // namespace

BENCHMARK (BM_HeadViewFrame)->Arg (0)->Arg (3000)->UseManualTime()->Unit (benchmark::kMillisecond);
