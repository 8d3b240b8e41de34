#include "preview-server/PreviewServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace PreviewStandIn {

namespace {

// Enough threads that a dozen probes and a crawl can run side by side.
constexpr size_t ServingThreads = 16;
// Idle kept-alive connections hold a serving thread and delay Stop by up to this.
constexpr time_t KeepAliveSeconds = 2;

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ContentType(const std::string& relativePath) {
    const size_t dot = relativePath.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : Lower(relativePath.substr(dot + 1));
    static const std::pair<const char*, const char*> Types[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"xml", "application/xml; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
        {"webp", "image/webp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"mp4", "video/mp4"},
    };
    for (const auto& [known, type] : Types)
        if (ext == known)
            return type;
    return "application/octet-stream";
}

enum class EPathKind { File, Forbidden };

// The '/'-separated path below the root for a decoded URL path. Empty and "."
// segments are dropped; ".." and anything a file system could read as a
// separator or drive make the path forbidden.
EPathKind RelativePathOf(const std::string& urlPath, std::string& relative) {
    relative.clear();
    std::istringstream segments(urlPath);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment.empty() || segment == ".")
            continue;
        if (segment == ".." || segment.find('\\') != std::string::npos || segment.find('\0') != std::string::npos)
            return EPathKind::Forbidden;
#ifdef _WIN32
        if (segment.find(':') != std::string::npos)
            return EPathKind::Forbidden;
#endif
        if (!relative.empty())
            relative += '/';
        relative += segment;
    }
    return EPathKind::File;
}

bool IsPageDataFile(const std::string& relative) {
    const std::string prefix = "files/";
    const std::string suffix = "/data.js";
    if (relative.size() <= prefix.size() + suffix.size() || relative.compare(0, prefix.size(), prefix) != 0 ||
        relative.compare(relative.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Exactly one folder level: files/<page>/data.js.
    return relative.find('/', prefix.size()) == relative.size() - suffix.size();
}

bool ReadFile(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    content.resize(static_cast<size_t>(size));
    in.seekg(0);
    return size == 0 || static_cast<bool>(in.read(content.data(), size));
}

// Puts the marker after the <head> tag, where no attribute of the page can be
// waiting for its quoted value; without a head, after <html>, else in front.
void InjectNameMarker(std::string& html, const std::string& name) {
    const std::string marker =
        "\n<script type=\"text/javascript\">var previewDocument = { fileName : '" + name + "'};</script>\n";
    const std::string lower = Lower(html);
    for (const char* tag : {"<head", "<html"}) {
        size_t at = lower.find(tag);
        while (at != std::string::npos) {
            const size_t after = at + std::char_traits<char>::length(tag);
            if (after < lower.size() &&
                (lower[after] == '>' || std::isspace(static_cast<unsigned char>(lower[after])))) {
                const size_t close = lower.find('>', after);
                if (close == std::string::npos)
                    break;
                html.insert(close + 1, marker);
                return;
            }
            at = lower.find(tag, after);
        }
    }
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
    script.replace(valueStart, close - valueStart, value);
}

// As the preview does: a port that another server listens on cannot be taken
// (the library's default would share it through SO_REUSEPORT).
void ExclusivePortOptions(socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

std::string FallbackStartPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<title>Preview</title>\n</head>\n<body>\n</body>\n</html>\n";
}

} // namespace

struct TPreviewServer::TImpl {
    TOptions Options;
    fs::path CanonicalRoot;
    httplib::Server Server;
    std::thread Thread;
    std::atomic<bool> ListenEnded{false};
    std::atomic<uint16_t> BoundPort{0};
    std::atomic<uint64_t> Requests{0};
    std::atomic<uint64_t> Serves{0};
    std::atomic<int> MissingStatus{404};

    void Serve(const httplib::Request& req, httplib::Response& res);
    bool InsideRoot(const fs::path& file) const;
    std::string NextDateValue();
};

bool TPreviewServer::TImpl::InsideRoot(const fs::path& file) const {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error)
        return false;
    const auto mismatch = std::mismatch(CanonicalRoot.begin(), CanonicalRoot.end(), real.begin(), real.end());
    return mismatch.first == CanonicalRoot.end();
}

std::string TPreviewServer::TImpl::NextDateValue() {
    // Milliseconds like Axure writes them; the fraction counts serves so that
    // two serves in the same millisecond still differ.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::to_string(now) + "." + std::to_string(++Serves);
}

void TPreviewServer::TImpl::Serve(const httplib::Request& req, httplib::Response& res) {
    ++Requests;
    std::string relative;
    if (RelativePathOf(req.path, relative) == EPathKind::Forbidden) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    if (relative.empty())
        relative = "start.html";
    const bool isStartPage = relative == "start.html";

    const fs::path file = CanonicalRoot / PathFromUtf8(relative);
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (exists && !InsideRoot(file)) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    std::string content;
    if (exists && fs::is_regular_file(file, error)) {
        if (!ReadFile(file, content)) {
            res.status = 500;
            res.set_content("Cannot read file\n", "text/plain; charset=utf-8");
            return;
        }
    } else if (isStartPage) {
        content = FallbackStartPage();
    } else {
        res.status = MissingStatus.load();
        res.set_content("Not Found\n", "text/plain; charset=utf-8");
        return;
    }

    if (isStartPage)
        InjectNameMarker(content, Options.Name);
    else if (IsPageDataFile(relative))
        ReplaceDateValue(content, NextDateValue());
    res.status = 200;
    // Moved rather than copied: set_content would copy every file once more.
    res.body = std::move(content);
    res.set_header("Content-Type", ContentType(relative));
}

TPreviewServer::TPreviewServer(TOptions options) : F(std::make_unique<TImpl>()) {
    F->Options = std::move(options);
    std::error_code error;
    F->CanonicalRoot = fs::weakly_canonical(fs::absolute(F->Options.Root, error), error);
    if (error)
        F->CanonicalRoot = F->Options.Root.lexically_normal();
    if (F->Options.Name.empty()) {
        fs::path named = F->CanonicalRoot;
        if (!named.has_filename())
            named = named.parent_path();
        F->Options.Name = Utf8FromPath(named.filename());
    }
    F->Server.new_task_queue = [] { return new httplib::ThreadPool(ServingThreads); };
    F->Server.set_keep_alive_timeout(KeepAliveSeconds);
    F->Server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes; with Nagle's algorithm the
    // body would wait for the client's delayed acknowledgement on every file.
    F->Server.set_tcp_nodelay(true);
    F->Server.set_socket_options(ExclusivePortOptions);
    F->Server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        F->Serve(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

TPreviewServer::~TPreviewServer() {
    Stop();
}

bool TPreviewServer::Start() {
    if (F->Thread.joinable() || F->ListenEnded)
        return false;
    const int port = F->Options.Port == 0
                         ? F->Server.bind_to_any_port("127.0.0.1")
                         : (F->Server.bind_to_port("127.0.0.1", F->Options.Port) ? F->Options.Port : -1);
    if (port <= 0)
        return false;
    F->BoundPort = static_cast<uint16_t>(port);
    F->Thread = std::thread([this] {
        F->Server.listen_after_bind();
        F->ListenEnded = true;
    });
    // A stop() that comes before the listening loop runs would be lost.
    while (!F->Server.is_running() && !F->ListenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !F->ListenEnded;
}

void TPreviewServer::Stop() {
    if (!F->Thread.joinable())
        return;
    F->Server.stop();
    F->Thread.join();
}

void TPreviewServer::Wait() {
    if (F->Thread.joinable())
        F->Thread.join();
}

uint16_t TPreviewServer::Port() const {
    return F->BoundPort;
}

std::string TPreviewServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

const std::string& TPreviewServer::Name() const {
    return F->Options.Name;
}

uint64_t TPreviewServer::RequestCount() const {
    return F->Requests;
}

void TPreviewServer::SetMissingStatus(int status) {
    F->MissingStatus = status;
}

} // namespace PreviewStandIn
