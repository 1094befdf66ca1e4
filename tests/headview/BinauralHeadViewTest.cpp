#include "../tracker/TrackerTestSupport.h"
#include "BinauralHeadViewTestAccess.h"
#include "LeakSuppressions.h"

#include "headview/BinauralHeadView.h"
#include "resources/EmbeddedResources.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker/Bridge.h"

#include <gtest/gtest.h>

// The head view drawn for real, by the OpenGL driver the machine has (Mesa
// under the virtual X server in CI), each frame read back from the GPU. The
// renders are saved as PNG files in headview-renders/ beside the test program,
// to look at.

using namespace juce::gl;

namespace
{
using Access = BinauralHeadViewTestAccess;

/** One frame as the view drew it: colours, top row first, and depths. */
struct Frame
{
    juce::Image image;
    std::vector<float> depth; // window depth, 0 near to 1 far, bottom row first as OpenGL reads them
    juce::Colour background; // the view's look-and-feel colour for window backgrounds

    [[nodiscard]] int width() const { return image.getWidth(); }
    [[nodiscard]] int height() const { return image.getHeight(); }
    [[nodiscard]] juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }
    [[nodiscard]] bool isHead (int x, int y) const { return at (x, y) != background; }

    [[nodiscard]] float depthAt (int x, int y) const
    {
        return depth[static_cast<size_t> ((height() - 1 - y) * width() + x)];
    }

    template <typename Predicate>
    [[nodiscard]] std::vector<juce::Point<int>> pixelsWhere (Predicate&& predicate) const
    {
        std::vector<juce::Point<int>> pixels;

        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (predicate (x, y))
                    pixels.emplace_back (x, y);

        return pixels;
    }

    [[nodiscard]] size_t headPixels() const
    {
        return pixelsWhere ([this] (int x, int y)
                            { return isHead (x, y); })
            .size();
    }

    /** Pixels whose colour differs from the other frame's. */
    [[nodiscard]] std::vector<juce::Point<int>> differencesFrom (const Frame& other) const
    {
        return pixelsWhere ([this, &other] (int x, int y)
                            { return at (x, y) != other.at (x, y); });
    }

    void save (const juce::String& name) const
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("headview-renders");
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
};

[[nodiscard]] juce::Point<float> centroid (const std::vector<juce::Point<int>>& pixels)
{
    juce::Point<float> sum;

    for (const auto& p : pixels)
        sum += p.toFloat();

    return pixels.empty() ? sum : sum / static_cast<float> (pixels.size());
}

/** A head view on screen in a window of its own, and a way to draw one of
    its frames on the OpenGL thread and read it back. */
class ViewOnScreen
{
public:
    explicit ViewOnScreen (int width = 400, int height = 400)
    {
        view->setBounds (100, 100, width, height);
    }

    void show()
    {
        view->addToDesktop (0);
        view->setVisible (true);
    }

    /** Runs work on the OpenGL thread and pumps the message loop until it has
        run. False if it never did: the context never drew a frame. */
    bool onOpenGLThread (std::function<void()> work)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);

        Access::context (*view).executeOnGLThread ([work, done] (juce::OpenGLContext&)
                                                   {
                                                       work();
                                                       *done = true; },
                                                   false);

        for (int waited = 0; ! *done && waited < 20000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return *done;
    }

    /** Draws a frame with the view's state now and reads it back. */
    Frame readFrame()
    {
        struct Pixels
        {
            int width = 0, height = 0;
            std::vector<juce::uint8> rgba;
            std::vector<float> depth;
        };

        // Shared with the work, which outlives this call if it never runs.
        auto pixels = std::make_shared<Pixels>();
        auto* viewToDraw = view.get();
        const auto width = view->getWidth(), height = view->getHeight();

        // The rendering scale belongs to the OpenGL thread, which sets it
        // before every frame.
        const auto drawn = onOpenGLThread ([pixels, viewToDraw, width, height]
                                           {
            const auto scale = Access::context (*viewToDraw).getRenderingScale();
            pixels->width = juce::roundToInt (scale * width);
            pixels->height = juce::roundToInt (scale * height);
            pixels->rgba.resize (static_cast<size_t> (pixels->width * pixels->height * 4));
            pixels->depth.resize (static_cast<size_t> (pixels->width * pixels->height));
            viewToDraw->renderOpenGL();
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, pixels->width, pixels->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels->rgba.data());
            glReadPixels (0, 0, pixels->width, pixels->height, GL_DEPTH_COMPONENT, GL_FLOAT, pixels->depth.data()); });

        EXPECT_TRUE (drawn) << "the OpenGL context never drew a frame";

        if (drawn)
            keepOpenGLDriverLoaded();

        Frame frame;
        frame.image = juce::Image (juce::Image::ARGB, pixels->width, pixels->height, true);
        frame.depth = pixels->depth;
        frame.background = view->findColour (juce::ResizableWindow::backgroundColourId);

        if (drawn)
        {
            // OpenGL reads the bottom row first.
            for (int y = 0; y < pixels->height; ++y)
            {
                for (int x = 0; x < pixels->width; ++x)
                {
                    const auto* p = &pixels->rgba[static_cast<size_t> (((pixels->height - 1 - y) * pixels->width + x) * 4)];
                    frame.image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
                }
            }
        }

        return frame;
    }

    std::unique_ptr<BinauralHeadView> view = std::make_unique<BinauralHeadView>();
};

/** Pixels that are head in one frame and not the other. */
[[nodiscard]] size_t silhouetteDifference (const Frame& a, const Frame& b)
{
    return a.pixelsWhere ([&a, &b] (int x, int y)
                          { return a.isHead (x, y) != b.isHead (x, y); })
        .size();
}

[[nodiscard]] bool hasDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

#define SKIP_WITHOUT_DISPLAY()                      \
 if (! hasDisplay())                                \
 {                                                  \
  GTEST_SKIP() << "no display to open a window on"; \
 }
} // namespace

TEST (BinauralHeadView, DrawsTheHeadInGreyOnTheBackground)
{
    SKIP_WITHOUT_DISPLAY();
    ViewOnScreen screen;
    screen.show();
    const auto front = screen.readFrame();
    front.save ("front");

    // The corners are background; the head fills a fair part of the middle,
    // every pixel of it a grey level, the side facing the viewer lit.
    EXPECT_EQ (front.background, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    EXPECT_EQ (front.at (0, 0), front.background);
    EXPECT_EQ (front.at (399, 399), front.background);
    EXPECT_TRUE (front.isHead (200, 200));
    const auto head = front.headPixels();
    EXPECT_GT (head, 400u * 400u / 40u);
    EXPECT_LT (head, 400u * 400u / 4u);
    EXPECT_TRUE (front.pixelsWhere ([&front] (int x, int y)
                                    {
                                        const auto c = front.at (x, y);
                                        return front.isHead (x, y) && (c.getRed() != c.getGreen() || c.getGreen() != c.getBlue()); })
                     .empty());
    EXPECT_GT (front.pixelsWhere ([&front] (int x, int y)
                                  { return front.isHead (x, y) && front.at (x, y).getRed() > 60; })
                   .size(),
               head / 2);

    // A quarter turn shows the head in profile: another outline.
    screen.view->yRotationDeg = 90.0f;
    const auto profile = screen.readFrame();
    profile.save ("profile");
    EXPECT_GT (silhouetteDifference (front, profile), head / 10);
}

TEST (BinauralHeadView, CoveragePointsAppearTurnWithTheHeadAndGoOnReset)
{
    SKIP_WITHOUT_DISPLAY();
    ViewOnScreen screen;
    auto& view = *screen.view;
    screen.show();

    view.yRotationDeg = 90.0f;
    const auto turnedWithout = screen.readFrame();
    view.yRotationDeg = 0.0f;
    const auto frontWithout = screen.readFrame();
    ASSERT_EQ (Access::storedCoveragePoints (view), 0u);

    // A point made while the face looks at the viewer sits in front of the
    // nose, lit white, and is drawn on the frame that stores it.
    view.addCoveragePoint();
    const auto frontWithOne = screen.readFrame();
    frontWithOne.save ("coverage-one");
    const auto firstPoint = frontWithOne.differencesFrom (frontWithout);
    EXPECT_GE (firstPoint.size(), 50u);
    EXPECT_LE (firstPoint.size(), 150u); // one point of 10 x 10 pixels

    for (const auto& p : firstPoint)
        EXPECT_EQ (frontWithOne.at (p.x, p.y), juce::Colours::white);

    EXPECT_LT (centroid (firstPoint).getDistanceFrom ({ 200.0f, 200.0f }), 3.0f);

    // The point turns with the head: a quarter turn takes it to the viewer's right.
    view.yRotationDeg = 90.0f;
    const auto turnedWithOne = screen.readFrame();
    const auto movedPoint = turnedWithOne.differencesFrom (turnedWithout);
    EXPECT_GE (movedPoint.size(), 50u);
    EXPECT_GT (centroid (movedPoint).x, 300.0f);
    EXPECT_NEAR (centroid (movedPoint).y, 200.0f, 3.0f);

    // Two points added between frames are both stored, each once.
    view.addCoveragePoint();
    view.addCoveragePoint();
    const auto turnedWithThree = screen.readFrame();
    turnedWithThree.save ("coverage-three");
    EXPECT_EQ (Access::storedCoveragePoints (view), 3u);
    EXPECT_EQ (view.getCoveragePointCount(), 3);
    EXPECT_GT (turnedWithThree.differencesFrom (turnedWithOne).size(), 50u);

    // After a reset the next frame is the head alone.
    view.resetCoverage();
    EXPECT_TRUE (screen.readFrame().differencesFrom (turnedWithout).empty());
    EXPECT_EQ (Access::storedCoveragePoints (view), 0u);

    // The buffer holds as many points as the model has vertices, more than a
    // whole measurement adds (900 s / 0.3 s); beyond that no point is stored.
    const auto capacity = Access::coverageCapacity (view);
    EXPECT_GE (capacity, 3000);

    for (int i = 0; i < capacity + 10; ++i)
        view.addCoveragePoint();

    const auto full = screen.readFrame();
    EXPECT_EQ (Access::storedCoveragePoints (view), static_cast<size_t> (capacity));
    EXPECT_EQ (view.getCoveragePointCount(), capacity + 10);
    EXPECT_FALSE (full.differencesFrom (turnedWithout).empty());
}

TEST (BinauralHeadView, CoveragePointsSurviveTheViewBeingHiddenAndShownAgain)
{
    SKIP_WITHOUT_DISPLAY();

    // Hiding the view closes its OpenGL context and frees its buffers;
    // showing it makes a new one. The wizard hides the view after a
    // measurement (step 5) and may show it again (step 2) without clearing.
    ViewOnScreen screen;
    auto& view = *screen.view;
    screen.show();
    const auto without = screen.readFrame();
    view.addCoveragePoint();
    const auto with = screen.readFrame();
    ASSERT_FALSE (with.differencesFrom (without).empty());

    view.setVisible (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    view.setVisible (true);

    const auto shownAgain = screen.readFrame();
    shownAgain.save ("coverage-shown-again");
    EXPECT_TRUE (shownAgain.differencesFrom (with).empty());
    EXPECT_EQ (Access::storedCoveragePoints (view), 1u);
}

TEST (BinauralHeadView, AFailedShaderBuildKeepsWhatWasThereOrOnlyClears)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::String broken = "this is not a shader";

    // Failing on the first context: nothing to draw with, so the frames only clear.
    {
        ViewOnScreen screen;
        Access::setVertexShaderSource (*screen.view, broken);
        screen.show();
        const auto frame = screen.readFrame();
        EXPECT_EQ (frame.headPixels(), 0u);
        EXPECT_FALSE (Access::hasProgram (*screen.view));
    }

    // Failing later: the last good program and models stay.
    ViewOnScreen screen;
    screen.show();
    const auto before = screen.readFrame();
    ASSERT_GT (before.headPixels(), 0u);

    Access::setVertexShaderSource (*screen.view, broken);
    ASSERT_TRUE (screen.onOpenGLThread ([&screen]
                                        { Access::buildHeadShaders (*screen.view); }));
    EXPECT_TRUE (Access::hasProgram (*screen.view));
    EXPECT_TRUE (screen.readFrame().differencesFrom (before).empty());
}

// A driver without OpenGL 2 (Remote Desktop, a virtual machine, Windows'
// basic display driver) has no shader functions to call. The view must not
// call them: it lets go of OpenGL and says in its place why there is no head,
// and takes its angles and coverage points as before. The driver here has
// OpenGL 2, which the check must accept; the test makes it fail.
TEST (BinauralHeadView, WithoutOpenGL2ItShowsATextInsteadOfTheHead)
{
    SKIP_WITHOUT_DISPLAY();

    {
        ViewOnScreen capable;
        capable.show();
        bool canDraw = false;
        ASSERT_TRUE (capable.onOpenGLThread ([&canDraw]
                                             { canDraw = BinauralHeadView::openGLCanDrawTheHead(); }));
        EXPECT_TRUE (canDraw) << "the check refuses a driver that draws the head";
        keepOpenGLDriverLoaded();
        EXPECT_TRUE (capable.view->canDrawTheHead());
    }

    ViewOnScreen screen;
    Access::standForADriverWithoutOpenGL2 (*screen.view);
    screen.show();

    for (int waited = 0; screen.view->canDrawTheHead() && waited < 10000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_FALSE (screen.view->canDrawTheHead());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (Access::context (*screen.view).isAttached());
    EXPECT_FALSE (Access::hasProgram (*screen.view));

    // The component paints the text itself: light pixels on the background.
    const auto painted = screen.view->createComponentSnapshot (screen.view->getLocalBounds());
    const auto background = screen.view->findColour (juce::ResizableWindow::backgroundColourId);
    int textPixels = 0;

    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            if (painted.getPixelAt (x, y).getBrightness() > background.getBrightness() + 0.3f)
                ++textPixels;

    EXPECT_GT (textPixels, 200);
    Frame { painted, {}, background }.save ("without-opengl-2");

    // The wizard's calls still work.
    screen.view->resetCoverage();
    screen.view->addCoveragePoint();
    screen.view->addCoveragePoint();
    screen.view->zRotationDeg = 30.0f;
    EXPECT_EQ (screen.view->getCoveragePointCount(), 2);
}

//==============================================================================
// The head must turn the way the user turns.
//
// The view shows the user's head as seen from the loudspeaker, which the user
// faces, like a person facing the user who copies each movement with their
// own head (not a mirror image). The view's conventions say so: after the
// heading is zeroed with the user facing the loudspeaker, the angles are 0 and
// the model's face (+z) looks at the camera; and each coverage point, the
// direction that faced the viewer, must be the direction of the loudspeaker
// from the head, so the viewer stands where the loudspeaker is.
//
// So, for a user facing the screen:
// - turning to their left, the head on screen turns to its own left: its
//   nose moves to the viewer's right (the user's left on screen would be a
//   mirror);
// - looking up, the head on screen looks up: its nose moves up.
//
// The tracker's head frame has y forward (the sensor's z axis out of the
// forehead, turned by the mount rotation), z up and x to the head's right:
// turning left is a positive turn about the world's up axis, so the heading
// falls; looking up turns y towards z, a positive aboutX.

namespace
{
using HeadAngles = SimulatedTracker::HeadAngles;

/** The embedded model's nose tip, in the scene's units: its frontmost vertex. */
[[nodiscard]] Eigen::Vector3f noseTip()
{
    int size = 0;
    const auto* data = findEmbeddedResource ("Character_Head_Model_obj", size);
    const auto model = loadObjModel ({ data, static_cast<size_t> (size) });
    Eigen::Vector3f tip (0.0f, 0.0f, -1.0e9f);

    for (const auto& shape : model.shapes)
        for (const auto& p : shape.mesh.positions)
            if (p[2] > tip.z())
                tip = Eigen::Vector3f (p[0], p[1], p[2]);

    return kHeadModelScale * tip;
}

class HeadViewFollowsTheTracker : public TrackerStateTest
{
protected:
    /** Feeds the bridge the simulated tracker's lines for the path from
        device time `from` to `to`, as the poller would. */
    void stream (const SimulatedTracker& tracker, double from, double to)
    {
        for (auto t = from; t < to; t += SimulatedTracker::kLineIntervalSeconds)
        {
            // The poller lowers the gain once the tracker has streamed for 5 s.
            if (t >= 6.0)
                filterGain = Bridge::kSettledFilterGain;

            bridge.processChunk (tracker.lineAt (t));
        }
    }

    /** What the wizard's timer does every tick. */
    void handAnglesToTheView (BinauralHeadView& view) const
    {
        view.zRotationDeg = bridge.getAboutY();
        view.xRotationDeg = -bridge.getAboutX();
        view.yRotationDeg = 180.0f - bridge.getHeading();
    }

    /** Where the nose tip is drawn, checked against the frame's own depth:
        the GPU drew the nose there, and nothing in front of it. */
    [[nodiscard]] juce::Point<float> noseInFrame (const Frame& frame, const BinauralHeadView& view)
    {
        const auto projection = projectionMatrixFor (static_cast<float> (frame.width()), static_cast<float> (frame.height()));
        const Eigen::Vector4f eye = viewMatrix() * modelMatrixFromAngles (view.zRotationDeg, view.xRotationDeg, view.yRotationDeg) * noseTip().homogeneous();
        const Eigen::Vector4f clip = projection * eye;
        const auto x = (clip.x() / clip.w() + 1.0f) * 0.5f * static_cast<float> (frame.width());
        const auto y = (1.0f - clip.y() / clip.w()) * 0.5f * static_cast<float> (frame.height());
        const auto pixelX = juce::jlimit (0, frame.width() - 1, static_cast<int> (std::floor (x)));
        const auto pixelY = juce::jlimit (0, frame.height() - 1, static_cast<int> (std::floor (y)));

        // The distance from the camera of what was drawn at that pixel, back
        // from the depth buffer, against the nose tip's. The nose stands some
        // 0.02 out of the face, in the scene's units.
        const auto ndcDepth = 2.0f * frame.depthAt (pixelX, pixelY) - 1.0f;
        const auto drawnEyeZ = projection (2, 3) / (-ndcDepth - projection (2, 2));
        EXPECT_TRUE (frame.isHead (pixelX, pixelY)) << "no head where the nose should be";
        EXPECT_NEAR (drawnEyeZ, eye.z(), 0.005f) << "the nose is not what is drawn there";
        return { x, y };
    }

    Bridge bridge;
};
} // namespace

TEST_F (HeadViewFollowsTheTracker, NoseMovesTheWayTheUserTurns)
{
    SKIP_WITHOUT_DISPLAY();

    // The user sits still with the head level, facing the loudspeaker (some
    // heading the tracker knows nothing of), until the filter has settled;
    // the wizard then zeroes the heading there. Turning left takes 2 s and
    // the head stays turned for a second; then the user faces the
    // loudspeaker again and looks up, the same way.
    constexpr double kFacing = 25.0;
    const SimulatedTracker tracker ([] (double t)
                                    {
        const auto ramp = [t] (double start, double seconds)
        { return juce::jlimit (0.0, 1.0, (t - start) / seconds); };

        const auto turn = 60.0 * (ramp (9.0, 2.0) - ramp (12.0, 1.5));
        return HeadAngles { 0.0, 30.0 * ramp (14.0, 1.5), kFacing - turn }; });

    stream (tracker, 1.0, 8.0);
    bridge.resetHeading();
    stream (tracker, 8.0, 9.0);

    ViewOnScreen screen (600, 600);
    auto& view = *screen.view;
    screen.show();

    handAnglesToTheView (view);
    EXPECT_NEAR (std::remainder (view.yRotationDeg.load(), 360.0f), 0.0f, 1.0f);
    const auto facing = screen.readFrame();
    facing.save ("user-facing-the-screen");
    const auto noseFacing = noseInFrame (facing, view);
    EXPECT_NEAR (noseFacing.x, 300.0f, 3.0f);

    // The filter's heading is a few degrees off the truth, and differently
    // so for different headings (see the Bridge's tests).
    stream (tracker, 9.0, 12.0);
    handAnglesToTheView (view);
    EXPECT_NEAR (view.yRotationDeg, 60.0f, 8.0f);
    const auto turnedLeft = screen.readFrame();
    turnedLeft.save ("user-turned-left-60");
    const auto noseTurned = noseInFrame (turnedLeft, view);
    EXPECT_GT (noseTurned.x, noseFacing.x + 20.0f) << "the nose must move to the viewer's right";
    EXPECT_NEAR (noseTurned.y, noseFacing.y, 3.0f);

    stream (tracker, 12.0, 16.5);
    handAnglesToTheView (view);
    EXPECT_NEAR (view.xRotationDeg, -30.0f, 2.0f);
    EXPECT_NEAR (std::remainder (view.yRotationDeg.load(), 360.0f), 0.0f, 5.0f);
    const auto lookedUp = screen.readFrame();
    lookedUp.save ("user-looked-up-30");
    const auto noseUp = noseInFrame (lookedUp, view);
    EXPECT_LT (noseUp.y, noseFacing.y - 15.0f) << "the nose must move up";
    EXPECT_NEAR (noseUp.x, noseFacing.x, 3.0f);
}
