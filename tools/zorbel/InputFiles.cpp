#include "tools/zorbel/InputFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/zorbel/CommandLine.h"

namespace Zorbel {

namespace {

std::string Describe(const std::filesystem::path& path) { return path.string(); }

// The file's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw FileError(Describe(path) + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(Describe(path) + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    if (in.bad()) throw FileError(Describe(path) + ": read error");
    return lines;
}

// A line as it may be shown in a message: printable characters only, and not too long.
std::string Quote(std::string_view line) {
    std::string shown;
    for (char c : line.substr(0, 60)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (line.size() > 60) shown += "...";
    return "'" + shown + "'";
}

bool IsComment(std::string_view line) { return !line.empty() && line.front() == '#'; }

}  // namespace

std::vector<std::array<float, 3>> ReadPointsFile(const std::filesystem::path& path) {
    const std::vector<std::string> lines = ReadLines(path);
    std::vector<std::array<float, 3>> points;
    bool headerAllowed = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty() || IsComment(line)) continue;
        if (headerAllowed && line == "x,y,z") {
            headerAllowed = false;
            continue;
        }
        headerAllowed = false;
        const auto point = ParsePoint(line);
        if (!point) {
            throw FileError(Describe(path) + ":" + std::to_string(i + 1) +
                            ": expected a point x,y,z of three finite numbers, got " + Quote(lines[i]));
        }
        points.push_back(*point);
    }
    return points;
}

std::vector<std::int64_t> ReadLinksFile(const std::filesystem::path& path, std::size_t pointCount,
                                        std::size_t meshCount) {
    const std::vector<std::string> lines = ReadLines(path);
    std::vector<std::int64_t> links;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (IsComment(line)) continue;
        if (links.size() == pointCount) {
            if (line.empty()) continue;
            throw FileError(Describe(path) + ":" + std::to_string(i + 1) + ": more lines than the " +
                            std::to_string(pointCount) + " points");
        }
        if (line.empty()) {
            links.push_back(-1);
            continue;
        }
        const bool digits = line.find_first_not_of("0123456789") == std::string_view::npos;
        errno = 0;
        const unsigned long long index = digits ? std::strtoull(std::string(line).c_str(), nullptr, 10) : 0;
        if (!digits || errno == ERANGE) {
            throw FileError(Describe(path) + ":" + std::to_string(i + 1) +
                            ": expected a mesh index or an empty line, got " + Quote(lines[i]));
        }
        if (index >= meshCount) {
            throw FileError(Describe(path) + ":" + std::to_string(i + 1) + ": mesh index " + std::to_string(index) +
                            " out of range (" + std::to_string(meshCount) + " meshes)");
        }
        links.push_back(static_cast<std::int64_t>(index));
    }
    if (links.size() != pointCount) {
        throw FileError(Describe(path) + ": " + std::to_string(links.size()) + " links for " +
                        std::to_string(pointCount) + " points (one line per point)");
    }
    return links;
}

}  // namespace Zorbel
