# Compiles through ccache when it is installed, so that the build folders
# CI makes afresh on every run (Release, the sanitizers, Windows) compile
# only what changed since the last run on that machine. The cache lives
# outside the checkout (ccache's own default, ~/.cache/ccache), paths are
# hashed relative to the checkout so that another clone in another folder
# finds the same objects, and debug information keeps the compiler's
# working directory out of the hash for the same reason.
#
# Off with -DPINNAVOX_COMPILER_CACHE=OFF; a launcher given on the command
# line or in the environment (CMAKE_CXX_COMPILER_LAUNCHER) is left alone.
option(PINNAVOX_COMPILER_CACHE "Compile through ccache when it is installed" ON)

if(NOT PINNAVOX_COMPILER_CACHE OR DEFINED CMAKE_CXX_COMPILER_LAUNCHER OR DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    return()
endif()

find_program(PINNAVOX_CCACHE ccache)
if(NOT PINNAVOX_CCACHE)
    return()
endif()

# The precompiled headers need pch_defines and time_macros. The headers the
# build generates (the embedded resources, the precompiled header's own)
# are written moments before the files that include them compile, which
# ccache's include file checks would take for an edit during the compile.
set(pinnavox_ccache_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${PINNAVOX_CCACHE})
set(CMAKE_C_COMPILER_LAUNCHER ${pinnavox_ccache_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${pinnavox_ccache_launcher})
