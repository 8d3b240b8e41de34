// FetchURL against real servers on 127.0.0.1.
#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "support/HttpTestServer.h"
#include "support/Sockets.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

// Accepts connections, waits for the request to arrive and then resets the
// connection (RST, not an orderly close). Counts the connections.
class TResettingServer {
public:
    // The address is zeroed except for loopback, so bind picks a free port, and getsockname reads
    // it back. Any failure throws before the serving thread starts.
    TResettingServer() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (FSocket == TestSockets::NoSocket || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(FSocket, 16) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // Serve polls with a 20 ms time-out, so it sees FStop within about that long, and the join
    // does not hang.
    ~TResettingServer() {
        FStop = true;
        FThread.join();
        TestSockets::Close(FSocket);
    }
    int Port() const { return FPort; }
    int Connections() const { return FConnections; }

private:
    // Handles one connection at a time. It waits up to 10 s for request bytes so the client has
    // sent its request. SO_LINGER with a zero time then makes close send an RST instead of a FIN.
    void Serve() {
        while (!FStop) {
            pollfd listening{FSocket, POLLIN, 0};
            if (TestSockets::Poll(&listening, 1, 20) <= 0)
                continue;
            const TestSockets::TSocket connection = ::accept(FSocket, nullptr, nullptr);
            if (connection == TestSockets::NoSocket)
                continue;
            // Counted before the reset, so a client that reconnects would raise the count above 1.
            ++FConnections;
            pollfd request{connection, POLLIN, 0};
            TestSockets::Poll(&request, 1, 10000);
            const linger reset{1, 0};
            TestSockets::SetOption(connection, SOL_SOCKET, SO_LINGER, reset);
            TestSockets::Close(connection);
        }
    }

    TestSockets::TSocket FSocket = TestSockets::NoSocket;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

// Extra routes: the raw request target, and a body that breaks off on the
// first request and is whole on the second.
void AddFetchRoutes(httplib::Server& s, std::atomic<int>& flakyCalls) {
    // Answers with the raw request target, showing exactly how the client encoded the path.
    s.Get(R"(/raw/.*)",
          [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.target, "text/plain"); });
    // The body starts with a UTF-8 byte-order mark while the header claims ISO-8859-1. The test
    // expects UTF-8 text without the mark.
    s.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBF"
                        "caf\xC3\xA9 \xE5\x95\x86",
                        "text/plain; charset=ISO-8859-1");
    });
    s.Get("/flaky", [&flakyCalls](const httplib::Request&, httplib::Response& res) {
        // True only on the first call. That call promises 10000 bytes, sends 1000, and then the
        // provider returns false, so the body breaks off.
        if (flakyCalls++ == 0) {
            res.set_content_provider(10000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // breaks off after the first part
                const std::string part(1000, 'x');
                return sink.write(part.data(), part.size());
            });
        } else {
            res.set_content("whole body", "text/plain");
        }
    });
}

class FetchUrl : public ::testing::Test {
protected:
    std::atomic<int> FlakyCalls{0};
    // Declared after FlakyCalls, so the counter exists when the routes capture it.
    THttpTestServer Server{[this](httplib::Server& s) { AddFetchRoutes(s, FlakyCalls); }};
};

TEST_F(FetchUrl, ReturnsTheBodyAndSendsThePreviewUserAgent) {
    EXPECT_EQ(FetchBytes(Server.Url("/bytes?size=300000")), THttpTestServer::PatternBytes(300000));

    const auto echo = nlohmann::json::parse(FetchText(Server.Url("/echo")).toStdString());
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["headers"]["User-Agent"], PreviewUserAgent);
    // One request per fetch: neither was retried.
    EXPECT_EQ(Server.RequestCount(), 2);
}

TEST_F(FetchUrl, TextIsDecodedAsUtf8WhateverTheServerSays) {
    EXPECT_EQ(FetchText(Server.Url("/utf8")), QString::fromUtf8("caf\xC3\xA9 \xE5\x95\x86"));
}

TEST_F(FetchUrl, FollowsRedirects) {
    const auto echo = nlohmann::json::parse(FetchText(Server.Url("/redirect")).toStdString());
    EXPECT_EQ(echo["path"], "/echo");
    // The redirect and the echo it leads to.
    EXPECT_EQ(Server.RequestCount(), 2);
}

TEST_F(FetchUrl, AnHttpErrorIsRetriedOnceAndTheSecondAnswerIsTheResult) {
    // Each status is asked twice. The second answer's body, "status N", comes back as the text
    // rather than as an error.
    for (const int status : {404, 500, 503}) {
        const int before = Server.RequestCount();
        EXPECT_EQ(FetchText(Server.Url(QStringLiteral("/status/%1").arg(status))),
                  QStringLiteral("status %1").arg(status));
        EXPECT_EQ(Server.RequestCount() - before, 2) << status;
    }
}

TEST_F(FetchUrl, ASecondAttemptStartsTheTargetAfresh) {
    EXPECT_EQ(FetchBytes(Server.Url("/flaky")), QByteArray("whole body"));
    // The target holds only the whole body, not the 1000 bytes of the broken first attempt.
    EXPECT_EQ(FlakyCalls, 2);

    FlakyCalls = 0;
    const QString path = TestUtils::NewTempDir() + "/body.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    FetchURL(Server.Url("/flaky"), &file);
    file.close();
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("whole body"));
}

TEST_F(FetchUrl, KeepsWhatTheTargetHeldBeforeTheCall) {
    QByteArray bytes("head:");
    QBuffer buffer(&bytes);
    // Opened for appending with "head:" already inside. The retry drops only the bytes this call
    // wrote.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly | QIODevice::Append));
    FetchURL(Server.Url("/flaky"), &buffer);
    EXPECT_EQ(bytes, QByteArray("head:whole body"));
}

TEST_F(FetchUrl, WithoutATargetTheBodyIsReadAndDropped) {
    EXPECT_NO_THROW(FetchURL(Server.Url("/bytes?size=100000"), nullptr));
    EXPECT_NO_THROW(FetchURL(Server.Url("/status/404"), nullptr));
    // 1 request for the body plus 2 for the 404, which is retried once even without a target.
    EXPECT_EQ(Server.RequestCount(), 3);
}

TEST_F(FetchUrl, ABrokenBodyOnBothAttemptsFailsWithTheAddress) {
    const QString url = Server.Url("/drop");
    try {
        FetchBytes(url);
        FAIL() << "no error";
    } catch (const Korvel::EKorvelError& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot fetch " + url + ": ")) << e.Message().toStdString();
    }
    // /drop breaks on both attempts, so there are exactly two requests.
    EXPECT_EQ(Server.RequestCount(), 2);
}

TEST_F(FetchUrl, BlanksAndNonAsciiCharactersArePercentEncoded) {
    // Blanks become %20, and non-ASCII characters become their UTF-8 bytes in %XX form, in both
    // the path and the query.
    EXPECT_EQ(FetchText(Server.Url(QString::fromUtf8("/raw/a b/\xC3\xA4\xE5\x95\x86.html?q=\xC3\xBC x"))),
              "/raw/a%20b/%C3%A4%E5%95%86.html?q=%C3%BC%20x");
    // Already encoded addresses stay as they are.
    EXPECT_EQ(FetchText(Server.Url("/raw/a%20b/%C3%A4.html")), "/raw/a%20b/%C3%A4.html");
}

TEST(FetchUrlSocket, ARefusedConnectionFailsWithTheAddressAndReason) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/start.html").arg(TestUtils::ClosedPort());
    try {
        FetchURL(url, nullptr);
        FAIL() << "no error";
    } catch (const Korvel::EKorvelError& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot fetch " + url + ": ")) << e.Message().toStdString();
        // Either word is accepted, since the socket error text differs from platform to platform.
        EXPECT_TRUE(e.Message().contains("refused", Qt::CaseInsensitive) ||
                    e.Message().contains("connect", Qt::CaseInsensitive))
            << e.Message().toStdString();
    }
}

TEST(FetchUrlSocket, AResetConnectionIsNotTriedAgain) {
    if (TestUtils::RunsUnderWine())
        GTEST_SKIP() << "Wine closes a socket gracefully even with a zero linger time: no reset can be made here";
    TResettingServer server;
    const QString url = QStringLiteral("http://127.0.0.1:%1/start.html").arg(server.Port());
    QString reason;
    try {
        FetchURL(url, nullptr);
    } catch (const Korvel::EKorvelError& e) {
        reason = e.Message();
    }
    EXPECT_FALSE(reason.isEmpty()) << "no error";
    // A single connection shows that a reset is not retried.
    EXPECT_EQ(server.Connections(), 1) << reason.toStdString();
}

TEST(FetchUrlSocket, AnAddressThatIsNoUrlIsRefused) {
    // Both a string without a scheme and an empty string throw.
    EXPECT_THROW(FetchURL("no address at all", nullptr), Korvel::EKorvelError);
    EXPECT_THROW(FetchURL("", nullptr), Korvel::EKorvelError);
}

} // namespace
