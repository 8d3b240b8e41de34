/*
 * Wraps a TExportFolderServer and gives it a callback that may rewrite each file it serves.
 * start.html gets a name marker, or a small page of its own when it is missing. Each
 * files/<page>/data.js gets a fresh value in its first new Date(...) on every serve. TImpl holds
 * the options, the inner server and a serve counter that the callback updates from the serving
 * threads. The public methods forward to the inner server, and the destructor stops it before
 * TImpl goes away.
 */
#include "preview-server/PreviewServer.h"

#include "Axure/ExportFolderServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace PreviewStandIn {

namespace {

std::string Utf8FromPath(const fs::path& path) {
    // The u8string bytes are copied unchanged, so the name in the marker is UTF-8.
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps negative chars out of tolower. The length stays the same, so
    // positions found in the lowercased copy match the original.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsPageDataFile(const std::string& relative) {
    const std::string prefix = "files/";
    const std::string suffix = "/data.js";
    // With a 6-character prefix and an 8-character suffix: "files/x/data.js" passes,
    // "files//data.js" is too short, and "files/a/b/data.js" fails because its first slash after
    // the prefix is at 7, not at 9.
    if (relative.size() <= prefix.size() + suffix.size() || relative.compare(0, prefix.size(), prefix) != 0 ||
        relative.compare(relative.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Exactly one folder level: files/<page>/data.js.
    return relative.find('/', prefix.size()) == relative.size() - suffix.size();
}

// Puts the marker after the <head> tag, where no attribute of the page can be
// waiting for its quoted value; without a head, after <html>, else in front.
void InjectNameMarker(std::string& html, const std::string& name) {
    const std::string marker =
        "\n<script type=\"text/javascript\">var previewDocument = { fileName : '" + name + "'};</script>\n";
    // Matching on a lowercased copy lets <HEAD> count too, and the indices still apply to html.
    const std::string lower = Lower(html);
    for (const char* tag : {"<head", "<html"}) {
        size_t at = lower.find(tag);
        while (at != std::string::npos) {
            const size_t after = at + std::char_traits<char>::length(tag);
            // The tag must be followed by '>' or whitespace, so <header> does not match <head.
            if (after < lower.size() &&
                (lower[after] == '>' || std::isspace(static_cast<unsigned char>(lower[after])))) {
                // In <head lang=x>, the marker goes after the next '>', past the attributes.
                const size_t close = lower.find('>', after);
                if (close == std::string::npos)
                    break;
                html.insert(close + 1, marker);
                return;
            }
            at = lower.find(tag, after);
        }
    }
    // When neither tag is usable, the marker goes at position 0.
    html.insert(0, marker);
}

// Replaces the value of the first "new Date(...)" expression; a text without
// a complete one stays as it is.
void ReplaceDateValue(std::string& script, const std::string& value) {
    const std::string opening = "new Date(";
    const size_t start = script.find(opening);
    if (start == std::string::npos)
        return;
    const size_t valueStart = start + opening.size();
    const size_t close = script.find(')', valueStart);
    if (close == std::string::npos)
        return;
    // Replaces only the text up to the first ')', so new Date(5) becomes new Date(<ms>.<n>).
    script.replace(valueStart, close - valueStart, value);
}

std::string FallbackStartPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<title>Preview</title>\n</head>\n<body>\n</body>\n</html>\n";
}

} // namespace

struct TPreviewServer::TImpl {
    TOptions Options;
    std::unique_ptr<TExportFolderServer> Server;
    // Atomic because the callback runs on the server's own threads.
    std::atomic<uint64_t> Serves{0};

    // What the preview adds to the folder's files.
    bool Adjust(const std::string& relative, bool found, std::string& content);
    std::string NextDateValue();
};

std::string TPreviewServer::TImpl::NextDateValue() {
    // Milliseconds like Axure writes them; the fraction counts serves so that
    // two serves in the same millisecond still differ.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The counter is increased before use, so the first serve ends in ".1" and two serves in the
    // same millisecond still differ, as in 1234.1 and 1234.2.
    return std::to_string(now) + "." + std::to_string(++Serves);
}

bool TPreviewServer::TImpl::Adjust(const std::string& relative, bool found, std::string& content) {
    const bool isStartPage = relative == "start.html";
    // Returns false only for a missing file that is not start.html. Every other file returns true,
    // and only start.html and page data files have their content changed.
    if (!found && !isStartPage)
        return false;
    if (!found)
        content = FallbackStartPage();
    if (isStartPage)
        InjectNameMarker(content, Options.Name);
    else if (IsPageDataFile(relative))
        ReplaceDateValue(content, NextDateValue());
    return true;
}

TPreviewServer::TPreviewServer(TOptions options) : F(std::make_unique<TImpl>()) {
    F->Options = std::move(options);
    if (F->Options.Name.empty()) {
        std::error_code error;
        // The path is resolved against the current folder, with the existing parts canonicalized.
        // If that fails, a lexical normalization is used instead.
        fs::path named = fs::weakly_canonical(fs::absolute(F->Options.Root, error), error);
        if (error)
            named = F->Options.Root.lexically_normal();
        // A trailing separator leaves no filename, so "out/site/" falls back to its parent part
        // and yields "site".
        if (!named.has_filename())
            named = named.parent_path();
        F->Options.Name = Utf8FromPath(named.filename());
    }
    F->Server = std::make_unique<TExportFolderServer>(
        F->Options.Root, F->Options.Port,
        [impl = F.get()](const std::string& relative, bool found, std::string& content) {
            return impl->Adjust(relative, found, content);
        });
}

TPreviewServer::~TPreviewServer() {
    // Stopping first ends the serving threads before TImpl, which they reach through the callback,
    // is destroyed.
    Stop();
}

// Start, Stop, Wait and the accessors below forward to the inner server; only Name is answered
// from TImpl.
bool TPreviewServer::Start() {
    return F->Server->Start();
}

void TPreviewServer::Stop() {
    F->Server->Stop();
}

void TPreviewServer::Wait() {
    F->Server->Wait();
}

uint16_t TPreviewServer::Port() const {
    return F->Server->Port();
}

std::string TPreviewServer::BaseUrl() const {
    return F->Server->BaseUrl();
}

const std::string& TPreviewServer::Name() const {
    return F->Options.Name;
}

uint64_t TPreviewServer::RequestCount() const {
    return F->Server->RequestCount();
}

void TPreviewServer::SetMissingStatus(int status) {
    F->Server->SetMissingStatus(status);
}

} // namespace PreviewStandIn
