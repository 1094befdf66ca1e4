#pragma once

/** Keeps the OpenGL driver that the process has loaded from being unloaded
    at exit, so that LeakSanitizer still sees what it holds. Call once a
    context has drawn. */
void keepOpenGLDriverLoaded();
