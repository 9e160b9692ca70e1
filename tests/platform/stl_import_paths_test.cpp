// The STL importer's two ways of reading a file, one facet after the other and on many threads,
// give the same mesh (vertex records in the same order, triangles in the same order with the same
// corners, the same surfaces) and the same errors, on random, generated and sample files.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <tbb/task_arena.h>

#include "MeshQueries/MeshTriangles.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Stl/StlImport.h"
#include "Platform/Stl/StlImportPath.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using StlIo::detail::ImportPath;
using Facet = std::array<float, 9>;

const std::filesystem::path kStl = std::filesystem::path(OZBL_TEST_DATA_DIR) / "stl";

std::vector<unsigned char> Binary(const std::vector<Facet>& facets, const char* name = "solid binary") {
    std::vector<unsigned char> b(84 + 50 * facets.size(), 0);
    std::memcpy(b.data(), name, std::strlen(name));
    const auto count = static_cast<std::uint32_t>(facets.size());
    std::memcpy(b.data() + 80, &count, 4);
    for (std::size_t t = 0; t < facets.size(); ++t) std::memcpy(b.data() + 84 + 50 * t + 12, facets[t].data(), 36);
    return b;
}

// Everything a mesh says about itself: names, surfaces, and per corner of the walk its
// coordinates and the number of its vertex record in order of first use.
struct Description {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::uint64_t>> surfaces;
    std::vector<std::array<std::int64_t, 4>> corners;
    std::uint64_t vertices = 0, triangles = 0;
    bool recordsInFirstUseOrder = true;  // the records lie one after the other in that order
    std::string error;
    bool operator==(const Description&) const = default;
};

Description Describe(ImportPath path, const std::vector<unsigned char>& bytes, std::int32_t ie = 1000) {
    Description d;
    std::unique_ptr<MStlBase> mesh;
    try {
        mesh = StlIo::detail::ImportBufferBy(path, bytes.data(), bytes.size(), "in", ie);
    } catch (const StlIo::StlImportError& e) {
        d.error = e.what();
        return d;
    }
    d.name = mesh->GetName();
    for (auto s = MStlIteratorFeatureSurfaceConst::Begin(mesh->GetFeature(), true);
         s != MStlIteratorFeatureSurfaceConst::End(mesh->GetFeature(), true); ++s)
        d.surfaces.emplace_back(s->GetName(), s->GetNumberOfTriangles());
    std::map<const MStlVertex*, std::int64_t> firstUse;
    const MStlVertex* firstRecord = nullptr;
    MeshQueries::ForEachMeshTriangle(*mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) {
        for (int k = 0; k < 3; ++k) {
            const MStlVertex* v = t->GetVertexPtr(k);
            const auto [it, added] = firstUse.emplace(v, std::int64_t(firstUse.size()));
            if (firstRecord == nullptr) firstRecord = v;
            if (added && v != firstRecord + it->second) d.recordsInFirstUseOrder = false;
            d.corners.push_back({v->x, v->y, v->z, it->second});
        }
    });
    d.vertices = mesh->GetNumberOfVertices();
    d.triangles = mesh->GetNumberOfTriangles();
    return d;
}

// The parallel reading on 1, 2 and all threads against the serial one. The serial one's records
// may lie in several chunks; the parallel one's must lie in one row.
void ExpectSameBothWays(const std::vector<unsigned char>& bytes, std::int32_t ie = 1000) {
    Description serial = Describe(ImportPath::Serial, bytes, ie);
    for (int threads : {1, 2, tbb::this_task_arena::max_concurrency()}) {
        SCOPED_TRACE(threads);
        Description parallel;
        tbb::task_arena(threads).execute([&] { parallel = Describe(ImportPath::Parallel, bytes, ie); });
        EXPECT_TRUE(parallel.recordsInFirstUseOrder);
        parallel.recordsInFirstUseOrder = serial.recordsInFirstUseOrder;
        EXPECT_TRUE(parallel == serial) << (serial.error.empty() ? "meshes differ" : serial.error);
    }
}

// `count` facets with corners drawn from a pool of `pool` random points (so that corners repeat
// and triangles may be degenerate), the pool holding -0, 0, halves of an integer unit and
// values near the 32-bit limit.
std::vector<Facet> RandomFacets(std::size_t count, std::size_t pool, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const float special[] = {0.0f, -0.0f, 0.0005f, -0.0005f, 0.0015f, 2147483.5f, -2147483.5f, 1e-30f, 12.25f};
    std::vector<std::array<float, 3>> points(pool);
    std::uniform_real_distribution<float> any(-100.0f, 100.0f);
    for (auto& p : points)
        for (float& c : p) c = rng() % 4 == 0 ? special[rng() % std::size(special)] : any(rng);
    std::vector<Facet> facets(count);
    for (Facet& f : facets)
        for (int k = 0; k < 3; ++k) std::memcpy(&f[3 * k], points[rng() % pool].data(), 12);
    return facets;
}

TEST(StlImportPaths, RandomFilesGiveTheSameMesh) {
    struct Case {
        std::size_t facets, pool;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {1, 3}, {7, 4}, {5000, 50}, {40000, 20000}, {40000, 200000}, {70000, 3}};
    std::uint64_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.facets << " facets, " << c.pool << " points");
        const auto bytes = Binary(RandomFacets(c.facets, c.pool, seed++));
        ExpectSameBothWays(bytes);
        ExpectSameBothWays(bytes, 7);
    }
}

TEST(StlImportPaths, GeneratedAndSampleFilesGiveTheSameMesh) {
    for (const auto& soup : {MeshGen::BumpySphere(60000, 50.0f, 3), MeshGen::Bone(60000, 300.0f, 4)}) {
        std::vector<Facet> facets;
        for (const auto& t : soup.triangles) {
            Facet f;
            for (int k = 0; k < 3; ++k) std::memcpy(&f[3 * k], soup.vertices[t[k]].data(), 12);
            facets.push_back(f);
        }
        ExpectSameBothWays(Binary(facets, "generated  \t"));
    }
    for (const char* folder : {"polytopes", "misc", "broken", ""}) {
        for (const auto& entry : std::filesystem::directory_iterator(kStl / folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            ExpectSameBothWays({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
    }
}

// A facet that cannot be read is reported by its index, the first of several, with the problem of
// its first bad coordinate, wherever it lies among the chunks that the threads read.
TEST(StlImportPaths, TheFirstBadFacetIsReported) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Bad {
        std::size_t facet;
        int coordinate;
        float value;
    };
    const std::vector<std::vector<Bad>> cases = {
        {{0, 0, nan}},
        {{39999, 8, inf}},
        {{20000, 4, 3e6f}, {20000, 2, -inf}},
        {{4095, 1, 3e6f}, {4096, 0, nan}, {100, 5, nan}},
        {{35000, 0, nan}, {9000, 3, -3e6f}, {9001, 0, nan}},
    };
    for (const auto& bad : cases) {
        auto facets = RandomFacets(40000, 30000, 99);
        for (const Bad& b : bad) facets[b.facet][std::size_t(b.coordinate)] = b.value;
        const auto bytes = Binary(facets);
        const Description serial = Describe(ImportPath::Serial, bytes);
        EXPECT_FALSE(serial.error.empty());
        ExpectSameBothWays(bytes);
    }
    auto facets = RandomFacets(40000, 30000, 99);
    facets[123][4] = nan;
    facets[77][7] = 3e6f;
    EXPECT_EQ(Describe(ImportPath::Parallel, Binary(facets)).error,
              "in: facet 77: a vertex coordinate does not fit in 32 bits in the integer unit");
}

// ASCII text of several solids (one empty, one named like a facet) whose facets are laid out in
// many ways: a token per line, a facet per line, tabs, CRLF, capitals, signs and exponents.
std::string RandomAscii(std::size_t facetsPerSolid, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> coordinate(-2000, 2000);
    const char* spaces[] = {" ", "\n", "\t", "\r\n", "  \n ", " \n\n"};
    std::string text;
    const auto space = [&] { text += rng() % 3 == 0 ? spaces[rng() % std::size(spaces)] : " "; };
    const auto number = [&](int v) {
        switch (rng() % 4) {
            case 0: text += std::to_string(v); break;
            case 1: text += (v >= 0 ? "+" : "") + std::to_string(v / 8.0); break;
            case 2: text += std::to_string(v) + "e-2"; break;
            default: text += std::to_string(v % 10) + ".5E1"; break;
        }
    };
    const char* names[] = {"first", "facet normal 0 0 1 outer loop", "", "last one"};
    for (std::size_t solid = 0; solid < std::size(names); ++solid) {
        text += rng() % 2 ? "solid " : "SOLID ";
        text += names[solid];
        text += "\n";
        const std::size_t facets = solid == 2 ? 0 : facetsPerSolid;
        int pool[64];
        for (int& v : pool) v = coordinate(rng);
        for (std::size_t f = 0; f < facets; ++f) {
            text += rng() % 5 ? "facet" : "FACET";
            space();
            text += "normal";
            for (int a = 0; a < 3; ++a) space(), number(coordinate(rng) % 2);
            space();
            text += "outer";
            space();
            text += "loop";
            for (int k = 0; k < 3; ++k) {
                space();
                text += "vertex";
                for (int a = 0; a < 3; ++a) space(), number(rng() % 2 ? pool[rng() % 64] : coordinate(rng));
            }
            space();
            text += "endloop";
            space();
            text += "endfacet\n";
        }
        text += solid == 3 ? "endsolid\n" : "endsolid some name\n";
    }
    return text;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StlImportPaths, AsciiFilesGiveTheSameMeshAndErrors) {
    const std::string text = RandomAscii(6000, 5);  // about 2 MB: several runs read ahead
    ExpectSameBothWays(Bytes(text));
    ExpectSameBothWays(Bytes(RandomAscii(3, 6)));

    // A bad token anywhere, also just before, at or after where a run starts, and cuts anywhere.
    std::mt19937_64 rng(7);
    const char* bad[] = {"x", "facet", "endsolid", "vertex", "1e99", "endfacet", "solid"};
    for (int trial = 0; trial < 24; ++trial) {
        std::string broken = text;
        std::size_t at = rng() % broken.size();
        if (trial % 3 == 0) at = (at / (256 << 10)) * (256 << 10);
        while (at < broken.size() && broken[at] != ' ' && broken[at] != '\n') ++at;
        broken.insert(at, std::string(" ") + bad[trial % std::size(bad)] + " ");
        SCOPED_TRACE(testing::Message() << "inserted at " << at);
        ExpectSameBothWays(Bytes(broken));
    }
    for (std::size_t cut : {std::size_t{100}, text.size() / 3, text.size() / 2 + 17, text.size() - 12}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        ExpectSameBothWays(Bytes(text.substr(0, cut)));
    }
}

}  // namespace
