/*
 * Runs the hanging peer on plain sockets. The constructor binds a loopback listener and starts one
 * accepting thread, which starts one serving thread per connection. Every thread checks FStopping
 * through Pause; the destructor sets that flag and signals it before it joins the threads. A
 * serving thread gathers the request until RequestComplete says it is whole. In Trickle mode it
 * then sends LongAnswer one byte each FIntervalMs; in Silent mode it only reads.
 */
#include "support/HangingPeer.h"

#include <QByteArray>
#include <stdexcept>

using namespace TestSockets;

namespace {

constexpr int PollMs = 20; // how soon a connection notices that the peer stops

// Whether the request in `received` is complete: its headers and the body
// they announce (by length or chunked).
bool RequestComplete(const QByteArray& received) {
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = received.left(end).toLower();
    const qsizetype bodyStart = end + 4;
    // The search starts at bodyStart - 2 so that the final chunk's leading CRLF can be the header
    // terminator's own. An empty chunked body (the headers, then "0\r\n\r\n") is therefore
    // complete at once.
    if (head.contains("transfer-encoding: chunked"))
        return received.indexOf("\r\n0\r\n\r\n", bodyStart - 2) >= 0;
    const qsizetype at = head.indexOf("content-length:");
    // A request with neither a length nor chunking counts as headers only, and is complete as soon
    // as the blank line is in.
    if (at < 0)
        return true;
    const qsizetype lineEnd = head.indexOf("\r\n", at);
    // The 15 skipped bytes are "content-length:". Because head stops before the blank line, the
    // last header has no CRLF after it, and its value runs to the end: "content-length: 42" reads
    // as 42.
    const qint64 length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
    return received.size() - bodyStart >= length;
}

// A complete, valid answer whose body is long enough to outlast any limit.
QByteArray LongAnswer() {
    // The body is 100,023 bytes: 100,000 x's plus 23 bytes of JSON around them. At the default 50
    // ms a byte, the whole answer takes well over 5,000 s.
    const QByteArray body = QByteArray(R"({"code":0,"payload":")") + QByteArray(100000, 'x') + QByteArray(R"("})");
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace

THangingPeer::THangingPeer(TMode mode, int intervalMs, int port) : FMode(mode), FIntervalMs(intervalMs) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FListener == NoSocket)
        throw std::runtime_error("THangingPeer: no socket");
    // SO_REUSEADDR lets a fixed port be bound again soon after an earlier peer on it has closed.
    SetOption(FListener, SOL_SOCKET, SO_REUSEADDR, int(1));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof(address);
    // getsockname reads back the port that was actually bound. This is how port 0 ends up as a
    // real ephemeral port in FPort.
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(FListener, 64) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A throwing constructor runs no destructor, so the listener has to be closed here.
        Close(FListener);
        throw std::runtime_error("THangingPeer: cannot listen on port " + std::to_string(port));
    }
    FPort = ntohs(address.sin_port);
    // The thread is started last, once FListener and FPort are set.
    FAcceptThread = std::thread([this] { Accept(); });
}

THangingPeer::~THangingPeer() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FStopChanged.notify_all();
    FAcceptThread.join(); // no new connection threads after this
    // FConnectionThreads is read here without FLock, because the accept thread just joined was its
    // only writer.
    for (std::thread& thread : FConnectionThreads)
        thread.join();
    Close(FListener);
}

QString THangingPeer::Url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(pathAndQuery);
}

bool THangingPeer::Pause(int ms) {
    std::unique_lock<std::mutex> lock(FLock);
    // With the predicate, wait_for returns true as soon as FStopping is set. So ms 0 only samples
    // the flag, and a longer pause ends early on stop.
    return !FStopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopping; });
}

void THangingPeer::Accept() {
    while (Pause(0)) {
        pollfd listener{FListener, POLLIN, 0};
        // The 20 ms poll bounds how long a stop waits for this loop to notice it.
        if (Poll(&listener, 1, PollMs) <= 0)
            continue;
        const TSocket socket = ::accept(FListener, nullptr, nullptr);
        if (socket == NoSocket)
            continue;
        ++FConnections;
        // The guard ends with this iteration, before the next Pause locks the same mutex again.
        std::lock_guard<std::mutex> lock(FLock);
        FConnectionThreads.emplace_back([this, socket] { Serve(socket); });
    }
}

void THangingPeer::Serve(TSocket socket) {
    const QByteArray answer = LongAnswer();
    QByteArray received;
    qsizetype sent = 0;
    bool answering = false;
    while (Pause(0)) {
        // Whatever arrives is read, so that a request body never stalls on a full buffer.
        pollfd in{socket, POLLIN, 0};
        // While answering, the poll does not wait; the pace comes from the Pause after each byte.
        if (Poll(&in, 1, answering ? 0 : PollMs) > 0) {
            char buffer[65536];
            const auto n = ::recv(socket, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break; // the client gave up
            // Once answering, further bytes are still read, but they are dropped.
            if (!answering)
                received.append(buffer, qsizetype(n));
        }
        // Silent never starts answering. It keeps reading until the client closes or the peer
        // stops.
        if (FMode == Silent)
            continue;
        if (!answering && RequestComplete(received)) {
            answering = true;
            received.clear();
        }
        if (!answering)
            continue;
        // Each send carries one byte. NoSignal turns a closed client into a failed send instead of
        // SIGPIPE. A fully sent answer also ends the connection.
        if (sent == answer.size() || ::send(socket, answer.constData() + sent, 1, NoSignal) != 1)
            break;
        ++sent;
        ++FBytesSent;
        if (!Pause(FIntervalMs))
            break;
    }
    Close(socket);
}
