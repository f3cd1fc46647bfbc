# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_declex_triplet i686-w64-mingw32)
# The win32 thread model needs no winpthread DLL beside ours.
find_program(CMAKE_C_COMPILER NAMES ${_declex_triplet}-gcc-win32 ${_declex_triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_declex_triplet}-g++-win32 ${_declex_triplet}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_declex_triplet}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${_declex_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests of the cross build run under Wine.
find_program(DECLEX_WINE NAMES wine)
if(DECLEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DECLEX_WINE})
endif()
