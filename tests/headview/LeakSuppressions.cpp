// Leaks of the system's OpenGL stack, outside this project, which
// LeakSanitizer would otherwise report when the head view tests end.

#include "LeakSuppressions.h"

#ifndef _WIN32
 #include <dlfcn.h>
 #include <link.h>

 #include <string>
 #include <vector>
#endif

// LeakSanitizer reads this function in place of a suppressions file (no
// environment needed); without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    // JUCE 7.0.5 never frees the visual that glXGetVisualFromFBConfig
    // returns (juce_OpenGL_linux_X11.h): 640 bytes for every OpenGL context.
    // JUCE's own XGetVisualInfo calls free theirs.
    return "leak:XGetVisualInfo\n";
}

void keepOpenGLDriverLoaded()
{
#ifndef _WIN32
    // Closing the X display at the end unloads Mesa's driver and the LLVM it
    // compiles shaders with; what they still held would then look leaked, as
    // nothing is left to point to it. Kept loaded, it does not.
    // The names are gathered first and opened afterwards: dlopen inside
    // dl_iterate_phdr's callback holds the loader's lock while it takes
    // ThreadSanitizer's, which Mesa's shader compiler, loading a library on
    // the OpenGL thread at the same moment, takes in the other order.
    std::vector<std::string> driverLibraries;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* found)
                     {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";

        if (name.find ("_dri.so") != std::string::npos || name.find ("libLLVM") != std::string::npos)
            static_cast<std::vector<std::string>*> (found)->push_back (name);

        return 0; },
                     &driverLibraries);

    for (const auto& name : driverLibraries)
        dlopen (name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
