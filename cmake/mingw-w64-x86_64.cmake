# Cross-builds the 64-bit Windows plug-in, tools and tests on Debian with MinGW-w64 (posix threads):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DBRISVANE_MINGW_PREFIX=<folder with the static libpng and libjpeg>
# scripts/build-windows.sh does all of it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRISVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${BRISVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRISVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${BRISVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${BRISVANE_MINGW_TRIPLE}-ar)
set(CMAKE_RANLIB       ${BRISVANE_MINGW_TRIPLE}-ranlib)

# Libraries and headers come from the MinGW tree and from the prefix of the image libraries built
# for it; programs (the framework's juceaide helper among them) are the build machine's own.
set(BRISVANE_MINGW_PREFIX "" CACHE PATH "Prefix holding the static MinGW builds of libpng and libjpeg")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRISVANE_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${BRISVANE_MINGW_TRIPLE})
if(BRISVANE_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${BRISVANE_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives only: the module and the programs must need nothing but Windows' own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# A cross configure does not look in the build machine's package folders; the framework's CMake
# support (and its native juceaide) is Debian's.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "The framework's CMake folder")

# The C and C++ runtimes and winpthread linked in statically, for programs and for the module.
# CMake's default MinGW system libraries (kernel32, user32, gdi32, ...) stay as they are.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (ctest, and the framework's test discovery).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
