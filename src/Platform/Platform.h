#pragma once
// Operating-system services. Every header of this folder uses standard C++
// types only: text is UTF-8 std::string, paths are std::filesystem::path.
// Each service is implemented once for Windows (*_win.cpp, Windows API and
// the standard library only) and once for Linux/POSIX (*_posix.cpp).

#include "Platform/Console.h"
#include "Platform/FileSync.h"
#include "Platform/Folders.h"
#include "Platform/NamedLock.h"
#include "Platform/PortProcess.h"
#include "Platform/Shell.h"
#include "Platform/WindowTitle.h"
