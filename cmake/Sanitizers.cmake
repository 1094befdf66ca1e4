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
