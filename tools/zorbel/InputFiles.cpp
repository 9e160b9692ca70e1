#include "tools/zorbel/InputFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "tools/zorbel/CommandLine.h"

namespace Zorbel {

namespace {

std::string Describe(const std::filesystem::path& path) { return path.string(); }

// The file, opened for reading; a folder or a file that cannot be opened is a FileError.
std::ifstream OpenInput(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw FileError(Describe(path) + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(Describe(path) + ": cannot open (" + std::strerror(errno) + ")");
    return in;
}

// Calls `visit(number, line)` for each line of the file in order (numbered from 1, without its line
// end "\n" or "\r\n"). The file is read as it goes, one line in memory at a time, so a file of
// millions of lines costs no more than what the caller keeps of it.
template <class Visit>
void ForEachLine(const std::filesystem::path& path, Visit visit) {
    std::ifstream in = OpenInput(path);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        visit(number, std::string_view(line));
    }
    if (in.bad()) throw FileError(Describe(path) + ": read error");
}

// Takes the first line off `text` and returns it without its line end ("\n" or "\r\n").
std::string_view TakeLine(std::string_view& text) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Calls `visit(firstNumber, text)` for the file in large blocks of whole lines, in order: the lines
// of `text`, split as TakeLine splits them, are numbered from firstNumber + 1. Only a block and the
// start of the next line are in memory at a time.
template <class Visit>
void ForEachLineBlock(const std::filesystem::path& path, Visit visit) {
    std::ifstream in = OpenInput(path);
    constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
    std::string block;
    std::size_t lines = 0;
    for (;;) {
        const std::size_t kept = block.size();
        block.resize(kept + kBlockBytes);
        in.read(block.data() + kept, static_cast<std::streamsize>(kBlockBytes));
        block.resize(kept + static_cast<std::size_t>(in.gcount()));
        if (in.bad()) throw FileError(Describe(path) + ": read error");
        const bool last = !in;
        // Whole lines go now; the start of an unfinished one waits for the next block.
        const std::size_t newline = last ? block.size() : block.rfind('\n');
        const std::size_t whole = newline == std::string::npos ? 0 : last ? block.size() : newline + 1;
        const std::string_view text(block.data(), whole);
        visit(lines, text);
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (last) return;
        block.erase(0, whole);
    }
}

// A line as it may be shown in a message: printable characters only, and not too long.
std::string Quote(std::string_view line) {
    std::string shown;
    for (char c : line.substr(0, 60)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (line.size() > 60) shown += "...";
    return "'" + shown + "'";
}

bool IsComment(std::string_view line) { return !line.empty() && line.front() == '#'; }


// One record per line, each parsed by parse(line) (a std::optional of the record). Blank lines and
// lines starting with '#' are skipped, and the first remaining line may be `header`. A line that
// does not parse is a FileError naming the file and the line: "expected <expected>, got '...'".
// The file is read in large blocks, each block's lines parsed in pieces on all threads.
template <class Record, class Parse>
std::vector<Record> ReadRecordsFile(const std::filesystem::path& path, std::string_view header,
                                    std::string_view expected, Parse parse) {
    std::vector<Record> records;
    bool headerAllowed = true;
    const auto badLine = [&](std::size_t number, std::string_view raw) {
        return FileError(Describe(path) + ":" + std::to_string(number) + ": expected " + std::string(expected) +
                         ", got " + Quote(raw));
    };
    ForEachLineBlock(path, [&](std::size_t firstNumber, std::string_view text) {
        // Up to the first line that is not blank or a comment, which may be the header, on this
        // thread. `number` is the number of the last line taken.
        std::size_t number = firstNumber;
        while (headerAllowed && !text.empty()) {
            const std::string_view raw = TakeLine(text);
            const std::string_view line = Trim(raw);
            ++number;
            if (line.empty() || IsComment(line)) continue;
            headerAllowed = false;
            if (line == header) break;
            const auto record = parse(line);
            if (!record) throw badLine(number, raw);
            records.push_back(*record);
        }
        // The other lines in pieces on all threads; the first bad line of the first piece that has
        // one is the file's first bad line.
        struct Piece {
            std::string_view text;
            std::size_t lines = 0;
            std::vector<Record> records;
            std::size_t badLine = 0;  // 1 + the index of the first bad line in the piece, 0 for none
            std::string_view badRaw;
        };
        std::vector<Piece> pieces;
        constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
        while (!text.empty()) {
            std::size_t end = std::min(text.size(), kPieceBytes);
            const std::size_t newline = text.find('\n', end - 1);
            end = newline == std::string_view::npos ? text.size() : newline + 1;
            pieces.emplace_back().text = text.substr(0, end);
            text.remove_prefix(end);
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) {
                Piece& piece = pieces[k];
                std::string_view rest = piece.text;
                while (!rest.empty()) {
                    const std::string_view raw = TakeLine(rest);
                    ++piece.lines;
                    const std::string_view line = Trim(raw);
                    if (line.empty() || IsComment(line)) continue;
                    const auto record = parse(line);
                    if (!record) {
                        piece.badLine = piece.lines;
                        piece.badRaw = raw;
                        break;
                    }
                    piece.records.push_back(*record);
                }
            }
        });
        for (const Piece& piece : pieces) {
            if (piece.badLine != 0) throw badLine(number + piece.badLine, piece.badRaw);
            records.insert(records.end(), piece.records.begin(), piece.records.end());
            number += piece.lines;
        }
    });
    records.shrink_to_fit();
    return records;
}

}  // namespace

std::vector<std::array<float, 3>> ReadPointsFile(const std::filesystem::path& path) {
    return ReadRecordsFile<std::array<float, 3>>(path, "x,y,z", "a point x,y,z of three numbers",
                                                 [](std::string_view line) { return ParsePointRecord(line); });
}

RaysFile ReadRaysFile(const std::filesystem::path& path) {
    const std::vector<std::array<double, 6>> lines =
        ReadRecordsFile<std::array<double, 6>>(path, "ox,oy,oz,dx,dy,dz", "a ray ox,oy,oz,dx,dy,dz of six numbers",
                                               [](std::string_view line) { return ParseRayRecord(line); });
    RaysFile rays;
    rays.origins.reserve(lines.size());
    rays.directions.reserve(lines.size());
    for (const std::array<double, 6>& line : lines) {
        rays.origins.push_back({line[0], line[1], line[2]});
        rays.directions.push_back({line[3], line[4], line[5]});
    }
    return rays;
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

MeshQueries::RigidTransform ReadRigidTransformFile(const std::filesystem::path& path) {
    std::vector<double> numbers;
    ForEachLine(path, [&](std::size_t number, std::string_view line) {
        if (!line.empty() && line.front() == '#') return;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t,", at);
            if (start == std::string_view::npos) break;
            const std::size_t end = std::min(line.find_first_of(" \t,", start), line.size());
            const std::string token(line.substr(start, end - start));
            char* stop = nullptr;
            const double value = std::strtod(token.c_str(), &stop);
            if (stop != token.c_str() + token.size() || !std::isfinite(value))
                throw FileError(Describe(path) + ":" + std::to_string(number) + ": expected a finite number, got '" +
                                token + "'");
            numbers.push_back(value);
            at = end;
        }
    });
    if (numbers.size() != 16)
        throw FileError(Describe(path) + ": a rigid motion is 16 numbers (a 4x4 matrix in row order), got " +
                        std::to_string(numbers.size()));
    try {
        return MeshQueries::RigidTransform::FromRowMajor(std::span<const double, 16>(numbers.data(), 16));
    } catch (const std::invalid_argument& e) {
        throw FileError(Describe(path) + ": not a rigid motion: " + e.what());
    }
}

}  // namespace Zorbel
