// The headless upload command end to end: a synthetic export served by the
// preview stand-in, uploaded to the service stand-in, both on loopback. Most
// runs are in-process; a few run the real program.
#include "e2e/UploadCommandFixture.h"

using namespace UploadTests;

// Every case is refused before any work, with exit 2, the usage text on standard error and nothing
// on standard output. Values sit just outside the accepted ranges (port 0 and 65536, watch 0 and
// 86401), and other cases give an option without its value, a stray argument, or options that
// exclude each other.
TEST_F(UploadCommand, BadUsageExitsWithTwoAndTheUsageText) {
    const std::vector<QStringList> cases = {
        {"--bogus"},
        {"extra"},
        {"--port"},
        {"--port", "abc"},
        {"--port", "0"},
        {"--port", "65536"},
        {"--email", Email},
        {"--password", Password},
        {"--team="},
        {"--prototype", "proto-home", "--new-prototype", "Next"},
        {"--list", "--new-prototype", "Next"},
        {"--dir"},
        {"--dir", "x", "--port", "32767"},
        {"--name", "Shop"},
        {"--watch", "0"},
        {"--watch", "86401"},
        {"--watch", "soon"},
        {"--watch=x"},
        {"--service", "ftp://example.com"},
        {"--service"},
        {"--list", "--watch"},
    };
    for (const QStringList& arguments : cases) {
        // Run builds a new TUploadCommand for each case. The machine is not reset between cases.
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Code, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains("Usage: pagora-upload")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    // --help is the usage exit that succeeds, and it prints to standard output rather than
    // standard error.
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: pagora-upload"));
    // The program's version, whatever else is asked; not the protocol's client version.
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"--version", "--list"}}) {
        const TRun version = Run(arguments);
        EXPECT_EQ(version.Code, 0);
        // PAGORA_VERSION is joined to the literal at compile time, so it must expand to a string
        // literal.
        EXPECT_EQ(version.Out.trimmed(), QStringLiteral("pagora-upload " PAGORA_VERSION));
        EXPECT_TRUE(version.Err.isEmpty()) << version.Err.toStdString();
    }
}

TEST_F(UploadCommand, ListPrintsTeamsTheAppTreeAndThePrototypesWithTheirIds) {
    // Signed in with the account's mobile number, which the sign-in form accepts too.
    const TRun run = Run(QStringList{"--email", "13800000000", "--password", Password, "--list", "--team", "team-1",
                                     "--project", "app-shop"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // Indentation shows nesting. Teams and prototypes are indented two spaces, and each app-set
    // level adds two more. "(chosen)" marks the team and app named by --team and --project.
    const QStringList lines = run.OutLines();
    for (const char* expected :
         {"  team-1  Design team  (chosen)", "  team-2  Second team", "  app-loose  Loose app",
          "  set-1  Web projects  [app set]", "    app-shop  Shop  (chosen)", "    set-1-1  Archive  [app set]",
          "      app-old  Old shop", "  proto-home  Home", "  proto-checkout  Checkout"})
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << run.Out.toStdString();
    // Each app below its app set.
    EXPECT_LT(lines.indexOf("  set-1  Web projects  [app set]"), lines.indexOf("    app-shop  Shop  (chosen)"));
    EXPECT_LT(lines.indexOf("    set-1-1  Archive  [app set]"), lines.indexOf("      app-old  Old shop"));
    // Only the Axure prototypes that are in use.
    EXPECT_FALSE(run.Out.contains("proto-sketch"));
    EXPECT_FALSE(run.Out.contains("proto-removed"));
    EXPECT_FALSE(run.Out.contains("team-3"));

    // Listing chooses nothing for the next run.
    Restart();
    EXPECT_TRUE(AppOptions().Project()->ProjectID.isEmpty());
}

TEST_F(UploadCommand, UploadsThenFindsNothingToUploadWithTheRememberedAccountAndChoices) {
    // The first run carries the account, the port and all three IDs. The second run at the end
    // carries only the port, so it depends on what this run saved.
    const TRun first = Run(Credentials() + PreviewPort() + ShopHome());
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    // LastLine is the last non-empty line of standard output: the result key, a space, then the
    // prototype's page address.
    EXPECT_EQ(first.LastLine(), "key_upload_success " + PageAddress("proto-home"));
    const nlohmann::json uploaded = PrototypeByID("proto-home");
    ExpectExportOnService(uploaded);
    // The service counts uploads per prototype. The same count after the second run proves that
    // run sent nothing.
    EXPECT_EQ(uploaded["uploads"], 1);

    // The address is the prototype's web page.
    httplib::Client web("127.0.0.1", FService->Port());
    // Redirects are followed, so a page reached through a redirect still ends in 200.
    web.set_follow_location(true);
    const auto page = web.Get("/app/app-shop/prototype/proto-home");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // Progress on standard error, one line per stage and per ten points, with
    // the texts and percentages of the main view; never backwards.
    const QRegularExpression progressLine(R"(^ *(\d+)% (.*)$)");
    QStringList texts;
    int last = -1;
    for (const QString& line : first.Err.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = progressLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int percent = match.captured(1).toInt();
        EXPECT_GE(percent, last) << line.toStdString();
        last = percent;
        texts << match.captured(2);
    }
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), LumiMessage(msgCheckingNeedUpdate));
    EXPECT_TRUE(texts.contains(LumiMessage(msgUploading)));
    EXPECT_EQ(texts.last(), LumiMessage(msgPollingHint) + ".");
    // A successful run ends its progress at 99, not 100, on the polling hint.
    EXPECT_EQ(last, 99);

    // A new start: no credentials, no IDs, and quiet.
    Restart();
    EXPECT_EQ(AppOptions().Team()->TeamID, "team-1");
    EXPECT_EQ(AppOptions().Project()->ProjectID, "app-shop");
    EXPECT_EQ(AppOptions().Project()->PrototypeID, "proto-home");
    // --quiet must leave standard error empty while still printing the result line.
    const TRun second = Run(PreviewPort() + QStringList{"--quiet"});
    ASSERT_EQ(second.Code, 0) << second.Err.toStdString();
    EXPECT_EQ(second.LastLine(), "key_none_update");
    EXPECT_TRUE(second.Err.isEmpty()) << second.Err.toStdString();
    EXPECT_EQ(PrototypeByID("proto-home")["uploads"], 1);
}

TEST_F(UploadCommand, NewPrototypeIsCreatedChosenAndUploaded) {
    const TRun run = Run(Credentials() + PreviewPort() +
                             QStringList{"--team", "team-1", "--project", "app-shop", "--new-prototype", "Release 2"},
                         [](TUploadCommand& command) { command.SetProgressBar(true); });
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // The service assigns the new prototype's ID, so the prototype is found by its name.
    const nlohmann::json created =
        Prototype("app-shop", [](const nlohmann::json& p) { return p["name"] == "Release 2"; });
    ASSERT_TRUE(created.is_object());
    const QString id = QString::fromStdString(created["_id"].get<std::string>());
    EXPECT_EQ(run.LastLine(), "key_upload_success " + PageAddress(id));
    ExpectExportOnService(created);
    Restart();
    // The created prototype becomes the remembered choice for the next run.
    EXPECT_EQ(AppOptions().Project()->PrototypeID, id);

    // On a terminal: one bar redrawn in place, ended by a line break.
    EXPECT_TRUE(run.Err.startsWith("\r[")) << run.Err.toStdString();
    // arg(99, 3) right-aligns to " 99", so the final redraw ends in "]  99% " followed by the hint
    // and a period. Earlier redraws return with "\r", which leaves a single newline in the whole
    // output.
    EXPECT_TRUE(run.Err.endsWith("] " + QStringLiteral("%1%").arg(99, 3) + " " + LumiMessage(msgPollingHint) + ".\n"))
        << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
}

TEST_F(UploadCommand, FailuresExitWithOneAndTheMessageTheProgramShows) {
    // FreePortBlock returns the first of a block of ports where nothing listens, so a run pointed
    // at it finds no preview.
    const int unusedPort = FreePortBlock();
    struct TCase {
        QStringList Arguments;
        QString Message;
        std::string Fault = {}; // the query of a fault the service stand-in injects first
    };
    const QString invalidAccount = LumiMessage(msgLoginAccountInValidateHint);
    // Some cases are decided locally and others by a fault armed on the service: sign-in answering
    // code 5 with its own message, HTTP 500, a dropped team request, or a failed upload request. A
    // domain without a dot and a five-character password both give the invalid-account hint.
    const std::vector<TCase> cases = {
        {PreviewPort(), "No account is remembered on this machine"},
        {PreviewPort() + QStringList{"--email", Email, "--password", "wrong-pass"}, "Incorrect account or password"},
        // The service's own text, whatever it says.
        {PreviewPort() + Credentials(), "Account locked",
         "path=/v1/user/signin&code=5&message=Account%20locked&count=1"},
        {PreviewPort() + Credentials(), LumiMessage(msgLoginError), "path=/v1/user/signin&status=500&count=1"},
        {PreviewPort() + Credentials(), LumiMessage(msgTeamGetTeamInfoFailedHint), "path=/v1/team&drop=1&count=1"},
        {PreviewPort() + Credentials() + ShopHome(), LumiMessage(msgUploadFailed),
         "path=/v1/app/async/prototype/update-axure/&status=500&count=1"},
        {PreviewPort() + QStringList{"--email", "demo@example", "--password", Password}, invalidAccount},
        {PreviewPort() + QStringList{"--email", Email, "--password", "12345"}, invalidAccount},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-9"},
         R"(There is no team "team-9". There are: "Design team", "Second team".)"},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-1", "--project", "set-1"},
         R"("Web projects" is an app set, not an app)"},
        {PreviewPort() + Credentials() +
             QStringList{"--team", "team-1", "--project", "app-shop", "--prototype", "proto-sketch"},
         R"(There is no prototype "proto-sketch" in the app "Shop". There are: "Home", "Checkout".)"},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-2"}, LumiMessage(msgNoSelectedProject)},
        {Credentials() + QStringList{"--port", QString::number(unusedPort)},
         QStringLiteral("No Axure preview answers on port %1.").arg(unusedPort)},
    };
    httplib::Client service("127.0.0.1", FService->Port());
    for (const TCase& c : cases) {
        // Each case starts with no remembered account, options or cache, so a sign-in saved by an
        // earlier case cannot change its outcome.
        FreshMachine();
        if (!c.Fault.empty()) {
            // The fault is armed before the run, so it meets that run's matching request.
            ASSERT_TRUE(service.Post("/standin/fault?" + c.Fault));
        }
        const TRun run = Run(c.Arguments);
        // Runtime failures exit 1, apart from usage errors' 2, and still keep standard output
        // empty.
        EXPECT_EQ(run.Code, 1) << c.Arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.Message)) << c.Message.toStdString() << "\n" << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

TEST_F(UploadCommand, DiscoveryUsesTheOnePreviewAndNamesTheNewPrototypeAfterIt) {
    const int first = FreePortBlock();
    // first + 3 lies inside the free block, which discovery scans once SetDiscoveryFirstPort moves
    // its start there.
    const auto preview = StartPreview(first + 3, "Landing page");
    ASSERT_TRUE(preview);
    // No prototype chosen yet: as the start button, one named after the preview.
    const TRun run = Run(Credentials() + QStringList{"--team", "team-1", "--project", "app-shop"},
                         [first](TUploadCommand& command) { command.SetDiscoveryFirstPort(first); });
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // No prototype was chosen, so the new one takes the preview's name, "Landing page".
    const nlohmann::json created =
        Prototype("app-shop", [](const nlohmann::json& p) { return p["name"] == "Landing page"; });
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(run.LastLine(),
              "key_upload_success " + PageAddress(QString::fromStdString(created["_id"].get<std::string>())));
    ExpectExportOnService(created);
}

TEST_F(UploadCommand, DiscoveryRefusesToGuessBetweenSeveralPreviews) {
    const int first = FreePortBlock();
    const auto one = StartPreview(first, "One");
    // Both previews lie in the scanned block. Discovery must list each as "port N (name)" and stop
    // with exit 1 instead of picking one.
    const auto two = StartPreview(first + 7, "Two");
    ASSERT_TRUE(one && two);
    const TRun run = Run(Credentials(), [first](TUploadCommand& command) { command.SetDiscoveryFirstPort(first); });
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Several Axure previews")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("port %1 (One)").arg(first))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("port %1 (Two)").arg(first + 7))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
}

// ---------------------------------------------------------------- the program itself

TEST_F(UploadProgram, UploadsAgainstTheServiceNamedInItsEnvironment) {
    QStringList out;
    QString err;
    // Program starts the built executable with PAGORA_UPLOAD_SERVICE aimed at the test service and
    // the password on its standard input.
    ASSERT_EQ(Program(Credentials() + PreviewPort() + ShopHome(), out, err), 0) << err.toStdString();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), "key_upload_success " + PageAddress("proto-home"));
    ExpectExportOnService(PrototypeByID("proto-home"));
    EXPECT_TRUE(err.contains(LumiMessage(msgUploading))) << err.toStdString();

    // The program remembered the account and the choices in the shared folder.
    ASSERT_EQ(Program(PreviewPort(), out, err), 0) << err.toStdString();
    // Standard output must hold exactly one line.
    EXPECT_EQ(out, QStringList{"key_none_update"});
}

TEST_F(UploadProgram, ExitCodesForBadUsageAndForNoPreview) {
    QStringList out;
    QString err;
    // A non-numeric port is a usage error: exit 2 from the real program too.
    EXPECT_EQ(Program({"--port", "x"}, out, err), 2);
    EXPECT_TRUE(err.contains("Usage: pagora-upload")) << err.toStdString();

    // A separate process cannot move its discovery range, so the test skips if anything answers on
    // a default port that discovery would find.
    for (int i = 0; i < TPreviewManager::PortCount; ++i)
        if (!NothingListens(TPreviewManager::DefaultFirstPort + i))
            GTEST_SKIP() << "a port from 32767 to 32776 is in use on this machine";
    // No --port is given, so the default range is scanned and nothing answers there.
    EXPECT_EQ(Program(Credentials(), out, err), 1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(err.contains("No Axure preview found on ports 32767 to 32776. " + LumiMessage(msgNoAxurePreview)))
        << err.toStdString();
}

// ---------------------------------------------------------------- exported folders

// The files of one page and the two shared data files: what a partial upload
// of that page carries.
QStringList PatchEntriesFor(const TestUtils::TSyntheticExport& exported, const QString& page) {
    // For example, a page "home.html" gives "home", and every export file whose path contains it
    // is kept. The two shared data files are then added, and the list is sorted to compare with
    // sorted zip entries.
    const QString pageName = QString(page).remove(".html");
    QStringList expected;
    for (const QString& file : exported.AllFiles)
        if (file.contains(pageName))
            expected << file;
    expected << "data/document.js"
             << "data/styles.css";
    expected.sort();
    return expected;
}

TEST_F(UploadCommand, FolderUploadsWholeThenNothingThenTheChangedPageOnly) {
    const QStringList dir{"--dir", FExport.Root};
    const TRun first = Run(Credentials() + dir + ShopHome());
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    EXPECT_EQ(first.LastLine(), "key_upload_success " + PageAddress("proto-home"));
    ExpectExportOnService(PrototypeByID("proto-home"));

    // Only --dir is passed: the account and the three IDs come from the first run.
    const TRun unchanged = Run(dir);
    ASSERT_EQ(unchanged.Code, 0) << unchanged.Err.toStdString();
    EXPECT_EQ(unchanged.LastLine(), "key_none_update");

    const QString page = FExport.PageFiles.at(1);
    // Only this page changes, so the third run must send a patch rather than the whole export.
    TestUtils::RewriteSyntheticPage(FExport, page, 2);
    const TRun changed = Run(dir);
    ASSERT_EQ(changed.Code, 0) << changed.Err.toStdString();
    EXPECT_EQ(changed.LastLine(), "key_upload_success " + PageAddress("proto-home"));
    // The files as the folder holds them: nothing is added to them on the way.
    TZipArchive patch(TestUtils::ReadAll(GetPatchZipPath("proto-home")));
    QStringList entries = patch.EntryNames();
    entries.sort();
    EXPECT_EQ(entries, PatchEntriesFor(FExport, page));
    for (const QString& entry : entries)
        EXPECT_EQ(patch.ReadFile(entry), TestUtils::ReadAll(FExport.Root + "/" + entry)) << entry.toStdString();
    // The unchanged run added no upload, so the count goes from 1 to 2 only through the patch.
    EXPECT_EQ(PrototypeByID("proto-home")["uploads"], 2);
}

// Published from the preview, then from the folder it was exported to: the
// service already holds it.
TEST_F(UploadCommand, APreviewAndItsFolderAreTheSamePrototype) {
    const TRun preview = Run(Credentials() + PreviewPort() + ShopHome());
    ASSERT_EQ(preview.Code, 0) << preview.Err.toStdString();
    // The folder holds the same export the preview served, so the upload cache treats it as
    // already sent.
    const TRun folder = Run({"--dir", FExport.Root});
    ASSERT_EQ(folder.Code, 0) << folder.Err.toStdString();
    EXPECT_EQ(folder.LastLine(), "key_none_update");

    // And a change made to the folder goes up as the patch the preview would send.
    const QString page = FExport.PageFiles.at(2);
    TestUtils::RewriteSyntheticPage(FExport, page, 3);
    const TRun changed = Run({"--dir", FExport.Root});
    ASSERT_EQ(changed.Code, 0) << changed.Err.toStdString();
    // The entries must match those a preview of the changed page would patch.
    QStringList entries = TZipArchive(TestUtils::ReadAll(GetPatchZipPath("proto-home"))).EntryNames();
    entries.sort();
    EXPECT_EQ(entries, PatchEntriesFor(FExport, page));
}

// A new prototype is named after the folder, or as --name says; blanks and
// non-ASCII letters included.
TEST_F(UploadCommand, FolderNamesTheNewPrototype) {
    // The folder name has a blank and non-ASCII letters. The first case adds a trailing slash,
    // which must not produce an empty name.
    const QString named = TestUtils::NewTempDir() + QStringLiteral("/Shop 商店 v2");
    const TestUtils::TSyntheticExport exported = TestUtils::GenerateSyntheticExport(named, {});
    const QStringList app{"--team", "team-1", "--project", "app-shop"};
    struct TCase {
        QStringList Arguments;
        QString Name;
    };
    for (const TCase& c :
         {TCase{{"--dir", named + "/"}, QStringLiteral("Shop 商店 v2")},
          TCase{{"--dir", named, "--name", QStringLiteral("Landing 页 1")}, QStringLiteral("Landing 页 1")}}) {
        // The options are cleared, so each case creates its own prototype instead of reusing the
        // one the previous case remembered.
        FreshMachine();
        const TRun run = Run(Credentials() + app + c.Arguments);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const nlohmann::json created =
            Prototype("app-shop", [&](const nlohmann::json& p) { return p["name"] == c.Name.toStdString(); });
        ASSERT_TRUE(created.is_object()) << c.Name.toStdString();
        EXPECT_EQ(run.LastLine(),
                  "key_upload_success " + PageAddress(QString::fromStdString(created["_id"].get<std::string>())));
    }
}

TEST_F(UploadCommand, FoldersThatAreNoExportFailClearly) {
    const QString root = TestUtils::NewTempDir();
    ASSERT_TRUE(QDir(root).mkpath("pages"));
    // The pages folder holds a page, so it is rejected only for lacking data/document.js.
    TestUtils::WriteAll(root + "/pages/start.html", "<html></html>");
    TestUtils::WriteAll(root + "/file.txt", "text");
    struct TCase {
        QString Folder;
        QString Message;
    };
    for (const TCase& c :
         {TCase{root + "/missing", R"(There is no folder ")"}, TCase{root + "/file.txt", R"(There is no folder ")"},
          TCase{root + "/pages", R"(is not an Axure HTML export: it has no data/document.js.)"}}) {
        const TRun run = Run(Credentials() + QStringList{"--dir", c.Folder});
        EXPECT_EQ(run.Code, 1) << c.Folder.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

// Links out of the folder, and a file that leads out of it, bring nothing of
// what lies outside into the upload.
TEST_F(UploadCommand, FolderUploadReadsNothingOutsideTheFolder) {
    // The secret lies beside the export root, outside the folder being uploaded.
    const QString secret = QFileInfo(FExport.Root).absolutePath() + "/secret.txt";
    TestUtils::WriteAll(secret, "secret words\n");
    std::error_code error;
    // images/leak.png inside the export is a symbolic link to the secret.
    std::filesystem::create_symlink(Korvel::TextToPath(secret), Korvel::TextToPath(FExport.Root + "/images/leak.png"),
                                    error);
#ifdef _WIN32
    // Windows lets only privileged users make symbolic links (Wine none): the
    // references that lead out of the folder are tried all the same.
    if (error)
        std::cout << "symbolic links cannot be made here; the link is not tried\n";
#else
    ASSERT_FALSE(error);
#endif
    const QString page = FExport.Root + "/" + FExport.PageFiles.first();
    // The appended references reach the secret three ways: through the parent, through the link,
    // and from the root with "..".
    TestUtils::WriteAll(page,
                        TestUtils::ReadAll(page) +
                            R"(<a href="../secret.txt">x</a><img src="images/leak.png"><a href="/../secret.txt">)");
    const TRun run = Run(Credentials() + QStringList{"--dir", FExport.Root} + ShopHome());
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const std::string secretMd5 = Md5Upper("secret words\n").toStdString();
    const nlohmann::json uploaded = PrototypeByID("proto-home");
    // No uploaded name may contain "..", none may be the secret's name, and no file may have the
    // secret's digest. This holds even under the link's own name.
    for (const auto& [name, file] : uploaded["files"].items()) {
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name, "secret.txt");
        EXPECT_NE(file["md5"], secretMd5) << name;
    }
}

// A real export goes up from its folder as from a preview of it: the same
// files with the same bytes (but for what the preview adds, the start page's
// name marker and the pages' dates, and the page list, which names its
// prototype); a second run finds nothing to do.
TEST_F(UploadCommand, RealExportFoldersGoUpAsTheirPreviews) {
    const QDir fixtures(PAGORA_AXURE_FIXTURES);
    const QStringList exports = fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // PAGORA_AXURE_FIXTURES is a compile-time path. An empty folder skips the test instead of
    // failing it.
    if (exports.isEmpty())
        GTEST_SKIP() << "no real exports at " << PAGORA_AXURE_FIXTURES;
    const QStringList app{"--team", "team-1", "--project", "app-shop"};
    for (const QString& name : exports) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = fixtures.filePath(name);
        FreshMachine();
        const TRun fromFolder =
            Run(Credentials() + app + QStringList{"--dir", folder, "--new-prototype", name + " dir"});
        ASSERT_EQ(fromFolder.Code, 0) << fromFolder.Err.toStdString();
        const TRun again = Run({"--dir", folder});
        ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
        EXPECT_EQ(again.LastLine(), "key_none_update");

        // Port 0 lets the preview take any free port, which is then read back for --port.
        PreviewStandIn::TPreviewServer preview({folder.toStdString(), name.toStdString(), 0});
        ASSERT_TRUE(preview.Start());
        // The options are cleared again, so the preview upload creates its own "<name> preview"
        // instead of reusing the folder's prototype.
        FreshMachine();
        const TRun fromPreview =
            Run(Credentials() + app +
                QStringList{"--port", QString::number(preview.Port()), "--new-prototype", name + " preview"});
        ASSERT_EQ(fromPreview.Code, 0) << fromPreview.Err.toStdString();

        const auto filesOf = [&](const QString& prototype) {
            return Prototype("app-shop", [&](const nlohmann::json& p) { return p["name"] == prototype.toStdString(); })
                .value("files", nlohmann::json::object());
        };
        const nlohmann::json dirFiles = filesOf(name + " dir");
        const nlohmann::json previewFiles = filesOf(name + " preview");
        ASSERT_FALSE(dirFiles.empty());
        std::vector<std::string> dirNames, previewNames;
        for (const auto& [file, _] : dirFiles.items())
            dirNames.push_back(file);
        for (const auto& [file, _] : previewFiles.items())
            previewNames.push_back(file);
        // nlohmann::json objects iterate their keys in sorted order by default, so equal lists
        // mean equal sets of names.
        EXPECT_EQ(dirNames, previewNames);
        static const QRegularExpression pageData(R"(^files/[^/]+/data\.js$)");
        for (const auto& [file, entry] : dirFiles.items()) {
            // start.html, info.xml and each page's data.js differ by design between the two
            // sources, so only the remaining shared files are compared by digest.
            if (file == "start.html" || file == "info.xml" || pageData.match(QString::fromStdString(file)).hasMatch() ||
                !previewFiles.contains(file))
                continue;
            EXPECT_EQ(entry.at("md5"), previewFiles.at(file).at("md5")) << file;
        }
    }
}

// ---------------------------------------------------------------- --json

TEST_F(UploadCommand, JsonLinesCarryTheProgressAndEndWithTheResult) {
    const TRun run = Run(Credentials() + QStringList{"--dir", FExport.Root, "--json"} + ShopHome());
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    std::vector<QJsonObject> events;
    // In --json mode every line of standard output must parse as one JSON object.
    for (const QString& line : run.OutLines()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject()) << line.toStdString();
        events.push_back(document.object());
    }
    ASSERT_GE(events.size(), 3u);
    QStringList stages;
    int last = -1;
    // All events but the last are progress events whose percent never falls. Consecutive equal
    // stages collapse into one entry, so the list below also forbids any stage from coming back.
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"].toString(), "progress");
        const int percent = events[i]["percent"].toInt();
        EXPECT_GE(percent, last);
        last = percent;
        const QString stage = events[i]["stage"].toString();
        if (stages.isEmpty() || stages.last() != stage)
            stages << stage;
        EXPECT_FALSE(events[i]["message"].toString().isEmpty());
    }
    EXPECT_EQ(stages, (QStringList{"stage_checking", "stage_resource", "stage_upload", "stage_polling"}));
    const QJsonObject result = events.back();
    EXPECT_EQ(result["event"].toString(), "result");
    EXPECT_EQ(result["result"].toString(), "key_upload_success");
    EXPECT_EQ(result["url"].toString(), PageAddress("proto-home"));
    EXPECT_EQ(result["project"].toString(), "app-shop");
    EXPECT_EQ(result["prototype"].toString(), "proto-home");
    // JSON mode writes nothing to standard error on success.
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();

    // A failure is the last line too.
    const TRun failed = Run(QStringList{"--dir", FExport.Root + "/missing", "--json"});
    EXPECT_EQ(failed.Code, 1);
    const QJsonObject error = QJsonDocument::fromJson(failed.LastLine().toUtf8()).object();
    EXPECT_EQ(error["event"].toString(), "error");
    EXPECT_TRUE(error["message"].toString().contains("There is no folder")) << failed.Out.toStdString();
}

// ---------------------------------------------------------------- --watch

// A watching command, driven from the test: its JSON lines, its checks.
struct TWatching {
    // Out and Err are declared before Command, so they exist when it is built with references to
    // them and are destroyed after it.
    std::ostringstream Out, Err;
    int Code = -1;
    int Checks = 0;
    TUploadCommand Command;

    explicit TWatching(const QStringList& arguments)
        : Command(QStringList{"pagora-upload", "--watch", "--json"} + arguments, Out, Err) {
        Command.SetPollingInterval(20);
        Command.SetCredentialSources(TestCredentialSources());
        Command.SetWatchInterval(20);
        // Checks counts each watch check, so a test can wait for a number of checks with nothing
        // else to observe.
        Command.SetOnWatchCheck([this] { ++Checks; });
        Command.SetOnFinished([this](int exitCode) { Code = exitCode; });
        Command.Start();
    }
    qsizetype Count(const char* event) const {
        // The count searches the raw text for "event":"name" with no spaces, so it relies on the
        // compact JSON the command writes.
        return QString::fromStdString(Out.str()).count(QStringLiteral("\"event\":\"%1\"").arg(event));
    }
    bool WaitFor(const char* event, qsizetype count) const {
        return WaitUntil([&] { return Count(event) >= count; }, std::chrono::minutes(1));
    }
    // Three more checks answered: time enough for anything they would start.
    bool WaitForChecks() const {
        // The count seen at the call is the baseline, so only checks made after it count.
        const int seen = Checks;
        return WaitUntil([&] { return Checks >= seen + 3; }, std::chrono::minutes(1));
    }
};

// Watching: the first upload, then one more for a change on disk and none
// while nothing changes; Interrupt between uploads ends it with 0.
TEST_F(UploadCommand, WatchUploadsOnceMoreForAChangeAndStopsCleanly) {
    {
        TWatching watching(QStringList{"--dir", FExport.Root} + Credentials() + ShopHome());
        ASSERT_TRUE(watching.WaitFor("result", 1)) << watching.Out.str();
        ASSERT_TRUE(watching.WaitForChecks());
        // Three checks passed without a new result, so an unchanged folder starts no upload.
        EXPECT_EQ(watching.Count("result"), 1) << "nothing changed: nothing uploaded";

        // Rewriting a page is the one change on disk, and it must produce exactly one more result.
        TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 5);
        ASSERT_TRUE(watching.WaitFor("result", 2)) << watching.Out.str();
        ASSERT_TRUE(watching.WaitForChecks());
        EXPECT_EQ(watching.Count("result"), 2) << "one change: one upload";
        EXPECT_EQ(PrototypeByID("proto-home")["uploads"], 2);

        // Interrupt between uploads must finish the command with 0 and a final {"event":"stopped"}
        // line.
        watching.Command.Interrupt();
        EXPECT_EQ(watching.Code, 0);
        EXPECT_TRUE(QString::fromStdString(watching.Out.str()).trimmed().endsWith(R"({"event":"stopped"})"))
            << watching.Out.str();
    }
    // The command is destroyed at the closing brace. Running deferred deletes then frees objects
    // it scheduled with deleteLater before TearDown frees the singletons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A preview that goes away is waited for, and uploaded from again once back.
TEST_F(UploadCommand, WatchWaitsForAPreviewThatWentAway) {
    // The port is kept because FPreview is reset and later restarted on the same port.
    const int port = FPreview->Port();
    {
        TWatching watching(QStringList{"--port", QString::number(port)} + Credentials() + ShopHome());
        ASSERT_TRUE(watching.WaitFor("result", 1)) << watching.Out.str();
        FPreview.reset();
        ASSERT_TRUE(watching.WaitFor("waiting", 1)) << watching.Out.str();
        ASSERT_TRUE(watching.WaitForChecks());
        // Several checks pass while the preview is gone, but "waiting" is reported once. The code
        // stays -1 because the finished callback has not run.
        EXPECT_EQ(watching.Count("waiting"), 1) << "said once";
        EXPECT_EQ(watching.Code, -1) << "still watching";

        // The page changes while the preview is down, so the restarted preview serves new content
        // and a second upload follows.
        TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 6);
        FPreview = StartPreview(port, "Shop home");
        ASSERT_TRUE(FPreview);
        ASSERT_TRUE(watching.WaitFor("result", 2)) << watching.Out.str();
        watching.Command.Interrupt();
        EXPECT_EQ(watching.Code, 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// SIGTERM while an upload waits for the service: the program ends, and the
// cache holds what it held before that upload. Windows has no signal that one
// process sends another.
#ifndef _WIN32
TEST_F(UploadProgram, TerminatedDuringAnUploadLeavesTheCacheAsItWas) {
    QStringList out;
    QString err;
    // The first run leaves a cache and an upload archive for the prototype, and also remembers the
    // account for the second run.
    ASSERT_EQ(Program(Credentials() + QStringList{"--dir", FExport.Root} + ShopHome(), out, err), 0)
        << err.toStdString();
    // The changed page gives the second run something to upload.
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 7);
    const QByteArray cacheBefore = TestUtils::ReadAll(GetPrototypeFilePath());
    const QByteArray archiveBefore = TestUtils::ReadAll(GetUploadZipPath("proto-home"));
    ASSERT_FALSE(cacheBefore.isEmpty());

    httplib::Client service("127.0.0.1", FService->Port());
    // hold=1 keeps the upload request unanswered, so the program is still inside the upload when
    // it is signalled.
    ASSERT_TRUE(service.Post("/standin/fault?path=/v1/app/async/prototype/update-axure/&hold=1"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PAGORA_UPLOAD_SERVICE", FBase);
    program.setProcessEnvironment(environment);
    program.start(PAGORA_UPLOAD_EXE, {"--dir", FExport.Root});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray progress;
    // Standard error is read in 10 ms slices until the uploading message appears, marking that the
    // held request is in flight.
    ASSERT_TRUE(WaitUntil(
        [&] {
            program.waitForReadyRead(10);
            progress += program.readAllStandardError();
            return progress.contains(LumiMessage(msgUploading).toUtf8());
        },
        std::chrono::minutes(1)))
        << progress.toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    // The held request has not been answered, so the program can only end here by the signal.
    ASSERT_TRUE(program.waitForFinished(60000));
    // Releasing the hold afterwards lets the service finish the request the program left behind.
    service.Post("/standin/release");
    progress += program.readAllStandardError();
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(progress.contains("Interrupted")) << progress.toStdString();
    // The cache and the archive must match their earlier bytes exactly: the interrupted upload
    // wrote neither.
    EXPECT_EQ(TestUtils::ReadAll(GetPrototypeFilePath()), cacheBefore);
    EXPECT_EQ(TestUtils::ReadAll(GetUploadZipPath("proto-home")), archiveBefore);
}
#endif
