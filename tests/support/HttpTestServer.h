#pragma once
// A real HTTP server on 127.0.0.1 (ephemeral port) for the tests of the HTTP
// layer, running on threads of its own inside the test process.
//
// Routes:
//   /echo               any method: JSON with method, target, path, query, headers, body and form files
//   /status/<code>      that status, body "status <code>"
//   /redirect           302 to /echo
//   /silent?ms=N        sends nothing for N ms (or until the server stops), then 200
//   /drip?chunks=&size=&interval=   a chunked body that keeps moving slowly
//   /drop               announces a body, then closes the connection
//   /bytes?size=N       N bytes of a fixed pattern (PatternBytes)
//   /latin1             a body in ISO-8859-1 that says so
//   /headers            repeated and custom response headers

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

class THttpTestServer {
public:
    // extraRoutes may add handlers before the server starts listening.
    explicit THttpTestServer(const std::function<void(httplib::Server&)>& extraRoutes = {});
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    int Port() const { return FPort; }
    QString Url(const QString& pathAndQuery) const;
    int RequestCount() const { return FRequests; }

    static QByteArray PatternBytes(qint64 size);

private:
    void AddRoutes();
    bool WaitWhileRunning(int ms); // false when the server stopped first

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::atomic<int> FRequests{0};
    std::mutex FStopLock;
    std::condition_variable FStopped;
    bool FStopping = false;
};
