/*
 * Extracts the links of one preview file and turns each into a task whose parent is a task for
 * that file. The method depends on the file: document.js uses two PCRE2 patterns over UTF-16;
 * data.js collects quoted image paths; CSS uses values after "url"; HTML, init.js and other
 * data.js files use values after src, href or location. Root-relative links are joined to the root
 * address. The rest are resolved against the parent's directory, going up one level for each ".."
 * pair. Both scanners hand values over one step late, so the text's last characters never end a
 * value.
 */
#include "Axure/LinkFinder.h"

#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

// This must come before the include so that pcre2.h selects the 16-bit functions, which take
// QString's utf16() data directly.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {

// A pattern compiled once, matched against UTF-16 code units. Without
// Unicode mode, case folding covers ASCII letters only, which is all the
// patterns here need, and any text (even unpaired surrogates) can be matched.
class TPattern {
public:
    explicit TPattern(const char16_t* APattern) {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern), PCRE2_ZERO_TERMINATED,
                              PCRE2_CASELESS | PCRE2_DOTALL, &errorCode, &errorOffset, nullptr);
        // The error code and offset are not reported; a pattern that fails to compile raises here,
        // on first use.
        Korvel::CheckPrecondition(FCode != nullptr, "a built-in pattern compiles");
    }
    ~TPattern() { pcre2_code_free(FCode); }
    TPattern(const TPattern&) = delete;
    TPattern& operator=(const TPattern&) = delete;

    // Every match in order, each search starting where the previous match ended.
    QStringList AllMatches(const QString& ASubject) const {
        QStringList matches;
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(FCode, nullptr), &pcre2_match_data_free);
        if (!data)
            return matches;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(ASubject.utf16());
        const auto length = PCRE2_SIZE(ASubject.size());
        PCRE2_SIZE start = 0;
        // "start <= length" still allows a match at the very end; a start beyond the end is never
        // passed to pcre2_match.
        while (start <= length && pcre2_match(FCode, subject, length, start, 0, data.get(), nullptr) > 0) {
            const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
            matches.append(ASubject.mid(qsizetype(range[0]), qsizetype(range[1] - range[0])));
            // After an empty match the next search starts one unit further on, so the loop cannot
            // repeat it. For example, an empty match at 5 leads to a search from 6.
            start = range[1] > range[0] ? range[1] : range[0] + 1;
        }
        return matches;
    }

private:
    pcre2_code* FCode = nullptr;
};

// A run without double quotes that ends in the extension. A match can only
// start where such a run starts (the match from there reaches the run's last
// extension, and nothing after it matches): the lookbehind keeps the search
// from trying every other position of a long run, which made a large
// document.js cost time quadratic in its length.
const TPattern& HtmlPattern() {
    // "(?<![^\"])" holds only at the start of the text or right after a quote. Because "[^\"]+" is
    // greedy, the run x.html?y.html between quotes gives one match, up to its last ".html".
    static const TPattern pattern(u"(?<![^\"])[^\"]+\\.html");
    return pattern;
}

const TPattern& ScriptPattern() {
    static const TPattern pattern(u"(?<![^\"])[^\"]+\\.js");
    return pattern;
}

bool IsQuote(QChar AChar) {
    return AChar == u'"' || AChar == u'\'';
}

QChar AsciiLower(QChar AChar) {
    // Only A to Z move, by 32; every other unit, non-ASCII included, stays as it is.
    return AChar >= u'A' && AChar <= u'Z' ? QChar(char16_t(AChar.unicode() + (u'a' - u'A'))) : AChar;
}

QString AsciiLower(const QString& AText) {
    QString lower = AText;
    for (QChar& c : lower)
        c = AsciiLower(c);
    return lower;
}

bool ContainsResourceExtension(const QString& AValue) {
    const QString lower = AsciiLower(AValue);
    // This is a substring test, not a suffix test: "a.css?v=1" counts, and so does "a.json"
    // through ".js".
    for (const QString& extension : TLinkFinder::ResourceExtensions())
        if (lower.contains(extension))
            return true;
    return false;
}

// Keywords are lower case; the text is compared ignoring ASCII case.
bool KeywordAt(const QString& AContent, qsizetype APos, const QString& AKeyword) {
    // Checking the bounds first keeps every index below in range.
    if (APos + AKeyword.size() > AContent.size())
        return false;
    for (qsizetype k = 0; k < AKeyword.size(); ++k)
        if (AsciiLower(AContent[APos + k]) != AKeyword[k])
            return false;
    return true;
}

// The text after the last "/", "\" or ":".
QString FileNameOf(const QString& AAddress) {
    qsizetype i = AAddress.size();
    while (i > 0 && AAddress[i - 1] != u'/' && AAddress[i - 1] != u'\\' && AAddress[i - 1] != u':')
        --i;
    return AAddress.mid(i);
}

QString ExtensionOf(const QString& AFileName) {
    const qsizetype dot = AFileName.lastIndexOf(u'.');
    // Example: "a.b.js" gives ".js". A name without a dot gives an empty string, which matches
    // none of Resolve's extension tests.
    return dot < 0 ? QString() : AFileName.mid(dot);
}

// The number of ".." pairs that start at positions 1 to length - 3 (counted
// from 1) of the value.
int ParentStepsOf(const QString& AValue) {
    int steps = 0;
    // Overlapping pairs each count: "../../a.css" gives 2, and "..../x" gives 3.
    for (qsizetype i = 0; i + 3 < AValue.size(); ++i)
        if (AValue[i] == u'.' && AValue[i + 1] == u'.')
            ++steps;
    return steps;
}

} // namespace

void ScanQuotedValues(const QString& AContent, const std::function<void(const QString&)>& AHandle) {
    bool inValue = false;
    bool ended = false;
    QString value;
    for (qsizetype i = 0; i + 2 < AContent.size(); ++i) {
        const QChar c = AContent[i];
        // Handing a value over uses up the next character as well, so a quote right after a
        // closing quote opens nothing.
        if (ended) {
            AHandle(value);
            inValue = ended = false;
            value.clear();
        } else if (inValue) {
            if (IsQuote(c))
                ended = true;
            else
                value.append(c);
        } else if (IsQuote(c)) {
            inValue = true;
        }
    }
}

void ScanKeywordValues(const QString& AContent, const QStringList& AKeywords,
                       const std::function<void(const QString&)>& AHandle) {
    bool keywordSeen = false;
    bool inValue = false;
    bool ended = false;
    QString value;
    const auto reset = [&] {
        keywordSeen = inValue = ended = false;
        value.clear();
    };
    // A keyword is found at any position, even inside a longer word such as "xhref". Keywords are
    // looked for only while none is pending.
    for (qsizetype i = 0; i + 2 < AContent.size(); ++i) {
        const QChar c = AContent[i];
        if (ended) {
            AHandle(value);
            reset();
        } else if (inValue) {
            // A quote right after the opening quote resets everything, so an empty value is
            // dropped along with its keyword.
            if (IsQuote(c))
                reset(); // an empty value: a non-empty one ends by looking ahead, below
            else
                value.append(c);
        }

        if (keywordSeen && !inValue) {
            if (IsQuote(c)) {
                inValue = true;
                value.clear();
            }
        } else if (keywordSeen && inValue) {
            // i + 2 < size keeps i + 1 in range. Example: in src='a.js' /> the value a.js is
            // handed over at its closing quote, and the keyword search resumes there.
            if (IsQuote(AContent[i + 1]))
                ended = true;
        } else {
            for (const QString& keyword : AKeywords)
                if (KeywordAt(AContent, i, keyword))
                    keywordSeen = true;
        }
    }
}

const QStringList& TLinkFinder::ResourceExtensions() {
    static const QStringList extensions{QStringLiteral(".js"),  QStringLiteral(".css"), QStringLiteral(".html"),
                                        QStringLiteral(".jpg"), QStringLiteral(".png"), QStringLiteral(".gif"),
                                        QStringLiteral(".svg")};
    return extensions;
}

bool TLinkFinder::IsImageFile(const QString& AAddress) {
    static const QStringList imageExtensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                             QStringLiteral(".gif"), QStringLiteral(".svg"),  QStringLiteral(".bmp"),
                                             QStringLiteral(".ico")};
    const qsizetype dot = AAddress.lastIndexOf(u'.');
    // A ":" after the last dot means the dot is not part of a file name, as in "h.com:8080/x".
    // Query text also defeats the test: "a.png?x=1" gives ".png?x=1", which is not in the list.
    if (dot < 0 || AAddress.indexOf(u':', dot) >= 0)
        return false;
    return imageExtensions.contains(AsciiLower(AAddress.mid(dot)));
}

void TLinkFinder::Resolve(const QString& AAddress, const QString& AContent, TTaskList* AList) const {
    if (!AList)
        return;
    // This task stands for the scanned file. Every new task holds it as its parent, which is how
    // relative links reach AAddress through AParent->URL(), and those parents keep it alive.
    const auto self = std::make_shared<TTask>(AAddress, nullptr);
    const QString fileName = FileNameOf(AAddress);
    const QString extension = ExtensionOf(fileName);
    const auto add = [&](const QString& AValue, bool ARootRelative) { AddLink(AValue, ARootRelative, self, *AList); };

    // The file name decides the scan. All ".html" matches are added before any ".js" matches.
    if (fileName == u"document.js") {
        for (const QString& match : HtmlPattern().AllMatches(AContent))
            add(match, true);
        for (const QString& match : ScriptPattern().AllMatches(AContent))
            add(match, true);
    } else if (fileName == u"data.js" && AContent.contains(u"images/") &&
               (AContent.contains(u".jpg") || AContent.contains(u".svg") || AContent.contains(u".png"))) {
        ScanQuotedValues(AContent, [&](const QString& AValue) {
            if (AValue.contains(u"images/") && ContainsResourceExtension(AValue))
                add(AValue, true);
        });
    } else if (extension == u".css") {
        ScanKeywordValues(AContent, {QStringLiteral("url")}, [&](const QString& AValue) {
            if (ContainsResourceExtension(AValue))
                add(AValue, false);
        });
    } else if (extension == u".html" || fileName == u"init.js" || fileName == u"data.js") {
        // Links in HTML and data.js files are relative to their own directory; links in init.js
        // are relative to the root.
        const bool rootRelative = fileName == u"init.js";
        ScanKeywordValues(AContent, {QStringLiteral("src"), QStringLiteral("href"), QStringLiteral("location")},
                          [&](const QString& AValue) {
                              if (ContainsResourceExtension(AValue))
                                  add(AValue, rootRelative);
                          });
    }
    self->SetStatus(tsResolved);
}

QStringList TLinkFinder::LinkList(const QString& AAddress, const QString& AContent) const {
    TTaskList tasks;
    Resolve(AAddress, AContent, &tasks);
    QStringList links;
    links.reserve(qsizetype(tasks.size()));
    for (const TTaskPtr& task : tasks)
        links.append(Korvel::TrimControls(task->URL()));
    return links;
}

void TLinkFinder::AddLink(const QString& AValue, bool ARootRelative, const TTaskPtr& AParent,
                             TTaskList& AList) const {
    if (AValue.contains(u"http://") || AValue.contains(u"https://"))
        return;
    QString url;
    if (ARootRelative) {
        url = FRootAddress + u'/' + AValue;
    } else {
        const int steps = ParentStepsOf(AValue);
        // Example: with parent ".../files/p/a.css" and value "../images/x.png", steps is 1, base
        // is ".../files", and the result is ".../files/images/x.png".
        const QString base = ParentDirectory(AParent ? AParent->URL() : QString(), steps);
        url = base + u'/' + (steps > 0 ? QString(AValue).remove(QStringLiteral("../")) : AValue);
    }
    AList.push_back(std::make_shared<TTask>(url, AParent));
}

QString TLinkFinder::ParentDirectory(const QString& AAddress, int ACount) {
    qsizetype end = AAddress.size();
    for (int removed = 0; removed <= ACount; ++removed) {
        // Each pass first steps past the "/" found by the previous one. Example: "a/b/c" gives
        // "a/b" for ACount 0 and "a" for 1, and it runs out at index 0 for 2, giving an empty
        // string.
        do {
            if (end == 0)
                return QString();
            --end;
        } while (AAddress[end] != u'/');
    }
    return AAddress.left(end);
}

