#pragma once
// pagora-upload as a program: the application object, the language table,
// Ctrl+C and SIGTERM, the command and the exit code. It shares the
// application folder (account, options, cache) with the desktop program.

int RunUploadProgram(int argc, char** argv);
