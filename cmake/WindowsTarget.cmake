# Windows builds with MinGW (cross from Linux with cmake/mingw-w64-x86_64.cmake,
# or natively under MSYS2): every executable links its C and C++ runtimes,
# winpthreads, zlib, libpng and libjpeg statically, so that PinnavoxApp.exe and
# the test programs import only DLLs that every Windows has. A user copies one
# file; a test under Wine finds no missing DLL.
if(NOT MINGW)
    return()
endif()

# find_library would otherwise prefer the import library libz.dll.a, which
# makes the executable depend on zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

add_link_options(-static -static-libgcc -static-libstdc++)

# A release carries no symbol table, which would make a third of the file.
add_link_options($<$<CONFIG:Release>:-s>)
