#pragma once
// A peer on 127.0.0.1 that accepts connections and then hangs them, below
// the level of HTTP servers: it reads whatever arrives and either never sends
// a byte (Silent), or, once a request is in, sends an HTTP answer one byte at
// a time with a pause after each byte (Trickle): status line, headers and a
// long body alike, so that no exchange with it ends by itself in any
// reasonable time. Connections close when the peer is destroyed.

#include "support/Sockets.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class THangingPeer {
public:
    enum TMode { Silent, Trickle };

    // port 0: an ephemeral port. Throws when the port cannot be bound.
    explicit THangingPeer(TMode mode, int intervalMs = 50, int port = 0);
    ~THangingPeer();
    THangingPeer(const THangingPeer&) = delete;
    THangingPeer& operator=(const THangingPeer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString Url(const QString& pathAndQuery = QString()) const;
    int Connections() const { return FConnections; }
    // Bytes of answers sent so far, over all connections.
    long long BytesSent() const { return FBytesSent; }

    static const char* Name(TMode mode) { return mode == Silent ? "silent" : "trickle"; }

private:
    void Accept();
    void Serve(TestSockets::TSocket socket);
    // False when the peer stops first.
    bool Pause(int ms);

    TMode FMode;
    int FIntervalMs;
    TestSockets::TSocket FListener = TestSockets::NoSocket;
    int FPort = 0;
    std::atomic<int> FConnections{0};
    std::atomic<long long> FBytesSent{0};
    std::mutex FLock;
    std::condition_variable FStopChanged;
    bool FStopping = false;
    std::thread FAcceptThread;
    std::vector<std::thread> FConnectionThreads; // guarded by FLock
};
