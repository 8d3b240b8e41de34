// Loopback peer of the transfer benchmark, in a process of its own so that
// the benchmark measures the memory of the client alone.
//
//   pagora_transfer_server <file>
//
// Listens on 127.0.0.1 at an ephemeral port and prints that port as the
// first line on stdout. Serves
//   GET  /file    the file, streamed from disk in slices
//   POST /upload  any body (multipart or not), counted and discarded; the
//                 response body is the number of content bytes received
// and stops when its stdin reaches end of file.

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t SliceSize = 256 * 1024;

// An open descriptor, closed by whichever response is the last to use it.
struct TOpenFile {
    explicit TOpenFile(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TOpenFile() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    int Fd;
};

void ServeFile(const std::string& path, httplib::Response& res) {
    auto file = std::make_shared<TOpenFile>(path);
    struct stat info {};
    if (file->Fd < 0 || ::fstat(file->Fd, &info) != 0) {
        res.status = 500;
        res.set_content("cannot open the file", "text/plain");
        return;
    }
    res.set_content_provider(
        size_t(info.st_size), "application/octet-stream",
        [file, buffer = std::vector<char>(SliceSize)](size_t offset, size_t length, httplib::DataSink& sink) mutable {
            const size_t wanted = std::min(length, buffer.size());
            const ssize_t got = ::pread(file->Fd, buffer.data(), wanted, off_t(offset));
            if (got <= 0)
                return false; // the file shrank or cannot be read: drop the connection
            return sink.write(buffer.data(), size_t(got));
        });
}

void CountUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    uint64_t bytes = 0;
    const auto count = [&bytes](const char*, size_t length) {
        bytes += length;
        return true;
    };
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; }, count);
    else
        reader(count);
    res.set_content(std::to_string(bytes), "text/plain");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <file>\n";
        return 2;
    }
    const std::string path = argv[1];

    httplib::Server server;
    server.Get("/file", [&path](const httplib::Request&, httplib::Response& res) { ServeFile(path, res); });
    server.Post("/upload", CountUpload);
    server.set_read_timeout(600, 0);
    server.set_write_timeout(600, 0);

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "cannot bind to 127.0.0.1\n";
        return 1;
    }
    std::atomic<bool> ended{false};
    std::thread listener([&server, &ended] {
        server.listen_after_bind();
        ended = true;
    });
    while (!server.is_running() && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended) {
        listener.join();
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << port << std::endl;

    // The parent closes our stdin (or dies) when it is done with us.
    char ignored[256];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    server.stop();
    listener.join();
    return 0;
}
