#pragma once
// The fingerprints of a prototype's pages and the client hash built from them.

#include "Axure/AxureProgress.h"

#include <QString>
#include <QStringList>

class TAxureProject;

// The page files listed in the text of data/document.js: every quoted value
// containing ".html", in order, duplicates kept. The last two characters of
// the text are never examined.
QStringList PageFilesOf(const QString& AText);

// The text without its first "new Date(" expression (up to and including the
// next ")"; without one, up to but not including the last character), so that
// the date a preview writes into a page's data file does not change its
// fingerprint.
QString RemoveDateExpression(const QString& AText);

// Fetches every page file and its data file, appends one page record per page
// file to AProject and returns the client hash. Raises when a fetch fails.
QString FingerprintPages(const QString& ARoot, const QStringList& APageFiles, TAxureProject& AProject,
                         const TAxureProgress& AProgress);

// Checks that the preview at ARoot answers, reads its page list and returns
// FingerprintPages of it.
QString ComputeClientHash(const QString& ARoot, TAxureProject& AProject, const TAxureProgress& AProgress);
