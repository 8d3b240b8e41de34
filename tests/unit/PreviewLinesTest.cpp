// How the texts that name a preview are read: the name marker of the start
// page, the listening-socket listing and the window-title lookup.
#include "Axure/PreviewManager.h"
#include "Language/LanguageManager.h"
#include "Platform/WindowTitle.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct TStartPageCase {
    const char* Text;
    std::optional<const char*> Name;
};

TEST(PreviewLines, NameMarkerOfTheStartPage) {
    // The marker is "{ fileName : '" with exactly those blanks, matched without regard to case.
    // The name runs to the first "'}" after it, so an apostrophe inside is kept and the first of
    // two markers wins. Without a closing "'}" there is no name, while an empty name is still a
    // name.
    const TStartPageCase cases[] = {
        {"<script>var $axure = { fileName : 'Shop'};</script>", "Shop"},
        {"x{ FILENAME : 'Shop'}x", "Shop"},                        // case-insensitive
        {"{ fileName : 'Two\nlines'}", "Two\nlines"},              // "." crosses line breaks
        {"{ fileName : 'First'} { fileName : 'Second'}", "First"}, // the first, shortest match
        {"{ fileName : 'It's'}", "It's"},                          // ends at the first "'}"
        {"{ fileName : 'Caf\xC3\xA9 \xE5\x95\x86\xE5\xBA\x97'}", "Caf\xC3\xA9 \xE5\x95\x86\xE5\xBA\x97"},
        {"{ fileName : ''}", ""},
        {"{fileName:'Shop'}", std::nullopt}, // the blanks are part of the marker
        {"{ fileName : 'Shop'", std::nullopt},
        {"<html>no marker</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const TStartPageCase& c : cases) {
        const std::optional<QString> name = PreviewText::NameInStartPage(QString::fromUtf8(c.Text));
        // Presence is asserted first, so the value is dereferenced below only when both sides hold
        // a name.
        ASSERT_EQ(name.has_value(), c.Name.has_value()) << c.Text;
        if (name) {
            EXPECT_EQ(*name, QString::fromUtf8(*c.Name)) << c.Text;
        }
    }
}

struct TSocketLineCase {
    const char* Line;
    int Port;
    const char* Pid; // "" when the line does not count
};

TEST(PreviewLines, ProcessIdOfTheListeningSocketListing) {
    // The result is the pid as text, and an empty string when the line does not count. The port
    // must be the whole port of the local address, the state LISTENING, and a pid must follow.
    const TSocketLineCase cases[] = {
        {"  TCP    0.0.0.0:32767          0.0.0.0:0              LISTENING       4242", 32767, "4242"},
        {"  TCP    127.0.0.1:32769        0.0.0.0:0              LISTENING       17236", 32769, "17236"},
        {"  TCP    [::]:32767             [::]:0                 LISTENING       4242", 32767, "4242"},
        {"  TCP    127.0.0.1:32767        127.0.0.1:51234        ESTABLISHED     4242", 32767, ""},
        {"  TCP    0.0.0.0:32767          0.0.0.0:0              LISTENING", 32767, ""},
        // The digits of the port elsewhere in the line: another socket's line.
        {"  TCP    0.0.0.0:80             0.0.0.0:0              LISTENING       32767", 32767, ""},
        {"  TCP    0.0.0.0:132767         0.0.0.0:0              LISTENING       4242", 32767, ""},
        {"", 32767, ""},
        {"FINDSTR: Cannot open LISTENING", 32767, ""},
    };
    for (const TSocketLineCase& c : cases)
        EXPECT_EQ(PreviewText::ProcessIdInSocketLine(QString::fromUtf8(c.Line), c.Port), QString::fromUtf8(c.Pid))
            << c.Line;
}

struct TTitleLineCase {
    const char* Line;
    std::optional<const char*> Name; // nothing: the line is passed over; "": the port-derived name
};

TEST(PreviewLines, NameOfTheWindowTitleLookup) {
    // A line containing " - Axure RP" yields the text before it. A line with "Axure" but without
    // that suffix yields the empty string, meaning the port-derived name. A line without "Axure"
    // is passed over.
    const TTitleLineCase cases[] = {
        {"Shop - Axure RP 9", "Shop"},
        {"Shop - Axure RP 10.0.0.3904", "Shop"},
        {"My Axure Demo - Axure RP 9", "My Axure Demo"},
        {"Caf\xC3\xA9 - Axure RP 9", "Caf\xC3\xA9"},
        {"Axure RP 9", ""}, // "Axure" without " - Axure RP"
        {"Shop (Axure)", ""},
        {" - Axure RP 9", ""},
        {"shop - axure rp 9", std::nullopt}, // "Axure" is looked for case-sensitively
        {"MainWindowTitle", std::nullopt},
        {"---------------", std::nullopt},
        {"", std::nullopt},
    };
    for (const TTitleLineCase& c : cases) {
        const std::optional<QString> name = PreviewText::NameInTitleLine(QString::fromUtf8(c.Line));
        ASSERT_EQ(name.has_value(), c.Name.has_value()) << c.Line;
        if (name) {
            EXPECT_EQ(*name, QString::fromUtf8(*c.Name)) << c.Line;
        }
    }
}

TEST(PreviewLines, PortDerivedNameComesFromTheLanguageTable) {
    // DefaultName takes its text from the language table, so the default language is loaded first.
    // Port 32767 then gives "Port(32767)".
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    EXPECT_EQ(PreviewText::DefaultName(32767), "Port(32767)");
    EXPECT_EQ(PreviewText::DefaultName(32776), "Port(32776)");
}

#ifndef _WIN32
TEST(PreviewLines, XpropOutput) {
    using Platform::XpropNumber;
    using Platform::XpropText;
    using Platform::XpropWindowIds;

    // Window ids are the hex numbers after "window id #", separated by ", ", in either letter
    // case.
    EXPECT_EQ(XpropWindowIds("_NET_CLIENT_LIST(WINDOW): window id # 0x1a00003, 0x2C00007", "_NET_CLIENT_LIST"),
              (std::vector<std::string>{"0x1a00003", "0x2C00007"}));
    // When anything after an id is not a plain id, the whole list is rejected instead of keeping
    // the valid first id.
    EXPECT_EQ(XpropWindowIds("_NET_CLIENT_LIST(WINDOW): window id # 0x1a00003; rm -rf x", "_NET_CLIENT_LIST"),
              std::vector<std::string>{})
        << "only plain window ids";
    EXPECT_TRUE(XpropWindowIds("_NET_CLIENT_LIST:  not found.", "_NET_CLIENT_LIST").empty());

    EXPECT_EQ(XpropNumber("_NET_WM_PID(CARDINAL) = 4242", "_NET_WM_PID"), 4242);
    EXPECT_EQ(XpropNumber("_NET_WM_PID:  not found.", "_NET_WM_PID"), std::nullopt);
    // The property name must match exactly. A longer name with the same prefix, or another
    // property, gives nothing.
    EXPECT_EQ(XpropNumber("_NET_WM_PIDX(CARDINAL) = 4242", "_NET_WM_PID"), std::nullopt);
    EXPECT_EQ(XpropNumber("_NET_WM_NAME(UTF8_STRING) = \"4242\"", "_NET_WM_PID"), std::nullopt);

    EXPECT_EQ(XpropText("_NET_WM_NAME(UTF8_STRING) = \"Shop - Axure RP 9\"", "_NET_WM_NAME"), "Shop - Axure RP 9");
    // Backslash escapes for a quote and for a backslash are undone in the returned text.
    EXPECT_EQ(XpropText(R"(_NET_WM_NAME(UTF8_STRING) = "Say \"hi\" \\ there")", "_NET_WM_NAME"), "Say \"hi\" \\ there");
    // Octal escapes become raw bytes: \303\251 turns into the bytes 0xC3 0xA9, the same bytes the
    // next case passes directly.
    EXPECT_EQ(XpropText(R"(_NET_WM_NAME(UTF8_STRING) = "Caf\303\251 - Axure RP 9")", "_NET_WM_NAME"),
              "Caf\xC3\xA9 - Axure RP 9");
    EXPECT_EQ(XpropText("_NET_WM_NAME(UTF8_STRING) = \"Caf\xC3\xA9\"", "_NET_WM_NAME"), "Caf\xC3\xA9");
    EXPECT_EQ(XpropText("_NET_WM_NAME:  not found.", "_NET_WM_NAME"), std::nullopt);
    // A value without its closing quote yields nothing.
    EXPECT_EQ(XpropText("_NET_WM_NAME(UTF8_STRING) = \"unterminated", "_NET_WM_NAME"), std::nullopt);
}
#endif

} // namespace
