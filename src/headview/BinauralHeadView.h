#pragma once

#include "headview/FramePacer.h"
#include "headview/HeadViewGeometry.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The 3D head beside the wizard's instructions: the embedded head model drawn
    with OpenGL in grey levels, turned by the tracked head's angles, and during
    a measurement a cloud of coverage points around it that turns with it.

    The camera looks at the face from where the loudspeaker is: at angles 0 the
    head faces the viewer, and it turns about its own axes as the user's head
    does, as a person facing the user would. When the user turns to their left,
    the head on screen turns to its own left, so its nose moves to the
    viewer's right; when the user looks up, the nose moves up.

    The message thread sets the angles and adds or clears coverage points. The
    framework's OpenGL thread loads the model when the context is created
    (when the view is first shown) and draws a frame per display refresh at
    most; the framework closes the context, freeing every GPU object, when the
    view is hidden or destroyed. The coverage points survive a closed context:
    when the view is shown again, its points are too.

    Frames are paced on the framework's OpenGL thread, which all contexts of
    the process share; the app has this one.

    A driver without OpenGL 2 (Windows' basic display driver, Remote Desktop,
    many virtual machines: OpenGL 1.1 and no shaders) cannot draw the head.
    The view then lets go of OpenGL and shows a text in its place; the
    coverage and the angles are still taken, and the wizard works as before. */
class BinauralHeadView final : public juce::Component
    , public juce::OpenGLRenderer
    , private juce::AsyncUpdater
{
public:
    BinauralHeadView();

    /** Closes the OpenGL context first, so that no frame runs into a
        half-destroyed view. */
    ~BinauralHeadView() override;

    //==============================================================================
    /** OpenGL thread only (the framework calls it): builds the shader program
        and uploads the models. */
    void newOpenGLContextCreated() override;

    /** OpenGL thread only (the framework calls it): draws one frame, first
        waiting for the display's next refresh when the driver does not. */
    void renderOpenGL() override;

    /** Draws one frame at once: renderOpenGL() without its wait. OpenGL thread
        only, with the view's context active (from work given to
        juce::OpenGLContext::executeOnGLThread, say). */
    void drawFrame();

    /** Frees every GPU object. The framework calls it with the context active
        once no frame can run any more: on the message thread when the view is
        hidden or destroyed. */
    void openGLContextClosing() override;

    //==============================================================================
    /** The head's angles in degrees: Ry (yRotationDeg) * Rx (xRotationDeg) *
        Rz (zRotationDeg) turns the model. The wizard's timer writes the
        tracker's aboutY, -aboutX and 180 - heading. Each is read by the next
        frame; a frame may combine values of two writes. Any thread. */
    std::atomic<float> zRotationDeg { 0.0f }, xRotationDeg { 0.0f }, yRotationDeg { 0.0f };

    /** Adds one coverage point, marking the direction that faces the viewer
        when the next frame is drawn. Points beyond what the coverage buffer
        holds (some 5800, against 3000 in a whole measurement) are counted but
        not drawn. Message thread only. */
    void addCoveragePoint() noexcept;

    /** Removes every coverage point from the next frame on. Message thread only. */
    void resetCoverage() noexcept;

    /** Points added since the last reset. */
    [[nodiscard]] int getCoveragePointCount() const noexcept;

    /** False once the OpenGL driver has turned out unable to draw the head,
        and the view shows why instead. Any thread. */
    [[nodiscard]] bool canDrawTheHead() const noexcept { return ! openGLUnusable.load(); }

    /** Whether the driver behind the current context can draw the head: it
        compiles shaders (a GLSL version is reported) and has the functions
        the view calls. OpenGL thread, with the context active. */
    [[nodiscard]] static bool openGLCanDrawTheHead();

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void colourChanged() override;

private:
    friend struct BinauralHeadViewTestAccess;

    /** A shape's buffers on the GPU. Made and deleted with the view's context active. */
    struct GpuMesh
    {
        GpuMesh (const ObjMesh& mesh);
        ~GpuMesh();

        juce::uint32 vertexBuffer = 0, indexBuffer = 0;
        int vertexCount = 0, indexCount = 0;

        JUCE_DECLARE_NON_COPYABLE (GpuMesh)
    };

    /** The embedded head model and one GpuMesh per shape, in shape order. */
    struct RenderModel
    {
        RenderModel();

        ObjModel model;
        std::vector<std::unique_ptr<GpuMesh>> meshes;
    };

    struct Attributes;
    struct Uniforms;

    void handleAsyncUpdate() override;
    void buildHeadShaders();
    void drawMesh (const GpuMesh& mesh);
    void drawCoverage (const Eigen::Matrix4f& modelMatrix);
    void enableAttributes();
    void disableAttributes();
    void updateFrameRate();
    void updateBackgroundColour();

    // Set at construction, read when a context is created.
    juce::String vertexShaderSource, fragmentShaderSource;

    // Used by the frames, on the OpenGL thread, and freed where the context closes.
    std::unique_ptr<juce::OpenGLShaderProgram> shader;
    std::unique_ptr<RenderModel> headModel;
    std::unique_ptr<RenderModel> coverageModel; // its first vertex buffer holds the coverage points
    std::unique_ptr<Attributes> attributes;
    std::unique_ptr<Uniforms> uniforms;

    juce::OpenGLContext openGLContext;

    // The check of a new context's driver; tests replace it to stand for a
    // driver without OpenGL 2.
    std::function<bool()> driverCheck = &BinauralHeadView::openGLCanDrawTheHead;

    // Set on the OpenGL thread when the driver cannot draw the head; the
    // message thread then detaches the context and paints the text.
    std::atomic<bool> openGLUnusable { false };

    // What the message thread asks for, as one word so that the OpenGL thread
    // always reads a matching pair: the number of resets so far in the high
    // half, the points added since the last reset in the low half.
    std::atomic<juce::uint64> coverageRecord { 0 };

    // OpenGL thread only: the points stored since the last reset it has seen,
    // kept here too so that a new context gets them back.
    std::vector<RenderVertex> coveragePoints;
    juce::uint32 coverageResetsSeen = 0;

    // Written on the message thread, read by every frame.
    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };
    std::atomic<juce::uint32> backgroundArgb { 0 };

    FramePacer framePacer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinauralHeadView)
};
