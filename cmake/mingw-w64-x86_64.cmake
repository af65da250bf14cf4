# Cross-build for 64-bit Windows with Debian's mingw-w64 (the -posix thread variant, which
# std::thread and std::mutex need). Programs are linked statically, so a built .exe runs on its
# own without the compiler's runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TEMBRIS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEMBRIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEMBRIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEMBRIS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEMBRIS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: only system DLLs are needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Qt 6 for mingw-w64 as scripts/build-qt-mingw builds it, and what CMAKE_PREFIX_PATH names: with
# the find mode ONLY above, a prefix is searched only as a root of its own.
if(IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
  set(TEMBRIS_CACHE_HOME "$ENV{XDG_CACHE_HOME}")
else()
  set(TEMBRIS_CACHE_HOME "$ENV{HOME}/.cache")
endif()
set(TEMBRIS_QT_MINGW_PREFIX "${TEMBRIS_CACHE_HOME}/tembrisw32/qt6-mingw-6.4.2")
list(APPEND CMAKE_FIND_ROOT_PATH ${TEMBRIS_QT_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
