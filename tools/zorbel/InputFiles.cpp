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

// Calls `visit(number, line)` for each line of the file in order (numbered from 1, without its line
// end "\n" or "\r\n"). The file is read as it goes, one line in memory at a time, so a file of
// millions of lines costs no more than what the caller keeps of it.
template <class Visit>
void ForEachLine(const std::filesystem::path& path, Visit visit) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw FileError(Describe(path) + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(Describe(path) + ": cannot open (" + std::strerror(errno) + ")");
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        visit(number, std::string_view(line));
    }
    if (in.bad()) throw FileError(Describe(path) + ": read error");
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
    std::vector<std::array<float, 3>> points;
    bool headerAllowed = true;
    ForEachLine(path, [&](std::size_t number, std::string_view raw) {
        const std::string_view line = Trim(raw);
        if (line.empty() || IsComment(line)) return;
        if (headerAllowed && line == "x,y,z") {
            headerAllowed = false;
            return;
        }
        headerAllowed = false;
        const auto point = ParsePoint(line);
        if (!point) {
            throw FileError(Describe(path) + ":" + std::to_string(number) +
                            ": expected a point x,y,z of three finite numbers, got " + Quote(raw));
        }
        points.push_back(*point);
    });
    points.shrink_to_fit();
    return points;
}

std::vector<std::int64_t> ReadLinksFile(const std::filesystem::path& path, std::size_t pointCount,
                                        std::size_t meshCount) {
    std::vector<std::int64_t> links;
    ForEachLine(path, [&](std::size_t number, std::string_view raw) {
        const std::string_view line = Trim(raw);
        if (IsComment(line)) return;
        if (links.size() == pointCount) {
            if (line.empty()) return;
            throw FileError(Describe(path) + ":" + std::to_string(number) + ": more lines than the " +
                            std::to_string(pointCount) + " points");
        }
        if (line.empty()) {
            links.push_back(-1);
            return;
        }
        const bool digits = line.find_first_not_of("0123456789") == std::string_view::npos;
        errno = 0;
        const unsigned long long index = digits ? std::strtoull(std::string(line).c_str(), nullptr, 10) : 0;
        if (!digits || errno == ERANGE) {
            throw FileError(Describe(path) + ":" + std::to_string(number) +
                            ": expected a mesh index or an empty line, got " + Quote(raw));
        }
        if (index >= meshCount) {
            throw FileError(Describe(path) + ":" + std::to_string(number) + ": mesh index " + std::to_string(index) +
                            " out of range (" + std::to_string(meshCount) + " meshes)");
        }
        links.push_back(static_cast<std::int64_t>(index));
    });
    if (links.size() != pointCount) {
        throw FileError(Describe(path) + ": " + std::to_string(links.size()) + " links for " +
                        std::to_string(pointCount) + " points (one line per point)");
    }
    return links;
}

}  // namespace Zorbel
