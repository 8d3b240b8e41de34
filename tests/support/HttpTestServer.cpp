/*
 * Runs an httplib server on an ephemeral loopback port, with its own listening thread and a pool
 * of 96 worker threads. It counts every request before routing. The constructor registers the
 * built-in routes, then the caller's, binds, and returns only once the listening loop runs. Slow
 * routes wait through WaitWhileRunning. The destructor ends those waits by setting FStopping and
 * signalling it, and only then stops the server and joins the thread.
 */
#include "support/HttpTestServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

using nlohmann::ordered_json;

THttpTestServer::THttpTestServer(const std::function<void(httplib::Server&)>& extraRoutes)
    : FServer(std::make_unique<httplib::Server>()) {
    // Enough workers for many requests that the server keeps waiting.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(96); };
    // Counts every request, whether it matches a route or not, then returns Unhandled so that
    // routing carries on.
    FServer->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++FRequests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    AddRoutes();
    // The caller's routes are registered after the built-in ones.
    if (extraRoutes)
        extraRoutes(*FServer);
    // bind_to_any_port returns the chosen port, or a value not above zero when binding fails.
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("test server cannot bind");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() before the listening loop runs would be lost and leave it running.
    while (!FServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

THttpTestServer::~THttpTestServer() {
    {
        std::lock_guard<std::mutex> lock(FStopLock);
        FStopping = true;
    }
    // Waking the waiters first lets /silent and /drip handlers return at once instead of running
    // out their time.
    FStopped.notify_all();
    FServer->stop();
    FThread.join();
}

QString THttpTestServer::Url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(pathAndQuery);
}

QByteArray THttpTestServer::PatternBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes walk the alphabet in steps of 7 and shift by one every 251 bytes. Byte 0 is 'a',
    // byte 1 is 'h', and byte 251 is 'q' ((1757 + 1) % 26 = 16).
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

bool THttpTestServer::WaitWhileRunning(int ms) {
    std::unique_lock<std::mutex> lock(FStopLock);
    // True when the full ms passed, false as soon as FStopping is set.
    return !FStopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopping; });
}

namespace {

int IntParam(const httplib::Request& req, const char* name, int fallback) {
    // The fallback applies only when the parameter is absent; a value that is present goes through
    // std::stoi.
    return req.has_param(name) ? std::stoi(req.get_param_value(name)) : fallback;
}

void Echo(const httplib::Request& req, httplib::Response& res) {
    ordered_json out;
    out["method"] = req.method;
    out["target"] = req.target;
    out["path"] = req.path;
    ordered_json query = ordered_json::object();
    // A repeated query name or header keeps only its last value in the multimap's order, because
    // later assignments overwrite earlier ones.
    for (const auto& [name, value] : req.params)
        query[name] = value;
    out["query"] = query;
    ordered_json headers = ordered_json::object();
    for (const auto& [name, value] : req.headers)
        headers[name] = value;
    out["headers"] = headers;
    // For a multipart request the body is left empty, and each part appears under files by its
    // field name.
    out["body"] = req.files.empty() ? req.body : std::string();
    ordered_json files = ordered_json::object();
    for (const auto& [name, file] : req.files)
        files[name] = {{"filename", file.filename}, {"content_type", file.content_type}, {"content", file.content}};
    out["files"] = files;
    // ordered_json keeps the keys in the order they were set above.
    res.set_content(out.dump(), "application/json; charset=utf-8");
}

} // namespace

void THttpTestServer::AddRoutes() {
    httplib::Server& s = *FServer;
    s.Get("/echo", Echo);
    s.Post("/echo", Echo);
    s.Put("/echo", Echo);
    s.Delete("/echo", Echo);
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The captured digits become the status: /status/503 answers 503 with body "status 503".
        res.status = std::stoi(req.matches[1]);
        res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    s.Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 302); });
    s.Get("/silent", [this](const httplib::Request& req, httplib::Response& res) {
        // Answers after ms (60,000 by default), or at once when the server stops, and sends "late"
        // either way.
        WaitWhileRunning(IntParam(req, "ms", 60000));
        res.set_content("late", "text/plain");
    });
    s.Get("/drip", [this](const httplib::Request& req, httplib::Response& res) {
        const int chunks = IntParam(req, "chunks", 10), size = IntParam(req, "size", 100),
                  interval = IntParam(req, "interval", 100);
        res.set_chunked_content_provider(
            "application/octet-stream", [this, chunks, size, interval, sent = 0](size_t, httplib::DataSink& sink) mutable {
                if (sent == chunks) {
                    sink.done();
                    return true;
                }
                if (sent > 0 && !WaitWhileRunning(interval))
                    return false;
                ++sent;
                const std::string chunk(size_t(size), 'd');
                return sink.write(chunk.data(), chunk.size());
            });
    });
    s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false; // the connection is closed half way
                                     // Only the call at offset 0 writes, 1,000 bytes. Any later
                                     // call fails, so the client gets 1,000 of the 100,000 bytes
                                     // announced.
                                     const std::string part(1000, 'x');
                                     return sink.write(part.data(), part.size());
                                 });
    });
    s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
        const QByteArray bytes = PatternBytes(IntParam(req, "size", 1000));
        res.set_content(bytes.toStdString(), "application/octet-stream");
    });
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("caf\xE9 cr\xE8me", "text/plain; charset=ISO-8859-1");
    });
    s.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-One", "1");
        res.set_header("X-Two", "a");
        // X-Two is set twice, so both values go out as separate header lines.
        res.set_header("X-Two", "b");
        res.set_content("headers", "text/plain");
    });
}
