#include "Platform/Stl/StlImport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlBulkLoader.h"
#include "Platform/Stl/BinaryStlLayout.h"
#include "Platform/Stl/CornerHash.h"
#include "Platform/Stl/ParallelBinaryStl.h"
#include "Platform/Stl/ParallelVertexMerge.h"
#include "Platform/Stl/StlCoordinate.h"
#include "Platform/Stl/StlImportPath.h"
#include "Platform/Stl/WideName.h"

namespace StlIo {

namespace {

static_assert(std::endian::native == std::endian::little, "binary STL is read by copying little-endian floats");

using detail::BinaryFacetError;
using detail::BinarySolidName;
using detail::HashCorner;
using detail::ImportPath;
using detail::MergeCorners;
using detail::MergedCorners;
using detail::kBinaryCornersOffset;
using detail::kBinaryFacetSize;
using detail::kBinaryHeaderSize;
using detail::kBinaryPrefixSize;
using detail::ToInteger;
using detail::Widen;

// A token as it may appear in an error message: at most 24 characters, control bytes as '?'.
// An empty token is the end of the input.
std::string Quote(std::string_view token) {
    if (token.empty()) return "the end of the file";
    std::string q = "'";
    for (std::size_t i = 0; i < token.size() && i < 24; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        q.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (token.size() > 24) q += "...";
    return q + "'";
}

// Maps each distinct integer corner to one vertex record of the mesh. Open addressing with linear
// probing; the table doubles when it is half full.
class VertexMerger {
public:
    VertexMerger(MStlBulkLoader& target, std::size_t expectedVertices) : loader(target) {
        std::size_t capacity = 1024;
        while (capacity < 2 * expectedVertices) capacity *= 2;
        slots.assign(capacity, Slot{});
        mask = capacity - 1;
        records.reserve(expectedVertices);
    }

    MStlVertex* Get(std::int32_t x, std::int32_t y, std::int32_t z) { return Get(HashCorner(x, y, z), x, y, z); }

    // Starts fetching the table slot of a corner that Get will be asked for soon; returns its hash.
    std::size_t Prefetch(std::int32_t x, std::int32_t y, std::int32_t z) const {
        const std::size_t h = HashCorner(x, y, z);
        __builtin_prefetch(&slots[h & mask]);
        return h;
    }

    // `h` is Hash(x, y, z).
    MStlVertex* Get(std::size_t h, std::int32_t x, std::int32_t y, std::int32_t z) {
        // Neighbouring facets of a file mostly share corners: a small table of recent corners,
        // which stays in the processor's cache, answers most lookups without touching the big one.
        Recent& r = recent[(h >> 40) & (kRecent - 1)];
        if (r.vertex != nullptr && r.x == x && r.y == y && r.z == z) return r.vertex;
        MStlVertex* v = Find(h, x, y, z);
        r = Recent{x, y, z, v};
        return v;
    }

private:
    MStlVertex* Find(std::size_t h, std::int32_t x, std::int32_t y, std::int32_t z) {
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.index == kEmpty) {
                if (records.size() >= kEmpty) throw std::length_error("STL import: too many distinct vertices");
                s = Slot{x, y, z, static_cast<std::uint32_t>(records.size())};
                records.push_back(loader.AddVertex(x, y, z));
                if (records.size() * 2 > slots.size()) Grow();
                return records.back();
            }
            if (s.x == x && s.y == y && s.z == z) return records[s.index];
        }
    }

    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    static constexpr std::size_t kRecent = 4096;
    struct Slot {
        std::int32_t x = 0, y = 0, z = 0;
        std::uint32_t index = kEmpty;  // into records
    };

    void Grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        mask = slots.size() - 1;
        for (const Slot& s : old) {
            if (s.index == kEmpty) continue;
            std::size_t i = HashCorner(s.x, s.y, s.z) & mask;
            while (slots[i].index != kEmpty) i = (i + 1) & mask;
            slots[i] = s;
        }
    }

    struct Recent {
        std::int32_t x = 0, y = 0, z = 0;
        MStlVertex* vertex = nullptr;
    };

    MStlBulkLoader& loader;
    std::vector<Recent> recent = std::vector<Recent>(kRecent);
    std::vector<Slot> slots;
    std::vector<MStlVertex*> records;  // vertex of each distinct corner, in order of first use
    std::size_t mask = 0;
};

std::unique_ptr<MStlBase> ReadBinary(const unsigned char* data, const std::string& source,
                                     std::int32_t ie, std::uint32_t count) {
    auto mesh = std::make_unique<MStlBase>(Widen(source));
    MStlSurface* surface = mesh->AddSurface(Widen(BinarySolidName(data)));
    mesh->ReserveTriangles(count);
    mesh->ReserveVertices(count / 2 + 16);
    MStlBulkLoader loader(*mesh);
    VertexMerger merger(loader, count / 2 + 16);
    // Facets go in blocks: all corners of a block are converted and their table slots fetched
    // ahead, so that the memory accesses of many lookups overlap instead of waiting one by one.
    constexpr std::uint32_t kBlock = 64;
    std::int32_t q[kBlock * 9];
    std::size_t h[kBlock * 3];
    for (std::uint32_t first = 0; first < count; first += kBlock) {
        const std::uint32_t n = std::min(kBlock, count - first);
        const unsigned char* facet = data + kBinaryPrefixSize + std::size_t(first) * kBinaryFacetSize;
        for (std::uint32_t t = 0; t < n; ++t, facet += kBinaryFacetSize) {
            float c[9];
            std::memcpy(c, facet + kBinaryCornersOffset, sizeof c);
            for (int a = 0; a < 9; ++a) {
                if (const char* problem = ToInteger(c[a], ie, q[9 * t + a]))
                    throw StlImportError(BinaryFacetError(source, first + t, problem));
            }
        }
        for (std::uint32_t k = 0; k < 3 * n; ++k) h[k] = merger.Prefetch(q[3 * k], q[3 * k + 1], q[3 * k + 2]);
        for (std::uint32_t t = 0; t < n; ++t) {
            MStlVertex* corners[3];
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t c = 3 * t + k;
                corners[k] = merger.Get(h[c], q[3 * c], q[3 * c + 1], q[3 * c + 2]);
            }
            loader.AddTriangle(surface, corners[0], corners[1], corners[2]);
        }
    }
    return mesh;
}

// Reads ASCII STL token by token, keeping the line number for messages.
//
// In parallel, threads first read runs of facets ahead, each from a "facet" token found after its
// share of the text up to the next run's start, stopping at anything else (the end of a solid, a
// malformed facet). The reading in order then goes through the file as it always does, and where
// it meets a facet at the very place where a run starts, takes the run's facets instead of reading
// them: a facet reads the same wherever the reading comes from. What runs did not cover, and every
// error, is read in order, so the mesh and the messages are those of the reading in order. Equal
// corners are merged at the end, in file order (MergeCorners).
class AsciiReader {
public:
    AsciiReader(const unsigned char* data, std::size_t size, const std::string& sourceName, std::int32_t unit)
        : p(reinterpret_cast<const char*>(data)), end(p + size), source(sourceName), ie(unit) {}

    std::unique_ptr<MStlBase> Read() {
        auto mesh = std::make_unique<MStlBase>(Widen(source));
        MStlBulkLoader loader(*mesh);
        VertexMerger merger(loader, 1024);
        Parse(*mesh, [&](MStlSurface* surface, const Corner (&q)[3]) {
            MStlVertex* corners[3];
            for (int k = 0; k < 3; ++k) corners[k] = merger.Get(q[k][0], q[k][1], q[k][2]);
            loader.AddTriangle(surface, corners[0], corners[1], corners[2]);
        });
        return mesh;
    }

    std::unique_ptr<MStlBase> ReadInParallel() {
        ReadRunsAhead();
        auto mesh = std::make_unique<MStlBase>(Widen(source));
        // Every corner in file order, and the facet count of each surface in order.
        std::vector<Corner> corners;
        std::vector<std::pair<MStlSurface*, std::size_t>> surfaces;
        const auto count = [&](MStlSurface* surface, std::size_t facets) {
            if (surfaces.empty() || surfaces.back().first != surface) surfaces.emplace_back(surface, 0);
            surfaces.back().second += facets;
        };
        Parse(*mesh, [&](MStlSurface* surface, const Corner (&q)[3]) {
            corners.insert(corners.end(), q, q + 3);
            count(surface, 1);
        }, [&](MStlSurface* surface, const FacetRun& run) {
            corners.insert(corners.end(), run.corners.begin(), run.corners.end());
            count(surface, run.corners.size() / 3);
        });
        const MergedCorners merged = MergeCorners(corners.size(), [&](std::size_t i) { return corners[i]; });
        MStlBulkLoader loader(*mesh);
        MStlVertex* vertices = loader.AddVertices(merged.vertexCount, [&](std::size_t v) {
            const Corner& c = corners[merged.firstCornerOfVertex[v]];
            return MStlVertex{c[0], c[1], c[2]};
        });
        std::size_t firstCorner = 0;
        for (const auto& [surface, facets] : surfaces) {
            loader.AddTriangles(surface, facets, [&](std::size_t t, MStlVertex* out[3]) {
                for (std::size_t k = 0; k < 3; ++k) out[k] = vertices + merged.vertexOfCorner[firstCorner + 3 * t + k];
            });
            firstCorner += 3 * facets;
        }
        return mesh;
    }

private:
    using Corner = std::array<std::int32_t, 3>;

    // Facets read ahead from `start` (a "facet" token) up to `stop`, just after the last one's
    // "endfacet"; `lines` line ends lie between the two.
    struct FacetRun {
        const char* start = nullptr;
        const char* stop = nullptr;
        std::size_t lines = 0;
        std::vector<Corner> corners;
    };

    // The file's solids in order; `facet(surface, corners)` for each facet read, `run(surface, run)`
    // for each run of facets read ahead and taken instead.
    template <class OnFacet, class OnRun = std::nullptr_t>
    void Parse(MStlBase& mesh, const OnFacet& facet, const OnRun& run = nullptr) {
        std::string_view token = Next();
        do {
            if (!Is(token, "solid")) Fail("expected 'solid', found " + Quote(token));
            MStlSurface* surface = mesh.AddSurface(Widen(RestOfLine()));
            for (;;) {
                token = Next();
                if constexpr (!std::is_same_v<OnRun, std::nullptr_t>) {
                    while (nextRun < runs.size() && runs[nextRun].start < token.data()) ++nextRun;
                    if (nextRun < runs.size() && runs[nextRun].start == token.data() && !runs[nextRun].corners.empty()) {
                        const FacetRun& taken = runs[nextRun++];
                        run(surface, taken);
                        p = taken.stop;
                        line += taken.lines;
                        continue;
                    }
                }
                if (token.empty()) Fail("the file ends before 'endsolid'");
                if (Is(token, "endsolid")) break;
                if (!Is(token, "facet")) Fail("expected 'facet' or 'endsolid', found " + Quote(token));
                Expect("normal");
                for (int a = 0; a < 3; ++a) Number("normal component");  // read and ignored
                Expect("outer");
                Expect("loop");
                Corner q[3];
                for (Corner& corner : q) {
                    token = Next();
                    if (!Is(token, "vertex"))
                        Fail("expected 'vertex' (a facet has three), found " + Quote(token));
                    for (std::size_t a = 0; a < 3; ++a) {
                        const float c = Number("vertex coordinate");
                        if (const char* problem = ToInteger(c, ie, corner[a])) Fail(problem);
                    }
                }
                token = Next();
                if (!Is(token, "endloop")) Fail("expected 'endloop' (a facet has three vertices), found " + Quote(token));
                Expect("endfacet");
                facet(surface, q);
            }
            RestOfLine();  // the name after endsolid is not checked: writers often leave it out or change it
            token = Next();
        } while (!token.empty());
    }

    // Runs of about 256 kB each, read on all threads.
    void ReadRunsAhead() {
        const std::size_t size = static_cast<std::size_t>(end - p);
        const std::size_t shares = std::max<std::size_t>(1, size / (std::size_t{256} << 10));
        for (std::size_t k = 0; k < shares; ++k) {
            const char* start = FacetToken(p + k * (size / shares));
            if (start != end && (runs.empty() || runs.back().start < start)) runs.emplace_back().start = start;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, runs.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) ReadRun(runs[k], k + 1 < runs.size() ? runs[k + 1].start : end);
        });
    }

    // The first token "facet" at or after `from`, or the end.
    const char* FacetToken(const char* from) const {
        for (const char* q = from; end - q >= 5; ++q) {
            if ((q == p || IsSpace(q[-1])) && Is(std::string_view(q, 5), "facet") && (end - q == 5 || IsSpace(q[5])))
                return q;
        }
        return end;
    }

    // Reads facets from run.start while they start before `limit` and read well.
    void ReadRun(FacetRun& run, const char* limit) const {
        const char* q = run.start;
        std::size_t lines = 0;
        run.stop = run.start;
        const auto next = [&]() -> std::string_view {
            while (q < end && IsSpace(*q)) {
                if (*q == '\n') ++lines;
                ++q;
            }
            const char* begin = q;
            while (q < end && !IsSpace(*q)) ++q;
            return {begin, static_cast<std::size_t>(q - begin)};
        };
        const auto number = [&](float& value) { return ParseNumber(next(), value); };
        for (;;) {
            const std::string_view first = next();
            if (first.data() >= limit || !Is(first, "facet") || !Is(next(), "normal")) return;
            float ignored;
            if (!number(ignored) || !number(ignored) || !number(ignored)) return;
            if (!Is(next(), "outer") || !Is(next(), "loop")) return;
            Corner corners[3];
            for (Corner& corner : corners) {
                if (!Is(next(), "vertex")) return;
                for (std::size_t a = 0; a < 3; ++a) {
                    float c;
                    if (!number(c) || ToInteger(c, ie, corner[a]) != nullptr) return;
                }
            }
            if (!Is(next(), "endloop") || !Is(next(), "endfacet")) return;
            run.corners.insert(run.corners.end(), corners, corners + 3);
            run.stop = q;
            run.lines = lines;
        }
    }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw StlImportError(source + ":" + std::to_string(line) + ": " + problem);
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

    static bool Is(std::string_view token, std::string_view keyword) {
        if (token.size() != keyword.size()) return false;
        for (std::size_t i = 0; i < token.size(); ++i) {
            char c = token[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != keyword[i]) return false;
        }
        return true;
    }

    // The next whitespace-separated token; empty at the end of the input.
    std::string_view Next() {
        while (p < end && IsSpace(*p)) {
            if (*p == '\n') ++line;
            ++p;
        }
        const char* begin = p;
        while (p < end && !IsSpace(*p)) ++p;
        return {begin, static_cast<std::size_t>(p - begin)};
    }

    // The rest of the current line without surrounding blanks; moves to the next line.
    std::string_view RestOfLine() {
        while (p < end && *p != '\n' && IsSpace(*p)) ++p;
        const char* begin = p;
        while (p < end && *p != '\n') ++p;
        const char* last = p;
        while (last > begin && IsSpace(last[-1])) --last;
        return {begin, static_cast<std::size_t>(last - begin)};
    }

    void Expect(std::string_view keyword) {
        const std::string_view token = Next();
        if (!Is(token, keyword)) Fail("expected '" + std::string(keyword) + "', found " + Quote(token));
    }

    // A number token as a float: false unless the whole token is a decimal number, with an
    // optional '+'. Out of the float range, an overflow becomes an infinity (a vertex then fails as
    // not finite) and an underflow zero or a subnormal, as strtof has it.
    static bool ParseNumber(std::string_view token, float& value) {
        std::string_view digits = token;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        value = 0;
        const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || rest != digits.data() + digits.size() ||
            (error != std::errc{} && error != std::errc::result_out_of_range))
            return false;
        if (error == std::errc::result_out_of_range) value = std::strtof(std::string(digits).c_str(), nullptr);
        return true;
    }

    float Number(const char* what) {
        const std::string_view token = Next();
        float value;
        if (!ParseNumber(token, value)) Fail(std::string("expected a ") + what + ", found " + Quote(token));
        return value;
    }

    const char* p;
    const char* end;
    const std::string& source;
    std::int32_t ie;
    std::size_t line = 1;
    std::vector<FacetRun> runs;  // in file order
    std::size_t nextRun = 0;     // the first run the reading in order has not passed
};

bool StartsWithSolid(const unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    if (size - i < 5) return false;
    for (int k = 0; k < 5; ++k) {
        unsigned char c = data[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != "solid"[k]) return false;
    }
    return i + 5 == size || data[i + 5] == ' ' || data[i + 5] == '\t' || data[i + 5] == '\r' || data[i + 5] == '\n';
}

}  // namespace

std::unique_ptr<MStlBase> detail::ImportBufferBy(ImportPath path, const unsigned char* data, std::size_t size,
                                                const std::string& sourceName, std::int32_t ie) {
    if (ie <= 0) throw std::invalid_argument("StlIo::ImportBuffer: the unit must be positive");
    if (size == 0) throw StlImportError(sourceName + ": the file is empty");
    if (data == nullptr) throw std::invalid_argument("StlIo::ImportBuffer: no data");

    // A binary file may begin with "solid" too: its size, 84 + 50 per facet, decides first. Text
    // never holds a zero byte, so a "solid" file with one is a damaged binary file.
    std::uint32_t count = 0;
    if (size >= kBinaryPrefixSize) std::memcpy(&count, data + kBinaryHeaderSize, sizeof count);
    const bool sizeFitsCount = size >= kBinaryPrefixSize && size == kBinaryPrefixSize + std::uint64_t(count) * kBinaryFacetSize;
    if (sizeFitsCount) {
        // Corner numbers of the parallel path are 32-bit.
        if (path == ImportPath::Parallel && 3 * std::uint64_t(count) < (std::uint64_t{1} << 32))
            return detail::ReadBinaryInParallel(data, sourceName, ie, count);
        return ReadBinary(data, sourceName, ie, count);
    }
    if (StartsWithSolid(data, size) && std::memchr(data, 0, size) == nullptr) {
        AsciiReader reader(data, size, sourceName, ie);
        // A facet takes at least 86 bytes of text, so that the parallel reading's 32-bit corner
        // numbers suffice below 28 * 2^32 bytes.
        const bool parallel = path == ImportPath::Parallel && size / 28 < (std::uint64_t{1} << 32);
        return parallel ? reader.ReadInParallel() : reader.Read();
    }
    if (size < kBinaryPrefixSize)
        throw StlImportError(sourceName + ": not ASCII STL, and too short for a binary STL header (" +
                             std::to_string(size) + " of 84 bytes)");
    const std::uint64_t facetsInFile = (size - kBinaryPrefixSize) / kBinaryFacetSize;
    throw StlImportError(sourceName + ": binary STL facet count " + std::to_string(count) + " disagrees with the file size " +
                         std::to_string(size) + " (room for " + std::to_string(facetsInFile) + " facets" +
                         ((size - kBinaryPrefixSize) % kBinaryFacetSize != 0 ? ", plus " +
                              std::to_string((size - kBinaryPrefixSize) % kBinaryFacetSize) + " stray bytes)" : std::string(")")));
}

std::unique_ptr<MStlBase> ImportBuffer(const unsigned char* data, std::size_t size, const std::string& sourceName,
                                       std::int32_t ie) {
    std::uint32_t count = 0;
    if (data != nullptr && size >= kBinaryPrefixSize) std::memcpy(&count, data + kBinaryHeaderSize, sizeof count);
    const bool large = (size == kBinaryPrefixSize + std::uint64_t(count) * kBinaryFacetSize)
                           ? count >= detail::kParallelBinaryFacets
                           : size >= detail::kParallelAsciiBytes;
    const bool parallel = large && tbb::this_task_arena::max_concurrency() > 1;
    return detail::ImportBufferBy(parallel ? ImportPath::Parallel : ImportPath::Serial, data, size, sourceName, ie);
}

std::unique_ptr<MStlBase> ImportFile(const std::filesystem::path& path, std::int32_t ie) {
    const std::string source = path.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw StlImportError(source + (std::filesystem::exists(path, ec) ? ": not a regular file" : ": no such file"));
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw StlImportError(source + ": cannot open the file");
    const std::streamoff length = in.tellg();
    if (length < 0) throw StlImportError(source + ": cannot read the file size");
    const auto size = static_cast<std::size_t>(length);
    // Every byte is read over, so the buffer is not cleared first; a large file is read in pieces
    // on several threads, which also spreads the cost of the buffer's first touch.
    const auto data = std::make_unique_for_overwrite<unsigned char[]>(size);
    const auto readPiece = [&](std::ifstream& stream, std::size_t begin, std::size_t end) {
        stream.seekg(static_cast<std::streamoff>(begin));
        return stream.read(reinterpret_cast<char*>(data.get() + begin), static_cast<std::streamsize>(end - begin)).good();
    };
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    bool complete = true;
    if (size <= kPiece || tbb::this_task_arena::max_concurrency() == 1) {
        complete = size == 0 || readPiece(in, 0, size);
    } else {
        std::atomic<bool> failed{false};
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (size + kPiece - 1) / kPiece, 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              std::ifstream piece(path, std::ios::binary);
                              for (std::size_t k = r.begin(); k != r.end(); ++k) {
                                  if (!piece || !readPiece(piece, k * kPiece, std::min(size, (k + 1) * kPiece)))
                                      failed.store(true, std::memory_order_relaxed);
                              }
                          });
        complete = !failed.load();
    }
    if (!complete) throw StlImportError(source + ": cannot read the file");
    return ImportBuffer(data.get(), size, source, ie);
}

}  // namespace StlIo
