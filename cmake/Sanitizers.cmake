# One sanitizer family per build folder: ASan and UBSan go together, TSan
# runs alone, and the fuzzing build adds libFuzzer's coverage to ASan and UBSan.
if(SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(SANITIZE STREQUAL "fuzzer")
    # Coverage for libFuzzer everywhere, with ASan and UBSan to turn memory
    # errors and undefined behaviour into findings; only the fuzz targets
    # link libFuzzer's main (tests/fuzz/). Needs clang.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SANITIZE=fuzzer needs clang (CMAKE_CXX_COMPILER=clang++-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT SANITIZE STREQUAL "")
    message(FATAL_ERROR "SANITIZE must be empty, 'address', 'thread' or 'fuzzer', not '${SANITIZE}'")
endif()

# How the sanitizer builds compile, beyond the sanitizer itself. A report
# needs function names, files and lines, which line tables (-g1) give; full
# debug information makes every file take longer to compile for nothing the
# suites use (reconfigure with SANITIZE_DEBUG_INFO=-g to step through one in a
# debugger). ThreadSanitizer runs at -O1, as its documentation suggests: fast
# enough for the suite, and much quicker to build than -O2. Core links this
# after JUCE's recommended flags, so for Debug these come after JUCE's -g -O0
# and the last -g wins.
set(SANITIZE_DEBUG_INFO "-g1" CACHE STRING "Debug information level of the sanitizer builds")
add_library(sanitizer_build_flags INTERFACE)
if(SANITIZE STREQUAL "address")
    target_compile_options(sanitizer_build_flags INTERFACE ${SANITIZE_DEBUG_INFO})
elseif(SANITIZE STREQUAL "thread")
    target_compile_options(sanitizer_build_flags INTERFACE -O1 ${SANITIZE_DEBUG_INFO})
endif()
