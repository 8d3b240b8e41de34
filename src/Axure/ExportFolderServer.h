#pragma once
// Serves an exported prototype folder over HTTP on 127.0.0.1, the way the
// preview serves it, so that the upload reads a folder through the very path
// it reads a preview through. Only files inside the folder are ever read:
// paths with "..", separators of another kind, and links that lead out of the
// folder answer 403. A missing file answers 404 with a short text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class TExportFolderServer {
public:
    // Sees every file before it is served: ARelative is its '/'-separated path
    // below the folder ("start.html" for "/"), AFound whether it exists (its
    // content is empty then). Returns false to answer "missing".
    using TFilter = std::function<bool(const std::string& ARelative, bool AFound, std::string& AContent)>;

    // APort 0: a free port.
    explicit TExportFolderServer(const std::filesystem::path& AFolder, uint16_t APort = 0, TFilter AFilter = {});
    ~TExportFolderServer(); // stops the server
    TExportFolderServer(const TExportFolderServer&) = delete;
    TExportFolderServer& operator=(const TExportFolderServer&) = delete;

    // Listens on threads of its own; false when the port cannot be bound or
    // the server already ran.
    bool Start();
    // Stops listening and waits for the serving threads. Safe to call twice.
    void Stop();
    // Blocks until the server stops (for a program's main thread).
    void Wait();

    uint16_t Port() const;
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // GET and HEAD requests answered so far, found or not.
    uint64_t RequestCount() const;
    // The status of the answer for a missing file (default 404).
    void SetMissingStatus(int AStatus);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
