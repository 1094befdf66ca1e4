#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

/*  The start-up baseline: the least a JUCE application with an OpenGL view
    does before its window appears. A native-titled DocumentWindow covering
    the screen, its content a component with an OpenGL context attached,
    built like PinnavoxApp (same JUCE modules and flags, from the same core
    library). tools/measure-startup.sh times both from process start to the
    window being mapped. */

namespace
{
class GlContent final : public juce::Component
    , private juce::OpenGLRenderer
{
public:
    GlContent()
    {
        context.setRenderer (this);
        context.setContinuousRepainting (true);
        context.attachTo (*this);
    }

    ~GlContent() override { context.detach(); }

private:
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override { juce::OpenGLHelpers::clear (juce::Colours::black); }
    void openGLContextClosing() override {}

    juce::OpenGLContext context;
};

class BareWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "PinnavoxBareWindow"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(), juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new GlContent(), false);
        window->setResizable (false, false);
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            window->setBounds (display->userArea);
        else
            window->centreWithSize (800, 600);

        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
