/* Holds the program's single-instance mutex the way a running Pagora does,
 * for the installer's test (scripts/windows/installer-test.sh):
 *   hold-mutex.exe SECONDS READY_FILE RELEASED_FILE [STOP_FILE]
 * Creates and owns the mutex, then writes READY_FILE; keeps it for SECONDS,
 * or until STOP_FILE exists; writes RELEASED_FILE just before letting it go,
 * so that anything written after the mutex was gone is newer than that file.
 * Exits with 0, or 1 when the mutex could not be made its own.
 * Compiled by the test with mingw-w64; not part of the tests' CMake project. */
#include <windows.h>
#include <wchar.h>

static const wchar_t MutexName[] = L"Lumivex_Pagora_7C41B2E9-58D0-4A6F-9E13-2B8D5F07A4C6";

static int writeMarker(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, "x\n", 2, &written, NULL);
    return CloseHandle(file) && ok && written == 2;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || argc > 5)
        return 1;
    const long seconds = wcstol(argv[1], NULL, 10);
    const wchar_t* stopFile = argc == 5 ? argv[4] : NULL;

    HANDLE mutex = CreateMutexW(NULL, TRUE, MutexName);
    if (mutex == NULL || GetLastError() == ERROR_ALREADY_EXISTS)
        return 1;
    if (!writeMarker(argv[2]))
        return 1;

    const ULONGLONG until = GetTickCount64() + (ULONGLONG)seconds * 1000;
    while (GetTickCount64() < until) {
        if (stopFile != NULL && GetFileAttributesW(stopFile) != INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(100);
    }

    if (!writeMarker(argv[3]))
        return 1;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
