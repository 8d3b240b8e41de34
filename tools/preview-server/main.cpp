// preview-server: serves an exported prototype folder on 127.0.0.1 the way
// Axure RP's preview does, for running the product against it.
//
//   preview-server --root DIR [--port N] [--name NAME]
#include "preview-server/PreviewServer.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Exit code 2 marks any command line that cannot be used.
int Usage() {
    std::cerr << "usage: preview-server --root DIR [--port N (default 32767; 0: any free port)]\n"
                 "                      [--name NAME (prototype name in start.html; default: the folder's name)]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    PreviewStandIn::TPreviewServer::TOptions options;
    // Unlike TOptions, the default is a fixed port; passing --port 0 asks for any free one.
    options.Port = 32767;
    bool hasRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            // An unknown flag, or a flag without a value after it, ends with the usage text.
            if (arg == "--root" && hasValue) {
                const std::string root = argv[++i];
                // The argument's bytes are taken as UTF-8 when building the path.
                options.Root = std::filesystem::path(std::u8string(root.begin(), root.end()));
                hasRoot = true;
            } else if (arg == "--port" && hasValue) {
                // stoi throws on text that is not a number or is out of range, which is caught
                // below. It stops at the first non-digit, so "12abc" gives 12.
                const int port = std::stoi(argv[++i]);
                if (port < 0 || port > 65535)
                    return Usage();
                options.Port = static_cast<uint16_t>(port);
            } else if (arg == "--name" && hasValue) {
                options.Name = argv[++i];
            } else {
                return Usage();
            }
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (!hasRoot)
        return Usage();
    std::error_code error;
    // The error_code overload means an unreadable path is reported as not a folder, with exit code
    // 1.
    if (!std::filesystem::is_directory(options.Root, error)) {
        std::cerr << "not a folder: " << options.Root.string() << "\n";
        return 1;
    }
    PreviewStandIn::TPreviewServer server(options);
    if (!server.Start()) {
        std::cerr << "cannot listen on 127.0.0.1:" << options.Port << "\n";
        return 1;
    }
    std::cout << "preview server for '" << server.Name() << "' listening on " << server.BaseUrl() << std::endl;
    // Nothing in main calls Stop, so this blocks for as long as the server runs.
    server.Wait();
    return 0;
}
