// service-standin: the cloud service's application API on 127.0.0.1, for
// running the product against it.
//
//   service-standin [--port N] [--seed FILE] [--polls N] [--stars N] [--download-url URL]
//                   [--cert PEM --key PEM]
#include "service-standin/ServiceStandin.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Prints the options with their defaults; exit code 2 marks bad arguments, while 1 is kept for an
// unreadable seed file, an unbound port or a constructor that throws.
int Usage() {
    std::cerr << "usage: service-standin [--port N (default 37800)] [--seed FILE (JSON; default: built-in demo)]\n"
                 "                       [--polls N (task polls before it finishes, default 2)]\n"
                 "                       [--stars N (update check: 0 none, 1, 3 or 5)] [--download-url URL]\n"
                 "                       [--cert PEM --key PEM (serve HTTPS instead of HTTP)]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int port = 37800;
    StandIn::TServiceStandinOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument has no value, so it falls to Usage instead of
        // reading past argv.
        const bool hasValue = i + 1 < argc;
        // std::stoi throws on text like "abc" or on a value too large for int, and the catch below
        // turns that into the usage message.
        try {
            if (arg == "--port" && hasValue) {
                port = std::stoi(argv[++i]);
            } else if (arg == "--seed" && hasValue) {
                std::ifstream in(argv[++i], std::ios::binary);
                if (!in) {
                    std::cerr << "cannot read seed file " << argv[i] << "\n";
                    return 1;
                }
                std::ostringstream text;
                text << in.rdbuf();
                // The seed is taken as raw text; it is checked only when the server is
                // constructed, which throws std::runtime_error on a bad seed.
                options.Seed = text.str();
            } else if (arg == "--polls" && hasValue) {
                options.PollsUntilFinished = std::stoi(argv[++i]);
            } else if (arg == "--stars" && hasValue) {
                options.UpdateStars = std::stoi(argv[++i]);
            } else if (arg == "--download-url" && hasValue) {
                options.DownloadURL = argv[++i];
            } else if (arg == "--cert" && hasValue) {
                options.CertFile = argv[++i];
            } else if (arg == "--key" && hasValue) {
                options.KeyFile = argv[++i];
            } else {
                return Usage();
            }
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (options.CertFile.empty() != options.KeyFile.empty())
        return Usage();
    try {
        StandIn::TServiceStandin server(options);
        if (!server.Start(port)) {
            std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
        std::cout << "service stand-in listening on " << server.BaseUrl() << std::endl;
        // Blocks until the server stops; the server is then destroyed as the try block ends.
        server.Wait();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
