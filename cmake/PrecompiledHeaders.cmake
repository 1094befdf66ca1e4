# Most of the time spent compiling one of our files goes into the headers of
# the JUCE modules, Eigen and GoogleTest, and every build (plain, two
# sanitizers, Windows) pays it again for each file. Each big target therefore
# parses them once, into a precompiled header of its own: a target's header
# is built with exactly that target's flags, so it needs no care when flags
# differ between targets.
#
# A file still includes what it uses, as if there were no precompiled header;
# configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check that it does.
# The targets that use these lists hold C++ files only: the headers are C++.

# What the files of the window-free core use.
set(PINNAVOX_CORE_HEADERS
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_graphics/juce_graphics.h>
    <Eigen/Geometry>)

# What the components add.
set(PINNAVOX_UI_HEADERS
    ${PINNAVOX_CORE_HEADERS}
    <juce_gui_basics/juce_gui_basics.h>
    <juce_opengl/juce_opengl.h>
    <juce_audio_utils/juce_audio_utils.h>)

# The JUCE modules' own source files are compiled as part of core. Each
# expects its module's header first, with its own settings in front of it
# (native headers, Objective-C helpers and the like), so no precompiled header
# may come before it. Call this in the folder that defines the target that
# compiles them.
function(pinnavox_skip_precompiled_headers_for_juce_modules)
    get_property(modules GLOBAL PROPERTY _juce_module_names)
    if(NOT modules)
        message(FATAL_ERROR "JUCE's list of modules is missing: its CMake support has changed, so which "
                            "of core's sources are JUCE's own needs finding out anew.")
    endif()
    foreach(module IN LISTS modules)
        get_target_property(sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        if(sources)
            set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
