#pragma once
// A stand-in for the cloud service's application API, for development and
// tests. It answers every endpoint the client uses below "/v1/" with the JSON
// envelope {"code","payload","message"} and is strict the way the service is:
//   - every API request must carry "X-LUMIVEX-APP: pagora-for-axure|..."  -> else code 401
//   - every request but user/signin must carry "Authorization: Bearer <token>"
//     of a known user (plugin/addLog accepts anonymous reports)           -> else code 401
//   - the workspace endpoints must carry "nonceStr" and a valid "sign"     -> else code 403
// State (users, teams, app sets and apps, prototypes with their uploaded
// files) is seeded from JSON and kept in memory.
//
// Besides the API:
//   GET  /standin/state                       JSON dump of the whole state
//   POST /standin/fault?path=P&status=N       answer requests whose path starts with P with status N
//        /standin/fault?path=P&malformed=1    ... with a body that is not JSON
//        /standin/fault?path=P&drop=1         ... by closing the connection half way through the body
//        /standin/fault?path=P&delay=MS       ... only after MS milliseconds (combines with the above)
//        /standin/fault?path=P&code=N&message=M ... with the envelope {"code": N, "message": M}
//        /standin/fault?path=P&hold=1         ... only once POST /standin/release lets them go
//        /standin/fault?path=P&drip=MS        ... with the answer's body sent one byte every MS milliseconds
//        /standin/fault?...&count=N           ... for the next N such requests only (default: all)
//   POST /standin/release                     lets every held request go on ("heldRequests" in the state)
//   POST /standin/fault/clear                 removes every fault
//   GET  /app/<app>/prototype/<prototype>/      the uploaded prototype as its web page (start.html),
//   GET  /app/<app>/prototype/<prototype>/<file> and its files
//   GET  /download/installer.exe              the installer offered by the update check

#include <memory>
#include <string>

namespace StandIn {

struct TServiceStandinOptions {
    // The seed as JSON text; empty for the built-in demo seed (DemoSeed()).
    std::string Seed;
    // Polls of an upload's processing task that still answer "processing".
    int PollsUntilFinished = 2;
    // The update check: 0 answers "no update"; 1, 3 or 5 offer downloadURL.
    int UpdateStars = 0;
    // Empty: the stand-in's own /download/installer.exe.
    std::string DownloadURL;
    // PEM files; with both set the stand-in speaks HTTPS only.
    std::string CertFile;
    std::string KeyFile;
};

class TServiceStandin {
public:
    // Throws std::runtime_error when the seed is not valid.
    explicit TServiceStandin(TServiceStandinOptions options = {});
    ~TServiceStandin();
    TServiceStandin(const TServiceStandin&) = delete;
    TServiceStandin& operator=(const TServiceStandin&) = delete;

    // Listens on 127.0.0.1 at port (0: an ephemeral port) on a thread of its
    // own; false when the port cannot be bound.
    bool Start(int port = 0);
    // Stops listening and waits for the server thread. Safe to call twice.
    void Stop();
    // Blocks until the server stops.
    void Wait();

    int Port() const;
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // What GET /standin/state answers.
    std::string StateJson() const;

    // A small workspace: see DemoSeed.cpp.
    static std::string DemoSeed();

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace StandIn
