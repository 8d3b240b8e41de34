#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace TestUtils {

// The fresh folder that TestMain made for this test process; HOME, the XDG
// folders and TMPDIR all point below it.
QString SandboxRoot();

// A new empty folder below the sandbox.
QString NewTempDir();

// Points the user's data folder (where the program keeps its folder) at a
// new empty folder: XDG_DATA_HOME here, the variable the Windows data
// folder follows in the test prefix there (scripts/windows/test.sh).
void UseFreshDataFolder();

// True when the test runs under Wine, which lacks some tools of Windows
// (PowerShell among them).
bool RunsUnderWine();

// The id of a process that has ended: whose part files nothing writes any more.
qint64 EndedProcessId();

// Processes Qt events until pred() is true. The limit only guards against a
// hang: tests never depend on how fast something happens.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60));

QByteArray ReadAll(const QString& path);

// Everything the loggers have written so far (all files of the log folder).
QString LogText();
void WriteAll(const QString& path, const QByteArray& data);

// The first of `count` consecutive ports on 127.0.0.1 that are free now,
// below the range of ephemeral ports so that no server started with port 0
// and no outgoing connection takes one meanwhile. Throws when none is found.
int FreePortBlock(int count);
// A port on 127.0.0.1 on which nothing listens (until someone takes it).
int ClosedPort();

} // namespace TestUtils

#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
