#pragma once
// Synthetic Axure-style HTML exports for tests and benchmarks.
//
// The file tree mirrors a real export: start.html, index.html, the player's
// files under resources/ and plugins/, data/document.js listing every page
// file as a double-quoted name (D="page_1.html") and the shared scripts as
// quoted .js names, data/styles.css, and per page P:
//   P.html                 src/href to its data file, its style sheet and the shared files
//   files/P/data.js        one "new Date(...)" expression, quoted "images/P/uN.png" paths
//   files/P/styles.css     url("../../images/P/uN.jpg") references
//   images/P/uN.png|jpg|svg  deterministic pseudo-random bytes
// Every file is reachable by following the references the way the client's
// crawl does, and nothing is referenced that does not exist. Page files keep
// the page name as is: blanks and non-ASCII letters included.
// The same options always give the same bytes.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace TestUtils {

struct TSyntheticOptions {
    int Pages = 5;
    int ImagesPerPage = 2;
    int ImageBytes = 2048;
    // A page with a blank ("page two") and one with non-ASCII letters among the first three.
    bool OddNames = true;
    uint32_t Seed = 1;
};

struct TSyntheticExport {
    QString Root;
    // Page files in document order, e.g. "page_1.html", "page two.html".
    QStringList PageFiles;
    // Every file of the export as a '/'-separated path below Root.
    QStringList AllFiles;
    qint64 TotalBytes = 0;
    // What it was made with; the page helpers below follow it.
    TSyntheticOptions Options;
};

// Writes an export into root (created when missing). Throws std::runtime_error
// when a file cannot be written.
TSyntheticExport GenerateSyntheticExport(const QString& root, const TSyntheticOptions& options);

// The files that belong to one page: its HTML, data file, style sheet and images.
QStringList SyntheticPageFiles(const TSyntheticExport& exported, const QString& pageFile);

// Rewrites a page's HTML and data file with other text (same references), as
// an edit of the page in Axure would; another revision gives other bytes.
void RewriteSyntheticPage(TSyntheticExport& exported, const QString& pageFile, int revision);

// Removes a page: its files and its entry in data/document.js.
void DeleteSyntheticPage(TSyntheticExport& exported, const QString& pageFile);

// Adds a page named pageName after the last one, with the export's image
// settings; returns its page file (pageName + ".html").
QString AddSyntheticPage(TSyntheticExport& exported, const QString& pageName);

} // namespace TestUtils
