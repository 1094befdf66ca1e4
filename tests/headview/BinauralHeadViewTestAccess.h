#pragma once

#include "headview/BinauralHeadView.h"

/** Reaches the view's private parts, as the tests need them. */
struct BinauralHeadViewTestAccess
{
    static juce::OpenGLContext& context (BinauralHeadView& view) { return view.openGLContext; }
    static void setVertexShaderSource (BinauralHeadView& view, const juce::String& source) { view.vertexShaderSource = source; }
    static void buildHeadShaders (BinauralHeadView& view) { view.buildHeadShaders(); }
    static bool hasProgram (const BinauralHeadView& view) { return view.shader != nullptr; }
    static size_t storedCoveragePoints (const BinauralHeadView& view) { return view.coveragePoints.size(); }

    static int coverageCapacity (const BinauralHeadView& view)
    {
        return view.coverageModel == nullptr || view.coverageModel->meshes.empty() ? 0 : view.coverageModel->meshes.front()->vertexCount;
    }

    /** Makes the view judge the next context's driver unable to draw the
        head, as a driver without OpenGL 2 is. Before the view is shown. */
    static void standForADriverWithoutOpenGL2 (BinauralHeadView& view)
    {
        view.driverCheck = []
        { return false; };
    }
};
