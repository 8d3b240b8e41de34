# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads,
# so that std::thread and std::mutex work). Programs built with it run here
# under Wine: CTest and test discovery start them through the emulator.
#
# PAGORA_WIN_PREFIX: a folder with the Windows builds of the libraries
# (from scripts/windows/build-deps.sh); searched before anything else and
# the only place libraries and headers are taken from.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres REQUIRED)

find_program(PAGORA_WINE NAMES wine64 wine)
if(PAGORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAGORA_WINE})
endif()

# Environment variables do not reach try_compile projects; variables named here do.
if(NOT PAGORA_WIN_PREFIX AND DEFINED ENV{PAGORA_WIN_PREFIX})
  set(PAGORA_WIN_PREFIX "$ENV{PAGORA_WIN_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAGORA_WIN_PREFIX)

# The prefix comes first: Debian's mingw-w64 sysroot may hold a zlib of its own.
set(CMAKE_FIND_ROOT_PATH ${PAGORA_WIN_PREFIX} /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
