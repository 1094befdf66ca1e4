# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread
# model, so std::thread and std::mutex work) and runs what it builds under
# Wine. Used by tools/build-windows.sh; by hand:
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPINNAVOX_WINDOWS_DEPS="<prefix with the cross-built libpng, libjpeg, GoogleTest>;<one with netCDF and HDF5>"
#
# How the executables are linked (statically, so that they import only system
# DLLs) is the project's decision and lives in cmake/WindowsTarget.cmake.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PINNAVOX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PINNAVOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINNAVOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PINNAVOX_MINGW_TRIPLE}-windres)

# Libraries, headers and CMake packages come only from the mingw-w64 sysroot
# (zlib) and from the prefix of libraries cross-built for this tree; never from
# the build machine's own /usr. Programs (juceaide, wine) are the build
# machine's.
set(PINNAVOX_WINDOWS_DEPS "" CACHE STRING "Prefixes (a list) holding the cross-built libpng, libjpeg, GoogleTest, netCDF and HDF5")
set(CMAKE_FIND_ROOT_PATH /usr/${PINNAVOX_MINGW_TRIPLE} ${PINNAVOX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Two packages are exceptions: JUCE (module sources plus the host's juceaide)
# and Eigen (headers only) are the same for every target, so they are taken
# from the build machine. A cross find_package would not look there.
if(NOT JUCE_DIR)
    file(GLOB _pinnavox_juce_dirs /usr/lib/*/cmake/JUCE-*)
    if(_pinnavox_juce_dirs)
        list(SORT _pinnavox_juce_dirs COMPARE NATURAL ORDER DESCENDING)
        list(GET _pinnavox_juce_dirs 0 _pinnavox_juce_dir)
        set(JUCE_DIR ${_pinnavox_juce_dir} CACHE PATH "Debian's JUCE CMake package")
    endif()
endif()
if(NOT Eigen3_DIR)
    set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Debian's Eigen CMake package")
endif()

# ctest and gtest_discover_tests run the .exe files through Wine, in a prefix
# inside the build tree whose Documents folder is a plain folder of its own
# (see tools/wine-run.sh): the tests never write into the user's ~/.wine or
# ~/Documents, whoever starts ctest.
set(PINNAVOX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix the Windows programs run in")
get_filename_component(_pinnavox_wine_run "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_pinnavox_wine_run} ${PINNAVOX_WINE_PREFIX})
