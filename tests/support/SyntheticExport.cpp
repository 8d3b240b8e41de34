/*
 * Builds a deterministic export folder for tests: shared resources, a document.js that lists the
 * pages and shared scripts, and for each page an HTML file, a data.js, a styles.css and images.
 * Every generated byte derives from options.Seed and a per-file key, so the same options write the
 * same bytes. TBuilder writes each file and keeps AllFiles and TotalBytes in step with the disk.
 * GenerateSyntheticExport must run first. The edit functions then change files in place, rewrite
 * document.js when the page list changes, and recount TotalBytes from the disk.
 */
#include "support/SyntheticExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestUtils {

namespace {

// The order matters: document.js names these as s0..s2 by index, and GenerateSyntheticExport
// writes them by the same indices.
const QStringList SharedScripts = {"resources/scripts/jquery-lite.js", "resources/scripts/player.js",
                                   "plugins/sitemap/sitemap.js"};

// Each byte is xored into the hash, which is then multiplied. Passing an earlier hash as the start
// value chains inputs.
uint64_t Fnv1a(const QByteArray& bytes, uint64_t hash = 14695981039346656037ull) {
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t SeedOf(const TSyntheticOptions& options, const QString& key) {
    // Hashes the seed first, then the key on top of it. Each file path thus gets its own stream,
    // which changes whenever Seed changes.
    return Fnv1a(key.toUtf8(), Fnv1a(QByteArray::number(options.Seed)));
}

// splitmix64: fast enough for hundreds of megabytes, and the same everywhere.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : FState(seed) {}
    uint64_t Next() {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t FState;
};

QByteArray RandomBytes(uint64_t seed, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    TRandom random(seed);
    char* out = bytes.data();
    // One Next call fills 8 bytes, and the last word is cut short: size 10 takes all of the first
    // word and 2 bytes of the second. Size 0 gives an empty array.
    for (int i = 0; i < size; i += 8) {
        const uint64_t word = random.Next();
        std::memcpy(out + i, &word, static_cast<size_t>(std::min(8, size - i)));
    }
    return bytes;
}

// Letters and digits only, for image files that are text.
QByteArray RandomText(uint64_t seed, int size) {
    static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray bytes = RandomBytes(seed, size);
    // The alphabet has 36 characters before its terminating NUL, so % 36 always picks a letter or
    // digit.
    for (char& c : bytes)
        c = Alphabet[static_cast<unsigned char>(c) % 36];
    return bytes;
}

// An image of exactly `size` bytes that starts the way its format does.
QByteArray ImageContent(uint64_t seed, const QString& name, int size) {
    // An SVG is the head, random text and the tail, together exactly size bytes. Below the head
    // and tail's combined length, it is plain text with no SVG frame.
    if (name.endsWith(".svg")) {
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><!-- ";
        const QByteArray tail = " --></svg>\n";
        if (size < head.size() + tail.size())
            return RandomText(seed, size);
        return head + RandomText(seed, size - static_cast<int>(head.size() + tail.size())) + tail;
    }
    QByteArray bytes = RandomBytes(seed, size);
    // .png gets the 8-byte signature; every other name, .jpg included, gets the 4-byte one.
    const QByteArray magic =
        name.endsWith(".png") ? QByteArray("\x89PNG\r\n\x1a\n", 8) : QByteArray("\xFF\xD8\xFF\xE0", 4);
    // Only as many signature bytes as fit are copied: size 2 keeps just the first 2.
    std::memcpy(bytes.data(), magic.constData(), static_cast<size_t>(std::min<qsizetype>(magic.size(), size)));
    return bytes;
}

QString PageNameAt(int index, bool oddNames) {
    // With oddNames, indices 1 and 2 get a name with a space and a non-ASCII name. Every other
    // index is page_<index+1>, so page_2 and page_3 never occur then.
    if (oddNames && index == 1)
        return "page two";
    if (oddNames && index == 2)
        return QString::fromUtf8("Über 页面");
    return QString("page_%1").arg(index + 1);
}

QString PageNameOf(const QString& pageFile) {
    QString name = pageFile;
    // Removes every ".html" in the string, not only a trailing one.
    return name.remove(".html");
}

QString ImageName(int k) {
    static const char* const Extensions[] = {".png", ".jpg", ".svg"};
    // k starts at 1, and the extension cycles: u1.png, u2.jpg, u3.svg, u4.png.
    return QString("u%1%2").arg(k).arg(Extensions[(k - 1) % 3]);
}

QString ImagePath(const QString& page, int k) {
    return "images/" + page + "/" + ImageName(k);
}

// Odd images are named in the page's data file, even ones in its style sheet.
bool InDataFile(int k) {
    // Together with PageStylesCss, this means each image is named in exactly one of the page's two
    // files. u1 is also named in the page's HTML.
    return k % 2 == 1;
}

QByteArray StartHtml() {
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "    <title>Synthetic prototype</title>\n"
           "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
           "    <link type=\"text/css\" href=\"resources/css/default.css\" rel=\"stylesheet\"/>\n"
           "    <script src=\"resources/scripts/jquery-lite.js\"></script>\n"
           "    <script src=\"resources/scripts/player.js\"></script>\n"
           "    <script src=\"data/document.js\"></script>\n"
           "</head>\n"
           "<body>\n"
           "    <div id=\"outerContainer\"><iframe id=\"mainFrame\" name=\"mainFrame\"></iframe></div>\n"
           "</body>\n"
           "</html>\n";
}

QByteArray IndexHtml() {
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "    <title>Synthetic prototype</title>\n"
           "    <link href=\"resources/css/default.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
           "    <link href=\"data/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
           "    <script src=\"resources/scripts/player.js\"></script>\n"
           "    <script src=\"data/document.js\"></script>\n"
           "</head>\n"
           "<body>\n"
           "</body>\n"
           "</html>\n";
}

QByteArray ReloadHtml() {
    return "<html>\n"
           "<head>\n"
           "    <title></title>\n"
           "</head>\n"
           "<body>\n"
           "<script type=\"text/javascript\">\n"
           "    window.history.back();\n"
           "</script>\n"
           "</body>\n"
           "</html>\n";
}

QByteArray SmallSvg(const char* shape) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">") +
           shape + "</svg>\n";
}

QByteArray DefaultCss() {
    // The URLs are relative to resources/css, so they resolve to resources/images/header.png and
    // resources/images/close_x.svg, both written by GenerateSyntheticExport.
    return "body {\n"
           "    margin:0px;\n"
           "    background-image:url(\"../images/header.png\");\n"
           "}\n"
           ".closeButton {\n"
           "    background-image:url('../images/close_x.svg');\n"
           "}\n";
}

QByteArray DataStylesCss() {
    // This file lives in data/, so the URL resolves to resources/images/bullet.svg.
    return ".ax_default {\n"
           "    font-family:'Arial Normal', 'Arial', sans-serif;\n"
           "    font-size:13px;\n"
           "}\n"
           ".bullet {\n"
           "    background-image:url(\"../resources/images/bullet.svg\");\n"
           "}\n";
}

QByteArray ScriptText(const char* body) {
    return QByteArray("// Player of the synthetic prototype.\n") + body;
}

QByteArray DocumentJs(const QStringList& pageFiles) {
    QByteArray nodes;
    // b..k are shared keys and values. Each page n adds p<n> (its name) and q<n> (its file), and
    // each shared script adds s<n>.
    QByteArray table = "var b=\"configuration\",c=\"showPageNotes\",d=true,e=\"sitemap\",f=\"rootNodes\","
                       "g=\"additionalJs\",h=\"pageName\",i=\"url\",j=\"type\",k=\"Wireframe\"";
    for (int n = 0; n < pageFiles.size(); ++n) {
        const QByteArray id = QByteArray::number(n);
        // Each page becomes a node of pageName, url and type. With pages page_1.html and page
        // two.html, the list is _(h,p0,i,q0,j,k),_(h,p1,i,q1,j,k) and the table gains
        // p0="page_1",q0="page_1.html", and so on.
        nodes += QByteArray(n ? "," : "") + "_(h,p" + id + ",i,q" + id + ",j,k)";
        table += ",\np" + id + "=\"" + PageNameOf(pageFiles[n]).toUtf8() + "\",q" + id + "=\"" + pageFiles[n].toUtf8() +
                 "\"";
    }
    QByteArray scripts;
    for (int n = 0; n < SharedScripts.size(); ++n) {
        const QByteArray id = QByteArray::number(n);
        scripts += QByteArray(n ? "," : "") + "s" + id;
        table += ",\ns" + id + "=\"" + SharedScripts[n].toUtf8() + "\"";
    }
    return "\xEF\xBB\xBF$axure.loadDocument(\n"
           "(function() {\n"
           "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }\n"
           "    var _creator = function() { return _(b,_(c,d),e,_(f,[" +
           nodes + "]),g,[" + scripts + "]); };\n" + table +
           ";\n"
           "return _creator();\n"
           "})());\n";
}

// The revision is written into the visible text, so rewriting a page with a new revision changes
// its bytes.
QByteArray PageHtml(const QString& page, int images, int revision) {
    const QByteArray name = page.toUtf8();
    QByteArray html = "<!DOCTYPE html>\n"
                      "<html>\n"
                      "  <head>\n"
                      "    <title>" +
                      name +
                      "</title>\n"
                      "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
                      "    <link href=\"resources/css/default.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                      "    <link href=\"data/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                      "    <link href=\"files/" +
                      name +
                      "/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                      "    <script src=\"resources/scripts/jquery-lite.js\"></script>\n"
                      "    <script src=\"resources/scripts/player.js\"></script>\n"
                      "    <script src=\"data/document.js\"></script>\n"
                      "    <script src=\"files/" +
                      name +
                      "/data.js\"></script>\n"
                      "  </head>\n"
                      "  <body>\n"
                      "    <div id=\"base\" class=\"\">\n"
                      "      <div id=\"u0\" class=\"ax_default\"><p><span>" +
                      name + ", revision " + QByteArray::number(revision) + "</span></p></div>\n";
    // Only image 1 is named in the HTML, and only when the page has images.
    if (images > 0)
        html += "      <div id=\"u1\" class=\"ax_default image\"><img id=\"u1_img\" class=\"img \" src=\"" +
                ImagePath(page, 1).toUtf8() + "\"/></div>\n";
    return html + "    </div>\n"
                  "  </body>\n"
                  "</html>\n";
}

QByteArray DateValue(const TSyntheticOptions& options, const QString& page) {
    const uint64_t hash = SeedOf(options, "date/" + page);
    // The value depends only on the seed and the page name, not on the revision. A rewritten page
    // therefore keeps its date, and its data.js changes only in the revision.
    return QByteArray::number(1622085979000ull + hash % 1000000) + "." + QByteArray::number((hash >> 20) % 10000);
}

QByteArray PageDataJs(const TSyntheticOptions& options, const QString& page, int images, int revision) {
    const QByteArray name = page.toUtf8();
    QByteArray ids;
    QByteArray table = "var b=\"url\",c=\"" + name + ".html\",d=\"generationDate\",e=new Date(" +
                       DateValue(options, page) + "),f=\"page\",g=\"" + name + "\",h=\"revision\",i=\"" +
                       QByteArray::number(revision) + "\",j=\"images\"";
    // Only odd images are listed: with 4 images the ids are m1,m3.
    for (int k = 1; k <= images; ++k) {
        if (!InDataFile(k))
            continue;
        const QByteArray id = "m" + QByteArray::number(k);
        ids += (ids.isEmpty() ? "" : ",") + id;
        table += "," + id + "=\"" + ImagePath(page, k).toUtf8() + "\"";
    }
    return "$axure.loadCurrentPage(\n"
           "(function() {\n"
           "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }\n"
           "    var _creator = function() { return _(b,c,d,e,f,g,h,i,j,[" +
           ids + "]); };\n" + table +
           ";\n"
           "return _creator();\n"
           "})());\n";
}

QByteArray PageStylesCss(const QString& page, int images) {
    QByteArray css = "body {\n"
                     "  margin:0px;\n"
                     "}\n"
                     "#u0 {\n"
                     "  position:absolute;\n"
                     "  left:10px;\n"
                     "  top:10px;\n"
                     "}\n";
    // The even images get rules, e.g. #u2_img pointing at ../../images/<page>/u2.jpg. The two
    // levels up lead from files/<page>/ back to the root.
    for (int k = 1; k <= images; ++k)
        if (!InDataFile(k))
            css += "#u" + QByteArray::number(k) + "_img {\n  background-image:url(\"../../" +
                   ImagePath(page, k).toUtf8() + "\");\n}\n";
    return css;
}

void WriteFile(const QString& root, const QString& relative, const QByteArray& content) {
    const QString path = root + "/" + relative;
    // The parent folders are created first, so a nested path can be written into an empty root.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create the folder of " + path.toStdString());
    QFile file(path);
    // A short write counts as a failure, like a failed open, and throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

class TBuilder {
public:
    explicit TBuilder(TSyntheticExport& exported) : FExport(exported) {}

    // Every file goes both to disk and into AllFiles and TotalBytes. Add does not check for
    // duplicates, so each path must be added only once.
    void Add(const QString& relative, const QByteArray& content) {
        WriteFile(FExport.Root, relative, content);
        FExport.AllFiles.append(relative);
        FExport.TotalBytes += content.size();
    }

    void AddPage(const QString& page) {
        const TSyntheticOptions& options = FExport.Options;
        // Negative ImagesPerPage and ImageBytes are clamped to 0, which writes no images and empty
        // images respectively.
        const int images = std::max(0, options.ImagesPerPage);
        // A new page starts at revision 0.
        Add(page + ".html", PageHtml(page, images, 0));
        Add("files/" + page + "/data.js", PageDataJs(options, page, images, 0));
        Add("files/" + page + "/styles.css", PageStylesCss(page, images));
        for (int k = 1; k <= images; ++k)
            Add(ImagePath(page, k),
                ImageContent(SeedOf(options, ImagePath(page, k)), ImageName(k), std::max(0, options.ImageBytes)));
    }

private:
    TSyntheticExport& FExport;
};

void WriteDocument(TSyntheticExport& exported) {
    // Writes through WriteFile and not TBuilder::Add, so the document.js already listed in
    // AllFiles is not listed twice.
    WriteFile(exported.Root, "data/document.js", DocumentJs(exported.PageFiles));
}

void RecountBytes(TSyntheticExport& exported) {
    // Recounted from the disk, because rewrites change sizes: revision digits and page names vary
    // in length.
    exported.TotalBytes = 0;
    for (const QString& file : exported.AllFiles)
        exported.TotalBytes += QFileInfo(exported.Root + "/" + file).size();
}

void RequirePage(const TSyntheticExport& exported, const QString& pageFile) {
    if (!exported.PageFiles.contains(pageFile))
        throw std::runtime_error("no such page: " + pageFile.toStdString());
}

} // namespace

TSyntheticExport GenerateSyntheticExport(const QString& root, const TSyntheticOptions& options) {
    TSyntheticExport exported;
    exported.Root = root;
    exported.Options = options;
    if (!QDir().mkpath(root))
        throw std::runtime_error("cannot create " + root.toStdString());
    // The whole page list is fixed first, because document.js names every page before any page's
    // files are written.
    for (int i = 0; i < options.Pages; ++i)
        exported.PageFiles.append(PageNameAt(i, options.OddNames) + ".html");

    TBuilder builder(exported);
    builder.Add("start.html", StartHtml());
    builder.Add("index.html", IndexHtml());
    builder.Add("resources/reload.html", ReloadHtml());
    builder.Add("resources/images/resize.svg", SmallSvg("<path d=\"M2 14 L14 2\" stroke=\"#333\"/>"));
    builder.Add("resources/images/close_x.svg", SmallSvg("<path d=\"M3 3 L13 13 M13 3 L3 13\" stroke=\"#333\"/>"));
    builder.Add("resources/images/bullet.svg", SmallSvg("<circle cx=\"8\" cy=\"8\" r=\"3\"/>"));
    // header.png is seeded by its path, like the page images.
    builder.Add("resources/images/header.png", ImageContent(SeedOf(options, "resources/images/header.png"),
                                                            "header.png", std::max(0, options.ImageBytes)));
    builder.Add("resources/css/default.css", DefaultCss());
    builder.Add(SharedScripts[0], ScriptText("var jQueryLite = function(selector) { return selector; };\n"));
    builder.Add(SharedScripts[1], ScriptText("var $axure = {};\n"
                                             "$axure.loadDocument = function(doc) { $axure.document = doc; };\n"
                                             "$axure.loadCurrentPage = function(page) { $axure.page = page; };\n"));
    builder.Add(SharedScripts[2], ScriptText("$axure.sitemap = { visible : true };\n"));
    builder.Add("data/styles.css", DataStylesCss());
    builder.Add("data/document.js", DocumentJs(exported.PageFiles));
    for (const QString& pageFile : exported.PageFiles)
        builder.AddPage(PageNameOf(pageFile));
    return exported;
}

QStringList SyntheticPageFiles(const TSyntheticExport& exported, const QString& pageFile) {
    const QString page = PageNameOf(pageFile);
    QStringList files;
    for (const QString& file : exported.AllFiles)
        if (file == pageFile || file.startsWith("files/" + page + "/") || file.startsWith("images/" + page + "/"))
            files.append(file);
    return files;
}

void RewriteSyntheticPage(TSyntheticExport& exported, const QString& pageFile, int revision) {
    RequirePage(exported, pageFile);
    const QString page = PageNameOf(pageFile);
    // Only the HTML and data.js carry the revision. The styles and images stay as they were, and
    // AllFiles does not change.
    const int images = std::max(0, exported.Options.ImagesPerPage);
    WriteFile(exported.Root, pageFile, PageHtml(page, images, revision));
    WriteFile(exported.Root, "files/" + page + "/data.js", PageDataJs(exported.Options, page, images, revision));
    RecountBytes(exported);
}

void DeleteSyntheticPage(TSyntheticExport& exported, const QString& pageFile) {
    RequirePage(exported, pageFile);
    const QString page = PageNameOf(pageFile);
    // When a page has no images, its images folder was never made. removeRecursively returns true
    // for a folder that does not exist, so this does not throw.
    if (!QFile::remove(exported.Root + "/" + pageFile) || !QDir(exported.Root + "/files/" + page).removeRecursively() ||
        !QDir(exported.Root + "/images/" + page).removeRecursively())
        throw std::runtime_error("cannot remove the files of " + pageFile.toStdString());
    // The page's entries are dropped from AllFiles before it leaves PageFiles. document.js is then
    // rewritten without it.
    for (const QString& file : SyntheticPageFiles(exported, pageFile))
        exported.AllFiles.removeAll(file);
    exported.PageFiles.removeAll(pageFile);
    WriteDocument(exported);
    RecountBytes(exported);
}

QString AddSyntheticPage(TSyntheticExport& exported, const QString& pageName) {
    const QString pageFile = pageName + ".html";
    // A name already in use throws before anything is written.
    if (exported.PageFiles.contains(pageFile))
        throw std::runtime_error("page exists already: " + pageFile.toStdString());
    // The page joins PageFiles before its files are written, so the document.js written afterwards
    // lists it. "added 1" becomes "added 1.html" with its files under files/added 1/.
    exported.PageFiles.append(pageFile);
    TBuilder(exported).AddPage(pageName);
    WriteDocument(exported);
    RecountBytes(exported);
    return pageFile;
}

} // namespace TestUtils
