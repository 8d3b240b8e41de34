#pragma once
// A stand-in for Axure RP's preview server: serves an exported prototype
// folder over HTTP on 127.0.0.1, as the preview does while it runs.
//
// What differs from a plain file server, because the client relies on it:
//   - "/start.html" carries the name marker "{ fileName : '<name>'}", injected
//     right after its <head> tag (a small page of its own when the folder has
//     no start.html); "/" answers the same.
//   - every "files/<page>/data.js" gets the value of its first "new Date(...)"
//     expression replaced on each serve, the way a live preview regenerates it.
//   - missing files answer a plain status (404 unless set otherwise) with a
//     short text body; paths that would leave the folder answer 403.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace PreviewStandIn {

class TPreviewServer {
public:
    struct TOptions {
        std::filesystem::path Root;
        // The prototype name in the marker; empty: the root folder's name.
        std::string Name;
        // 0: an ephemeral port.
        uint16_t Port = 0;
    };

    explicit TPreviewServer(TOptions options);
    // Stops the server.
    ~TPreviewServer();
    TPreviewServer(const TPreviewServer&) = delete;
    TPreviewServer& operator=(const TPreviewServer&) = delete;

    // Listens on 127.0.0.1 on threads of its own; false when the port cannot be
    // bound or the server already ran.
    bool Start();
    // Stops listening and waits for the serving threads. Safe to call twice.
    void Stop();
    // Blocks until the server stops (for a program's main thread; Stop and
    // Wait are not meant to run at the same time).
    void Wait();

    uint16_t Port() const;
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    const std::string& Name() const;

    // GET and HEAD requests answered so far, found or not.
    uint64_t RequestCount() const;
    // The status of the answer for a missing file (default 404).
    void SetMissingStatus(int status);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace PreviewStandIn
