// The build's layer check, run on small source trees: what it lets through
// and what fails the build.
#include "support/TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Errors;
};

// Writes each file, named relative to the tree root such as "Low/Base.h", under a fresh temp "src"
// folder, creating its parent folders first. It then runs the check on that root with the layers
// named in order Low, Middle, High.
TRun RunCheck(const std::map<QString, QByteArray>& AFiles) {
    const QString root = TestUtils::NewTempDir() + "/src";
    for (const auto& [name, text] : AFiles) {
        QDir().mkpath(QFileInfo(root + "/" + name).path());
        TestUtils::WriteAll(root + "/" + name, text);
    }
    QProcess check;
    check.start(QStringLiteral(PAGORA_LAYER_CHECK_EXE), {root, "Low", "Middle", "High"});
    check.waitForFinished(60000);
    // A crash or a run past the 60-second wait gives -1, which matches neither expected exit code,
    // 0 or 1.
    return {check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1,
            QString::fromUtf8(check.readAllStandardError())};
}

TEST(LayerCheck, IncludesMustPointDownAndUnitsMustNotFormACircle) {
    // The sound tree holds the allowed forms: Middle and High include lower layers, Walk.cpp
    // includes a header of its own unit's layer and an unqualified "generated.h", and
    // Shell_win.cpp counts under the unit Low/Shell, as the platform-variant case below shows.
    const std::map<QString, QByteArray> sound = {
        {"Low/Base.h", "#pragma once\n#include <vector>\n"},
        {"Low/Base.cpp", "#include \"Low/Base.h\"\n"},
        {"Low/Shell_win.cpp", "#include \"Low/Shell.h\"\n#include \"Low/Base.h\"\n"},
        {"Low/Shell.h", "#pragma once\n"},
        {"Middle/Walk.h", "#pragma once\n#include \"Low/Base.h\"\n"},
        {"Middle/Walk.cpp", "#include \"Middle/Walk.h\"\n#include \"Middle/Links.h\"\n#include \"generated.h\"\n"},
        {"Middle/Links.h", "#pragma once\n"},
        {"High/App.cpp", "#include \"Middle/Walk.h\"\n#include \"Low/Shell.h\"\n"},
    };
    // Each case overlays Changed on the sound tree, replacing same-named files and adding new
    // ones. Said lists fragments that must appear in the error output. The climbing case spells
    // the directive "  #  include" to show that spaces around the hash are still recognised.
    const struct {
        const char* Name;
        std::map<QString, QByteArray> Changed;
        int ExitCode;
        QStringList Said;
    } cases[] = {
        {"includes down the layers, within a unit and of generated headers", {}, 0, {}},
        {"a climbing include",
         {{"Low/Base.cpp", "#include \"Low/Base.h\"\n  #  include \"Middle/Walk.h\"\n"}},
         1,
         {"Low/Base.cpp includes \"Middle/Walk.h\" of a higher layer"}},
        {"two units of one layer that use each other through their sources",
         {{"Middle/Links.cpp", "#include \"Middle/Links.h\"\n#include \"Middle/Walk.h\"\n"}},
         1,
         {"in a circle: Middle/Links, Middle/Walk"}},
        {"a circle through a platform variant",
         {{"Low/Base.cpp", "#include \"Low/Base.h\"\n#include \"Low/Shell.h\"\n"}},
         1,
         {"in a circle: Low/Base, Low/Shell"}},
        {"a folder that is no layer", {{"Other/X.h", "#pragma once\n"}}, 1, {"\"Other\" is not one of the layers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh copy of the sound tree, so one case's changes never reach
        // the next.
        std::map<QString, QByteArray> files = sound;
        for (const auto& [name, text] : c.Changed)
            files[name] = text;
        const TRun run = RunCheck(files);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
        for (const QString& said : c.Said)
            EXPECT_TRUE(run.Errors.contains(said)) << run.Errors.toStdString();
        // A passing run must also write nothing to standard error.
        if (c.ExitCode == 0) {
            EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.toStdString();
        }
    }
}

} // namespace
