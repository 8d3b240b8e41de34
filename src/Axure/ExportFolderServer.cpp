#include "Axure/ExportFolderServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Enough threads that a dozen probes and a crawl can run side by side.
constexpr size_t ServingThreads = 16;
// Idle kept-alive connections hold a serving thread and delay Stop by up to this.
constexpr time_t KeepAliveSeconds = 2;

// Takes the bytes as UTF-8 through char8_t, so names that are not ASCII do not depend on the
// system's narrow encoding.
fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extension is what follows the last dot, lowercased: "img/Logo.PNG" gives "png" and so
// "image/png"; a path without a dot, or with an extension not listed, gives
// "application/octet-stream".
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
    // For example "/a//./b/c.html" gives "a/b/c.html", "/" gives "", and "/a/../b" is forbidden
    // before anything is looked up on disk.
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

bool ReadFile(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The size comes from seeking to the end; an empty file succeeds without any read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    content.resize(static_cast<size_t>(size));
    in.seekg(0);
    return size == 0 || static_cast<bool>(in.read(content.data(), size));
}

// A large file that nothing changes on the way is read piece by piece as it
// is sent, not whole into memory. False when it is small or cannot be opened.
constexpr size_t Piece = 256 * 1024;

// Only files over 4 x Piece (1 MiB) are streamed; smaller ones are read whole by the caller.
bool ServeInPieces(const fs::path& path, const std::string& relative, httplib::Response& res) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error || size <= 4 * Piece)
        return false;
    // The stream is held by a shared pointer that the provider's lambda captures, so it stays open
    // as long as the library keeps the provider.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*in)
        return false;
    res.status = 200;
    res.set_content_provider(
        size_t(size), ContentType(relative), [in](size_t offset, size_t length, httplib::DataSink& sink) {
            // Each call reads at most one Piece at the offset asked for; nothing read or a failed
            // write returns false and ends the response.
            std::vector<char> piece(std::min(length, Piece));
            in->seekg(std::streamoff(offset));
            in->read(piece.data(), std::streamsize(piece.size()));
            return in->gcount() > 0 && sink.write(piece.data(), size_t(in->gcount()));
        });
    return true;
}

// As the preview does: a port that another server listens on cannot be taken
// (the library's default would share it through SO_REUSEPORT).
void ExclusivePortOptions(socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    // SO_EXCLUSIVEADDRUSE refuses a port that another socket holds; elsewhere only SO_REUSEADDR is
    // set, and SO_REUSEPORT is not.
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

} // namespace

struct TExportFolderServer::TImpl {
    fs::path CanonicalRoot;
    uint16_t WantedPort = 0;
    TFilter Filter;
    httplib::Server Server;
    std::thread Thread;
    // Set by the serving thread when the listening loop returns; Start checks it, so an ended
    // server cannot be started again.
    std::atomic<bool> ListenEnded{false};
    std::atomic<uint16_t> BoundPort{0};
    std::atomic<uint64_t> Requests{0};
    // Atomic because SetMissingStatus may run while serving threads read it.
    std::atomic<int> MissingStatus{404};

    void Serve(const httplib::Request& req, httplib::Response& res);
    bool InsideRoot(const fs::path& file) const;
};

bool TExportFolderServer::TImpl::InsideRoot(const fs::path& file) const {
    std::error_code error;
    // canonical resolves symbolic links, so a link that leads out of the root is caught; a file
    // that cannot be resolved counts as outside.
    const fs::path real = fs::canonical(file, error);
    if (error)
        return false;
    // Compares whole path components, so "/root2/x" is not inside "/root" even though the text
    // begins alike.
    const auto mismatch = std::mismatch(CanonicalRoot.begin(), CanonicalRoot.end(), real.begin(), real.end());
    return mismatch.first == CanonicalRoot.end();
}

void TExportFolderServer::TImpl::Serve(const httplib::Request& req, httplib::Response& res) {
    ++Requests;
    std::string relative;
    if (RelativePathOf(req.path, relative) == EPathKind::Forbidden) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    // The root path itself serves "start.html".
    if (relative.empty())
        relative = "start.html";

    const fs::path file = CanonicalRoot / PathFromUtf8(relative);
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (exists && !InsideRoot(file)) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    std::string content;
    const bool found = exists && fs::is_regular_file(file, error);
    // Streaming is skipped when a filter is set, because the filter must see the whole content.
    if (found && !Filter && ServeInPieces(file, relative, res))
        return;
    if (found && !ReadFile(file, content)) {
        res.status = 500;
        res.set_content("Cannot read file\n", "text/plain; charset=utf-8");
        return;
    }
    // With a filter, its answer decides: it gets the relative path, whether a regular file was
    // found and the content read (empty when none). Without one, only a found file is served.
    if (Filter ? !Filter(relative, found, content) : !found) {
        res.status = MissingStatus.load();
        res.set_content("Not Found\n", "text/plain; charset=utf-8");
        return;
    }
    res.status = 200;
    // Moved rather than copied: set_content would copy every file once more.
    res.body = std::move(content);
    res.set_header("Content-Type", ContentType(relative));
}

TExportFolderServer::TExportFolderServer(const fs::path& AFolder, uint16_t APort, TFilter AFilter)
    : F(std::make_unique<TImpl>()) {
    std::error_code error;
    // If the absolute or canonical form cannot be built, the folder is only normalised lexically.
    F->CanonicalRoot = fs::weakly_canonical(fs::absolute(AFolder, error), error);
    if (error)
        F->CanonicalRoot = AFolder.lexically_normal();
    F->WantedPort = APort;
    F->Filter = std::move(AFilter);
    // The library calls this to make its task queue, so requests run on ServingThreads threads.
    F->Server.new_task_queue = [] { return new httplib::ThreadPool(ServingThreads); };
    F->Server.set_keep_alive_timeout(KeepAliveSeconds);
    F->Server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes; with Nagle's algorithm the
    // body would wait for the client's delayed acknowledgement on every file.
    F->Server.set_tcp_nodelay(true);
    F->Server.set_socket_options(ExclusivePortOptions);
    // Other methods are left unhandled and go on to the library's own routing.
    F->Server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        F->Serve(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

TExportFolderServer::~TExportFolderServer() {
    Stop();
}

bool TExportFolderServer::Start() {
    if (F->Thread.joinable() || F->ListenEnded)
        return false;
    // With port 0 any free port is taken; bind_to_any_port gives the port or a negative value, and
    // a failed fixed bind is mapped to -1.
    const int port = F->WantedPort == 0 ? F->Server.bind_to_any_port("127.0.0.1")
                                        : (F->Server.bind_to_port("127.0.0.1", F->WantedPort) ? F->WantedPort : -1);
    // A port that cannot be bound leaves no thread running, so Start may be tried again.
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
    // False when the listening loop ended before it ran.
    return !F->ListenEnded;
}

void TExportFolderServer::Stop() {
    // Does nothing when no thread runs: never started, or already joined.
    if (!F->Thread.joinable())
        return;
    F->Server.stop();
    F->Thread.join();
}

void TExportFolderServer::Wait() {
    // Blocks until the listening loop ends, for example after Stop on another thread.
    if (F->Thread.joinable())
        F->Thread.join();
}

uint16_t TExportFolderServer::Port() const {
    // Stays 0 until Start has bound a port.
    return F->BoundPort;
}

std::string TExportFolderServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

uint64_t TExportFolderServer::RequestCount() const {
    return F->Requests;
}

void TExportFolderServer::SetMissingStatus(int AStatus) {
    F->MissingStatus = AStatus;
}
