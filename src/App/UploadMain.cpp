// pagora-upload: the headless upload command for scripts and CI.
#include "App/UploadProgram.h"
#include "Platform/Memory.h"

int main(int argc, char** argv) {
    Platform::ReturnLargeBlocksAtOnce();
    return RunUploadProgram(argc, argv);
}
