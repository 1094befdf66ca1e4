/*
 * Draws the embedded head model and a cloud of coverage points with OpenGL on the framework's
 * render thread, taking angles, size, background colour and coverage requests from the message
 * thread through atomics. When a context is created, the driver is checked first; if it cannot
 * draw, a flag and an async update detach the context on the message thread, and paint() shows a
 * text instead. Otherwise buildHeadShaders() compiles the program, uploads two copies of the
 * model, and looks up the attribute and uniform handles; the coverage copy's first vertex buffer
 * is reused as storage for the points. Each frame waits on the pacer, sets the matrices, draws
 * every head mesh as triangles, then stores any newly requested coverage points and draws them as
 * points.
 */
#include "headview/BinauralHeadView.h"

#include "resources/EmbeddedResources.h"

using namespace juce::gl;

namespace
{
// Each position goes through projection, view and model. Multiplying the light vector on the right
// of modelMatrix applies its transpose, which for the rotation model matrix brings the light into
// model space, where the normals are, before the dot product gives a per-vertex intensity.
const char* const kVertexShader = "attribute vec4 position;\n"
                                  "attribute vec4 normal;\n"
                                  "\n"
                                  "uniform mat4 projectionMatrix;\n"
                                  "uniform mat4 viewMatrix;\n"
                                  "uniform mat4 modelMatrix;\n"
                                  "uniform vec4 lightPosition;\n"
                                  "\n"
                                  "varying float lightIntensity;\n"
                                  "\n"
                                  "void main()\n"
                                  "{\n"
                                  "    vec4 light =  (viewMatrix * lightPosition) * modelMatrix;\n"
                                  "    lightIntensity = dot(light, normal);\n"
                                  "\n"
                                  "    gl_Position = projectionMatrix * viewMatrix * modelMatrix * position;\n"
                                  "}\n";

// The grey level is a tenth of the intensity, so an intensity of 5 gives 0.5 grey. These sources
// declare no sourceColour or textureCoordIn, so those handles come back null and are skipped when
// drawing.
const char* const kFragmentShader = "varying float lightIntensity;\n"
                                    "\n"
                                    "void main()\n"
                                    "{\n"
                                    "\tfloat l = lightIntensity * 0.1;\n"
                                    "\tvec4 colour = vec4(l, l, l, 1.0);\n"
                                    "\n"
                                    "\tgl_FragColor = colour;\n"
                                    "}\n";

// Passed to glPointSize, in pixels, for every coverage point.
constexpr float kCoveragePointSize = 10.0f;
// Every attribute is read from the same interleaved RenderVertex array, so the byte step from one
// vertex to the next is the struct's size.
constexpr auto kStride = static_cast<GLsizei> (sizeof (RenderVertex));

[[nodiscard]] ObjModel loadEmbeddedHeadModel()
{
    int size = 0;
    // The resource's byte count is written into size.
    const auto* data = findEmbeddedResource ("Character_Head_Model_obj", size);
    jassert (data != nullptr);

    // With keepInternalCopy false the stream reads the resource bytes in place rather than copying
    // them.
    juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
    const auto text = stream.readEntireStreamAsString();
    // The braced pair gives the parser a pointer into text's UTF-8 buffer and its byte count, so
    // text has to stay alive until loadObjModel returns, as it does here.
    return loadObjModel ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
}

/** An attribute or uniform handle, made only when the linked program has it. */
template <typename Handle>
[[nodiscard]] std::unique_ptr<Handle> makeHandle (const juce::OpenGLShaderProgram& program, const char* name, bool isAttribute)
{
    // A name the shaders never declare, or that the linker dropped, gives -1; no JUCE handle is
    // made for it, so the draw code can test for null instead of passing -1 to OpenGL.
    const auto location = isAttribute ? glGetAttribLocation (program.getProgramID(), name)
                                      : glGetUniformLocation (program.getProgramID(), name);

    if (location < 0)
        return nullptr;

    return std::make_unique<Handle> (program, name);
}
} // namespace

//==============================================================================
struct BinauralHeadView::Attributes
{
    // Each handle may be null; enableAttributes() and disableAttributes() skip the null ones.
    explicit Attributes (const juce::OpenGLShaderProgram& program)
        : position (makeHandle<juce::OpenGLShaderProgram::Attribute> (program, "position", true))
        , normal (makeHandle<juce::OpenGLShaderProgram::Attribute> (program, "normal", true))
        , sourceColour (makeHandle<juce::OpenGLShaderProgram::Attribute> (program, "sourceColour", true))
        , textureCoordIn (makeHandle<juce::OpenGLShaderProgram::Attribute> (program, "textureCoordIn", true))
    {
    }

    std::unique_ptr<juce::OpenGLShaderProgram::Attribute> position, normal, sourceColour, textureCoordIn;
};

struct BinauralHeadView::Uniforms
{
    // Each handle may be null; drawFrame() sets only the uniforms that exist.
    explicit Uniforms (const juce::OpenGLShaderProgram& program)
        : projectionMatrix (makeHandle<juce::OpenGLShaderProgram::Uniform> (program, "projectionMatrix", false))
        , viewMatrix (makeHandle<juce::OpenGLShaderProgram::Uniform> (program, "viewMatrix", false))
        , modelMatrix (makeHandle<juce::OpenGLShaderProgram::Uniform> (program, "modelMatrix", false))
        , lightPosition (makeHandle<juce::OpenGLShaderProgram::Uniform> (program, "lightPosition", false))
    {
    }

    std::unique_ptr<juce::OpenGLShaderProgram::Uniform> projectionMatrix, viewMatrix, modelMatrix, lightPosition;
};

//==============================================================================
BinauralHeadView::GpuMesh::GpuMesh (const ObjMesh& mesh)
    : vertexCount (static_cast<int> (mesh.positions.size()))
    , indexCount (static_cast<int> (mesh.indices.size()))
{
    // makeRenderVertices() yields one vertex per position, so the uploaded buffer holds exactly
    // vertexCount vertices.
    const auto vertices = makeRenderVertices (mesh);

    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, static_cast<GLsizeiptr> (vertices.size() * sizeof (RenderVertex)), vertices.data(), GL_STATIC_DRAW);

    glGenBuffers (1, &indexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // The indices are uploaded as 32-bit values, matching the GL_UNSIGNED_INT that drawMesh()
    // draws with.
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr> (mesh.indices.size() * sizeof (std::uint32_t)), mesh.indices.data(), GL_STATIC_DRAW);
}

BinauralHeadView::GpuMesh::~GpuMesh()
{
    // Needs the view's context active, which holds where models are released: in
    // buildHeadShaders() and openGLContextClosing().
    glDeleteBuffers (1, &vertexBuffer);
    glDeleteBuffers (1, &indexBuffer);
}

// Each RenderModel parses the embedded text anew, and buildHeadShaders() makes two, so the model
// is parsed twice per context.
BinauralHeadView::RenderModel::RenderModel()
    : model (loadEmbeddedHeadModel())
{
    for (const auto& shape : model.shapes)
        meshes.push_back (std::make_unique<GpuMesh> (shape.mesh));
}

//==============================================================================
BinauralHeadView::BinauralHeadView()
    : vertexShaderSource (kVertexShader)
    , fragmentShaderSource (kFragmentShader)
{
    // Tells the framework the component fills its whole bounds, so nothing behind it needs
    // painting.
    setOpaque (true);
    // The colour and the frame rate are set before the context starts, because the render thread
    // reads both from its first frame.
    updateBackgroundColour();
    updateFrameRate();

    // The view draws nothing with juce::Graphics and has no children, so the
    // framework need not paint it into a texture and blend that over every
    // frame. Its OpenGL thread then never locks the message thread, so the
    // frames' wait for the display holds nothing else up.
    openGLContext.setComponentPaintingEnabled (false);
    // The renderer is set before attaching, so that the first context created already calls back
    // into this object.
    openGLContext.setRenderer (this);
    openGLContext.attachTo (*this);
    // renderOpenGL() then runs in a loop, and the frame pacer alone keeps it to the display's
    // rate.
    openGLContext.setContinuousRepainting (true);
}

BinauralHeadView::~BinauralHeadView()
{
    openGLContext.detach();
}

//==============================================================================
void BinauralHeadView::newOpenGLContextCreated()
{
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);

    // Checked before any shader or buffer call: on an OpenGL 1.1 driver
    // those functions are missing, and calling one crashes the app.
    if (! driverCheck())
    {
        // The flag is atomic because paint() reads it on the message thread; handleAsyncUpdate()
        // then does the detach and repaint there.
        openGLUnusable = true;
        triggerAsyncUpdate();
        // shader stays null, so any frame that still runs only clears.
        return;
    }

    // On success this replaces the program, models and handles; on failure the old ones stay.
    buildHeadShaders();
}

bool BinauralHeadView::openGLCanDrawTheHead()
{
    // No GLSL version: no shaders at all, as with OpenGL 1.1.
    if (juce::OpenGLShaderProgram::getLanguageVersion() <= 0.0)
        return false;

    // Windows hands out no function the driver lacks (Linux's GLX gives a
    // stub for any name, so there the version above decides).
    return glCreateShader != nullptr && glShaderSource != nullptr && glCompileShader != nullptr && glCreateProgram != nullptr
        && glAttachShader != nullptr && glLinkProgram != nullptr && glUseProgram != nullptr && glGetAttribLocation != nullptr
        && glGetUniformLocation != nullptr && glUniformMatrix4fv != nullptr && glUniform4f != nullptr
        && glGenBuffers != nullptr && glBindBuffer != nullptr && glBufferData != nullptr && glBufferSubData != nullptr
        && glDeleteBuffers != nullptr && glVertexAttribPointer != nullptr && glEnableVertexAttribArray != nullptr
        && glDisableVertexAttribArray != nullptr;
}

void BinauralHeadView::handleAsyncUpdate()
{
    // The context draws over whatever the component paints; without it the
    // component's own paint() shows.
    openGLContext.detach();
    // paint() now sees openGLUnusable set and draws the text.
    repaint();
}

void BinauralHeadView::buildHeadShaders()
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (openGLContext);

    // The helpers adapt the GL2-style sources (attribute, varying, gl_FragColor) to the context's
    // GLSL version before compiling.
    if (! program->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (vertexShaderSource))
        || ! program->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentShaderSource))
        || ! program->link())
    {
        // Keep whatever was there: the last good program and models, or none,
        // in which case the frames only clear.
        DBG ("Head view shaders: " << program->getLastError());
        return;
    }

    // The old handles belong to the program about to be replaced, so they go first; the old models
    // delete their buffers now, while the context is active.
    uniforms.reset();
    attributes.reset();
    coverageModel.reset();
    headModel.reset();

    shader = std::move (program);
    shader->use();

    // The head model is drawn as triangles; the coverage model only lends its first shape's vertex
    // buffer, whose size caps the number of points.
    headModel = std::make_unique<RenderModel>();
    coverageModel = std::make_unique<RenderModel>();

    // Give a new context the points the last one had, as far as they fit.
    if (! coverageModel->meshes.empty())
    {
        const auto& storage = *coverageModel->meshes.front();
        // With 4000 kept points and a buffer of 3500 vertices, 3500 are kept. The reserve lets
        // later resizes up to the buffer's size happen without reallocating.
        coveragePoints.resize (std::min (coveragePoints.size(), static_cast<size_t> (storage.vertexCount)));
        coveragePoints.reserve (static_cast<size_t> (storage.vertexCount));

        glBindBuffer (GL_ARRAY_BUFFER, storage.vertexBuffer);
        // The kept points are written from slot 0; an empty vector writes nothing.
        glBufferSubData (GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr> (coveragePoints.size() * sizeof (RenderVertex)), coveragePoints.data());
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }

    // The handles are made last, against the program that is now in use.
    attributes = std::make_unique<Attributes> (*shader);
    uniforms = std::make_unique<Uniforms> (*shader);
}

void BinauralHeadView::renderOpenGL()
{
    // Sleeps on the render thread only when the driver's buffer swap does not already hold the
    // loop to the display.
    framePacer.waitForNextFrame();
    drawFrame();
}

void BinauralHeadView::drawFrame()
{
    // Every frame clears, even when nothing else is drawn, so an unbuilt or failed view shows the
    // background colour. Each relaxed load stands alone: a stale value is only shown one frame
    // late.
    juce::OpenGLHelpers::clear (juce::Colour (backgroundArgb.load (std::memory_order_relaxed)));

    const auto width = viewWidth.load (std::memory_order_relaxed);
    const auto height = viewHeight.load (std::memory_order_relaxed);

    // shader is set in the same buildHeadShaders() call as the models and handles, so past this
    // check they are all non-null. The size is zero until the first resized().
    if (shader == nullptr || width <= 0 || height <= 0)
        return;

    // The depth test lets the near side of the head hide its far side and the points behind it.
    glEnable (GL_DEPTH_TEST);
    glDepthFunc (GL_LESS);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const auto scale = static_cast<float> (openGLContext.getRenderingScale());
    // viewWidth and viewHeight are logical pixels; a 400×300 view at scale 2 gets an 800×600
    // viewport.
    glViewport (0, 0, juce::roundToInt (scale * static_cast<float> (width)), juce::roundToInt (scale * static_cast<float> (height)));

    // Uniform values apply to the program in use, so it is bound again before they are set.
    shader->use();

    // Computed once per frame and shared with drawCoverage(), so new points mark this frame's
    // pose.
    const Eigen::Matrix4f modelMatrix = modelMatrixFromAngles (zRotationDeg.load (std::memory_order_relaxed),
                                                               xRotationDeg.load (std::memory_order_relaxed),
                                                               yRotationDeg.load (std::memory_order_relaxed));

    // Eigen matrices are column-major by default, so data() gives the order that OpenGL expects
    // without a transpose (GL_FALSE).
    if (uniforms->projectionMatrix != nullptr)
        uniforms->projectionMatrix->setMatrix4 (projectionMatrixFor (static_cast<float> (width), static_cast<float> (height)).data(), 1, GL_FALSE);

    if (uniforms->viewMatrix != nullptr)
        uniforms->viewMatrix->setMatrix4 (viewMatrix().data(), 1, GL_FALSE);

    if (uniforms->modelMatrix != nullptr)
        uniforms->modelMatrix->setMatrix4 (modelMatrix.data(), 1, GL_FALSE);

    if (uniforms->lightPosition != nullptr)
        uniforms->lightPosition->set (kLightPosition[0], kLightPosition[1], kLightPosition[2], kLightPosition[3]);

    for (const auto& mesh : headModel->meshes)
        drawMesh (*mesh);

    // Drawn after the head with depth testing still on, so points behind the head stay hidden.
    drawCoverage (modelMatrix);

    // Unbinds so that no buffer stays bound between frames.
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
}

void BinauralHeadView::drawMesh (const GpuMesh& mesh)
{
    glBindBuffer (GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    // glVertexAttribPointer records the vertex buffer bound when it is called, so the attributes
    // are set only after the mesh's buffer is bound.
    enableAttributes();
    // nullptr is a byte offset of 0 into the bound element buffer.
    glDrawElements (GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    disableAttributes();
}

void BinauralHeadView::drawCoverage (const Eigen::Matrix4f& modelMatrix)
{
    if (coverageModel->meshes.empty())
        return;

    // The acquire pairs with the release stores of addCoveragePoint() and resetCoverage(); one
    // 64-bit load gives a reset count and point count from the same write.
    const auto record = coverageRecord.load (std::memory_order_acquire);
    const auto resets = static_cast<juce::uint32> (record >> 32);
    const auto requested = static_cast<size_t> (static_cast<juce::uint32> (record));

    // A changed reset count, however many resets came between two frames, empties the stored
    // points. Resets 3 and count 5 against 2 seen clears them, then stores 5 new ones below.
    if (resets != coverageResetsSeen)
    {
        coverageResetsSeen = resets;
        coveragePoints.clear();
    }

    const auto& storage = *coverageModel->meshes.front();
    // Requests beyond the buffer's capacity are counted but never stored: 6000 requested against
    // 5000 vertices gives 5000.
    const auto wanted = std::min (requested, static_cast<size_t> (storage.vertexCount));

    glBindBuffer (GL_ARRAY_BUFFER, storage.vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, storage.indexBuffer);

    // Points added since the last frame all face the viewer now: each is
    // stored once, in the next free slot.
    if (coveragePoints.size() < wanted)
    {
        // All points added since the last frame get the same position, so several added between
        // two frames land on one spot. From 10 stored and 13 wanted, slots 10 to 12 are filled and
        // only those three vertices uploaded.
        const auto firstNew = coveragePoints.size();
        coveragePoints.resize (wanted, makeCoveragePoint (modelMatrix));
        glBufferSubData (GL_ARRAY_BUFFER,
                         static_cast<GLintptr> (firstNew * sizeof (RenderVertex)),
                         static_cast<GLsizeiptr> ((wanted - firstNew) * sizeof (RenderVertex)),
                         coveragePoints.data() + firstNew);
    }

    // After a reset with no new points, nothing is drawn.
    if (coveragePoints.empty())
        return;

    glPointSize (kCoveragePointSize);
    enableAttributes();
    // Draws the first stored points from the buffer; its other slots still hold head geometry and
    // are not drawn.
    glDrawArrays (GL_POINTS, 0, static_cast<GLsizei> (coveragePoints.size()));
    disableAttributes();
}

void BinauralHeadView::enableAttributes()
{
    // With a buffer bound, OpenGL reads the pointer argument as a byte offset into it, hence the
    // cast from offset.
    const auto enable = [] (const std::unique_ptr<juce::OpenGLShaderProgram::Attribute>& attribute, GLint components, size_t offset)
    {
        if (attribute == nullptr)
            return;

        glVertexAttribPointer (attribute->attributeID, components, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*> (offset));
        glEnableVertexAttribArray (attribute->attributeID);
    };

    // Position and normal take 3 floats each, colour 4, texture coordinate 2.
    enable (attributes->position, 3, offsetof (RenderVertex, position));
    enable (attributes->normal, 3, offsetof (RenderVertex, normal));
    enable (attributes->sourceColour, 4, offsetof (RenderVertex, colour));
    enable (attributes->textureCoordIn, 2, offsetof (RenderVertex, textureCoord));
}

void BinauralHeadView::disableAttributes()
{
    // Disables the same set that enableAttributes() turned on, so the next draw starts from none.
    for (const auto* attribute : { attributes->position.get(), attributes->normal.get(),
                                   attributes->sourceColour.get(), attributes->textureCoordIn.get() })
        if (attribute != nullptr)
            glDisableVertexAttribArray (attribute->attributeID);
}

void BinauralHeadView::openGLContextClosing()
{
    // After this shader is null, so frames only clear until the next buildHeadShaders();
    // coveragePoints stay, for that call to upload again.
    shader.reset();
    headModel.reset();
    coverageModel.reset();
    attributes.reset();
    uniforms.reset();
}

//==============================================================================
void BinauralHeadView::addCoveragePoint() noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto record = coverageRecord.load (std::memory_order_relaxed);

    // The point count saturates at its 32-bit maximum instead of carrying into the reset count.
    if (static_cast<juce::uint32> (record) != std::numeric_limits<juce::uint32>::max())
        coverageRecord.store (record + 1, std::memory_order_release);
}

void BinauralHeadView::resetCoverage() noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto resets = (coverageRecord.load (std::memory_order_relaxed) >> 32) + 1;
    coverageRecord.store (resets << 32, std::memory_order_release);
}

int BinauralHeadView::getCoveragePointCount() const noexcept
{
    const auto count = static_cast<juce::uint32> (coverageRecord.load (std::memory_order_relaxed));
    // The 32-bit count can exceed int: 4294967295 is returned as 2147483647.
    return static_cast<int> (std::min (count, static_cast<juce::uint32> (std::numeric_limits<int>::max())));
}

//==============================================================================
void BinauralHeadView::paint (juce::Graphics& g)
{
    // While OpenGL draws, it covers the component and nothing is painted.
    if (! openGLUnusable.load())
        return;

    // The same colour the OpenGL frames clear with.
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (20.0f));
    g.drawFittedText ("The 3D head cannot be shown: this computer's graphics driver offers no OpenGL 2 "
                      "(as over Remote Desktop, in a virtual machine or with Windows' basic display driver).\n\n"
                      "The measurement works without it. To see the head, run the app on the laptop itself "
                      "with its own graphics driver installed.",
                      getLocalBounds().reduced (20), juce::Justification::centred, 12);
}

void BinauralHeadView::resized()
{
    // Stored atomically; the next frame uses them for the viewport and the projection's aspect.
    viewWidth = getWidth();
    viewHeight = getHeight();
}

void BinauralHeadView::visibilityChanged()
{
    // Being shown or hidden can change which display the view is on.
    updateFrameRate();
}

void BinauralHeadView::parentHierarchyChanged()
{
    updateFrameRate();
    // A new parent can change both the display and the colour that findColour() resolves.
    updateBackgroundColour();
}

void BinauralHeadView::lookAndFeelChanged()
{
    updateBackgroundColour();
}

void BinauralHeadView::colourChanged()
{
    updateBackgroundColour();
}

void BinauralHeadView::updateFrameRate()
{
    // The display the view is on, or the main one until it is on screen.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    // No display, or no known rate, passes 0, which the pacer replaces with its fallback rate.
    framePacer.setFrameRateHz (display != nullptr ? display->verticalFrequencyHz.value_or (0.0) : 0.0);
}

void BinauralHeadView::updateBackgroundColour()
{
    // findColour() looks through the component, its parents and the look and feel; the ARGB word
    // lets the render thread read the result with one atomic load.
    backgroundArgb = findColour (juce::ResizableWindow::backgroundColourId).getARGB();
}
