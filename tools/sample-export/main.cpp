// sample-export: writes a small Axure-style prototype export into a folder,
// for trying the program without Axure (scripts/run.sh serves it with
// preview-server).
//
//   sample-export DIR
#include "support/SyntheticExport.h"

#include <QCoreApplication>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: sample-export DIR\n";
        return 2;
    }
    try {
        TestUtils::TSyntheticOptions options;
        options.Pages = 6;
        options.ImagesPerPage = 3;
        const auto result = TestUtils::GenerateSyntheticExport(QString::fromLocal8Bit(argv[1]), options);
        std::cout << "wrote " << result.AllFiles.size() << " files to " << argv[1] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sample-export: " << e.what() << "\n";
        return 1;
    }
}
