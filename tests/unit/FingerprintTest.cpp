/*
 * Checks the helpers behind a page fingerprint. PageFilesOf collects quoted values that contain
 * .html from script text, in order and with duplicates kept. RemoveDateExpression cuts out the
 * first new Date(...) expression, so two scripts that differ only in a timestamp give the same
 * text. The MD5 hex helper then digests that text. Each table case pins one edge of these scans,
 * such as how many characters must follow a closing quote, or where a Date expression without a
 * closing parenthesis stops.
 */
#include "Axure/Fingerprint.h"
#include "Korvel/SystemUtils.h"

#include <gtest/gtest.h>

namespace {

// Text is a QString so that the non-ASCII case can be built with QStringLiteral. The .html match
// is case-sensitive and may sit anywhere in the value, so c.html?x is taken and B.HTML is not.
TEST(PageFilesOf, QuotedValuesWithHtmlInOrder) {
    const struct {
        const char* Label;
        QString Text;
        QStringList Expected;
    } cases[] = {
        {"both quote kinds", "var D=\"page_1.html\",E='page 2.html';\n\n", {"page_1.html", "page 2.html"}},
        {"duplicates are kept", "[\"a.html\",\"b.html\",\"a.html\"];\n", {"a.html", "b.html", "a.html"}},
        {"only values containing .html, case-sensitive", "[\"a.js\",\"B.HTML\",\"c.html?x\",\"d\"];", {"c.html?x"}},
        {"non-ASCII names",
         QStringLiteral("D=\"page_1_邮箱注册.html\";\n\n"),
         {QStringLiteral("page_1_邮箱注册.html")}},
        // A value is taken one step after its closing quote, and the last two
        // characters get no step.
        {"three characters after the closing quote", "\"a.html\"abc", {"a.html"}},
        {"two characters after the closing quote", "\"a.html\"ab", {}},
        {"closing quote last", "\"a.html\"", {}},
        {"the step after a closing quote is not examined", "\"a.html\"\"b.html\"\"c.html\"   ", {"a.html"}},
        {"empty", "", {}},
    };
    // EXPECT_EQ does not stop at a failure, so every case runs and each failure is named by its
    // label.
    for (const auto& c : cases)
        EXPECT_EQ(PageFilesOf(c.Text), c.Expected) << c.Label;
}

// The cut runs from new Date through the first ')', so a nested call loses only its first ')'.
// Without any ')' it runs up to, but not including, the last character. For example, 'a new
// Date(123' keeps 'a ' and the final '3', and 'xnew Date(' keeps only its final '('.
TEST(RemoveDateExpression, RemovesTheFirstExpressionOnly) {
    const struct {
        const char* Label;
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"with )", "var d = new Date(2020, 1, 2);x", "var d = ;x"},
        {"only the first", "a=new Date(1);b=new Date(2);", "a=;b=new Date(2);"},
        {"nested: up to the first )", "x(new Date(f(1)));", "x());"},
        {"without ): kept up to the last character", "a new Date(123", "a 3"},
        {"expression at the very end", "xnew Date(", "x("},
        {"none", "var d = Date(1);", "var d = Date(1);"},
        {"case-sensitive", "new date(1)", "new date(1)"},
        {"empty", "", ""},
    };
    // Both sides are converted with fromUtf8, so the comparison is of QStrings, not pointers.
    for (const auto& c : cases)
        EXPECT_EQ(RemoveDateExpression(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Expected)) << c.Label;
}

// Once the expression is gone, a and b differ in no character, so their digests match. A change
// outside the expression (y = 2 to y = 3) must still change the digest.
TEST(RemoveDateExpression, OnlyTheDateMakesNoDifference) {
    const QString a = QStringLiteral("var x = 1; var d = new Date(1577836800000); var y = 2;");
    const QString b = QStringLiteral("var x = 1; var d = new Date(1700000000000); var y = 2;");
    EXPECT_EQ(Korvel::MD5Hex(RemoveDateExpression(a)), Korvel::MD5Hex(RemoveDateExpression(b)));
    EXPECT_NE(Korvel::MD5Hex(RemoveDateExpression(a)),
              Korvel::MD5Hex(RemoveDateExpression(QString(a).replace("y = 2", "y = 3"))));
}

TEST(Fingerprint, MD5IsUpperCaseHex) {
    // This is the digest of empty input, written in upper-case hex rather than the lower case that
    // QByteArray::toHex gives.
    EXPECT_EQ(Korvel::MD5Hex(QString()), "D41D8CD98F00B204E9800998ECF8427E");
}

} // namespace
