// layer_check SOURCE_FOLDER LAYER...
//
// Reads every .h and .cpp file below SOURCE_FOLDER, whose folders are the
// layers, named from the lowest to the highest, and fails (exit code 1, one
// line a fault on standard error) when
//   - a file includes a header of a higher layer,
//   - units include each other in a circle (a unit is a header and its
//     sources, platform variants such as Shell_win.cpp and Shell_posix.cpp
//     included; an include through a source file counts like one through the
//     header),
//   - a folder of SOURCE_FOLDER is not a layer.
// The build runs it over src/, so that a climbing include or a circle fails
// the build. Standard C++ only: it runs where the build runs.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TSource {
    std::string Path;  // relative to the source folder, with "/"
    std::string Layer; // its first folder
    std::string Unit;  // the path without extension and platform suffix
    std::vector<std::string> Includes; // quoted includes as written
};

std::string UnitOf(std::string APath) {
    APath = APath.substr(0, APath.rfind('.'));
    for (const char* suffix : {"_win", "_posix", "_qt", "_nanosvg"}) {
        const std::string s(suffix);
        if (APath.size() > s.size() && APath.compare(APath.size() - s.size(), s.size(), s) == 0)
            return APath.substr(0, APath.size() - s.size());
    }
    return APath;
}

std::vector<std::string> QuotedIncludes(const fs::path& AFile) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> includes;
    std::ifstream in(AFile);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, include))
            includes.push_back(match[1]);
    return includes;
}

std::vector<TSource> ReadSources(const fs::path& ARoot) {
    std::vector<TSource> sources;
    for (const auto& entry : fs::recursive_directory_iterator(ARoot)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        TSource source;
        source.Path = fs::relative(entry.path(), ARoot).generic_string();
        const size_t slash = source.Path.find('/');
        source.Layer = slash == std::string::npos ? std::string() : source.Path.substr(0, slash);
        source.Unit = UnitOf(source.Path);
        source.Includes = QuotedIncludes(entry.path());
        sources.push_back(std::move(source));
    }
    std::sort(sources.begin(), sources.end(), [](const TSource& a, const TSource& b) { return a.Path < b.Path; });
    return sources;
}

// The layer of an include, or -1 when it names none.
int RankOf(const std::string& AInclude, const std::vector<std::string>& ALayers) {
    const size_t slash = AInclude.find('/');
    if (slash == std::string::npos)
        return -1;
    const auto found = std::find(ALayers.begin(), ALayers.end(), AInclude.substr(0, slash));
    return found == ALayers.end() ? -1 : int(found - ALayers.begin());
}

int CheckLayers(const std::vector<TSource>& ASources, const std::vector<std::string>& ALayers) {
    int faults = 0;
    std::set<std::string> strangers;
    for (const TSource& source : ASources) {
        const auto own = std::find(ALayers.begin(), ALayers.end(), source.Layer);
        if (own == ALayers.end()) {
            if (strangers.insert(source.Layer).second) {
                std::fprintf(stderr, "layer_check: %s: \"%s\" is not one of the layers\n", source.Path.c_str(),
                             source.Layer.c_str());
                ++faults;
            }
            continue;
        }
        for (const std::string& include : source.Includes) {
            const int rank = RankOf(include, ALayers);
            if (rank > int(own - ALayers.begin())) {
                std::fprintf(stderr, "layer_check: %s includes \"%s\" of a higher layer (%s above %s)\n",
                             source.Path.c_str(), include.c_str(), ALayers[size_t(rank)].c_str(),
                             source.Layer.c_str());
                ++faults;
            }
        }
    }
    return faults;
}

// Strongly connected units (Tarjan), each circle reported once.
class TCircles {
public:
    explicit TCircles(const std::map<std::string, std::set<std::string>>& AEdges) : FEdges(AEdges) {}

    std::vector<std::vector<std::string>> Find() {
        for (const auto& [unit, targets] : FEdges)
            if (!FIndex.count(unit))
                Visit(unit);
        return FCircles;
    }

private:
    void Visit(const std::string& AUnit) {
        FIndex[AUnit] = FLow[AUnit] = FNext++;
        FStack.push_back(AUnit);
        FOnStack.insert(AUnit);
        const auto edges = FEdges.find(AUnit);
        if (edges != FEdges.end())
            for (const std::string& target : edges->second) {
                if (!FIndex.count(target)) {
                    Visit(target);
                    FLow[AUnit] = std::min(FLow[AUnit], FLow[target]);
                } else if (FOnStack.count(target)) {
                    FLow[AUnit] = std::min(FLow[AUnit], FIndex[target]);
                }
            }
        if (FLow[AUnit] != FIndex[AUnit])
            return;
        std::vector<std::string> component;
        std::string unit;
        do {
            unit = FStack.back();
            FStack.pop_back();
            FOnStack.erase(unit);
            component.push_back(unit);
        } while (unit != AUnit);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            FCircles.push_back(component);
        }
    }

    const std::map<std::string, std::set<std::string>>& FEdges;
    std::map<std::string, int> FIndex, FLow;
    std::vector<std::string> FStack;
    std::set<std::string> FOnStack;
    int FNext = 0;
    std::vector<std::vector<std::string>> FCircles;
};

int CheckCircles(const fs::path& ARoot, const std::vector<TSource>& ASources) {
    std::map<std::string, std::set<std::string>> edges;
    for (const TSource& source : ASources) {
        std::set<std::string>& targets = edges[source.Unit];
        for (const std::string& include : source.Includes)
            if (fs::is_regular_file(ARoot / include) && UnitOf(include) != source.Unit)
                targets.insert(UnitOf(include));
    }
    int faults = 0;
    for (const std::vector<std::string>& circle : TCircles(edges).Find()) {
        std::string names;
        for (const std::string& unit : circle)
            names += (names.empty() ? "" : ", ") + unit;
        std::fprintf(stderr, "layer_check: these units include each other in a circle: %s\n", names.c_str());
        ++faults;
    }
    return faults;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: layer_check SOURCE_FOLDER LAYER... (from the lowest to the highest)\n");
        return 2;
    }
    const fs::path root(argv[1]);
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "layer_check: %s is not a folder\n", argv[1]);
        return 2;
    }
    const std::vector<std::string> layers(argv + 2, argv + argc);
    const std::vector<TSource> sources = ReadSources(root);
    const int faults = CheckLayers(sources, layers) + CheckCircles(root, sources);
    return faults == 0 ? 0 : 1;
}
