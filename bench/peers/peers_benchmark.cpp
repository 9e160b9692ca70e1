// Side by side: this library, a CGAL AABB tree and an Embree 3 scene, on the same meshes and the
// same query points, in one run.
//
// For every mesh it first checks on 1,000 points per query set that all indices agree on the
// distance (relative 1e-9), then times, through Google Benchmark, the index build and the queries
// on one thread and on all threads, and measures the index memory. It writes the medians as a
// list of records {"mesh", "triangles", "library", "threads", "figure", "value"}:
//   --out=FILE       the records of zorbel, cgal (with its kd-tree of hints) and embree
//   --variants=FILE  the same for cgal-noaccel (no kd-tree) and zorbel-api (GetDistanceToStl)
// Other flags: --quick (reduced set), --reps=N, --near=N, --uniform=N, --bounded=N,
// --meshes=a,b,... (names as printed), --bunny=FILE, --wide-view (our index built with its wide view,
// PrepareMeshQueries(Prepared::WideView): its build time and bytes include the view). Google
// Benchmark's own flags pass through.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/MeshTriangles.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Stl/StlImport.h"
#include "bench/peers/CgalPeer.h"
#include "bench/peers/EmbreePeer.h"
#include "bench/peers/NearestTriangleIndex.h"
#include "bench/peers/ZorbelPeer.h"
#include "tools/meshgen/MeshGenerators.h"

namespace PeerBench {
namespace {

struct Options {
    bool quick = false;
    int reps = 5;
    std::size_t nearPoints = 1'000'000, uniformPoints = 200'000, boundedPoints = 1'000'000;
    std::vector<std::string> meshes;  // empty: the default set
    std::string bunny = OZBL_SOURCE_DIR "/../shared/data/stl/bunny.bin.stl";
    std::string out = "peers.json";
    std::string variants = "peers-variants.json";
    bool wideView = false;  // our index with its wide view (PrepareMeshQueries)
};

// The case holds a recipe, not a mesh, so choosing cases costs nothing. RunMesh calls `make` when
// the case's turn comes, and that soup is gone before the next one is made.
struct MeshCase {
    std::string name;
    std::function<MeshGen::TriangleSoup()> make;
};

// Live heap bytes as glibc counts them (all arenas, mmapped blocks included).
double HeapBytes() {
    // The counters cover the whole process, so one reading means little by itself. Callers
    // subtract two readings, and whatever other threads allocate or free in between is part of the
    // difference.
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// Live heap bytes once a parallel build's working buffers are gone: the build leaves them to a task
// of its arena, which frees them soon after it returns. Waits until the count has stopped falling
// for 50 ms (at most two seconds).
double SettledHeapBytes() {
    double last = HeapBytes();
    for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 200; ++rounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double now = HeapBytes();
        quiet = now < last ? 0 : quiet + 1;
        last = now;
    }
    return last;
}

// The bunny in millimetres: its file is in metres, so it is read at IE = 10^6 and its integer
// vertices become the soup's millimetre coordinates (exact again at IE = 1000).
MeshGen::TriangleSoup LoadBunny(const std::string& path) {
    const std::unique_ptr<MStlBase> mesh = StlIo::ImportFile(path, 1'000'000);
    MeshGen::TriangleSoup soup;
    // Keyed by vertex address: triangles that share a vertex object in the mesh also share one
    // entry in the soup, which keeps the soup's connectivity.
    std::unordered_map<const MStlVertex*, std::uint32_t> index;
    MeshQueries::ForEachMeshTriangle(*mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& triangle) {
        std::array<std::uint32_t, 3> t;
        for (int k = 0; k < 3; ++k) {
            const MStlVertex* v = triangle->GetVertexPtr(k);
            // The current vertex count is stored as the index only when the vertex is new, and the
            // push_back right after fills exactly that slot. A first triangle gets 0, 1, 2; a
            // neighbour on its last two vertices may get 2, 1, 3.
            auto [it, added] = index.try_emplace(v, std::uint32_t(soup.vertices.size()));
            // A coordinate of 0.05 m arrives as 50,000 at IE = 10^6, becomes 50 mm here, and is
            // 50,000 again when multiplied by an IE of 1000.
            if (added) soup.vertices.push_back({float(v->x * 1e-3), float(v->y * 1e-3), float(v->z * 1e-3)});
            t[k] = it->second;
        }
        soup.triangles.push_back(t);
    });
    return soup;
}

// Scales in double and rounds to whole numbers, halves away from zero: 12.3456 at `ie` = 1000
// becomes 12346. Vertices that round to the same point are not merged, so the triangle indices can
// be copied unchanged.
IntegerMesh ToIntegerMesh(const MeshGen::TriangleSoup& soup, std::int32_t ie) {
    IntegerMesh mesh;
    mesh.vertices.reserve(soup.vertices.size());
    for (const auto& p : soup.vertices)
        mesh.vertices.push_back({double(std::lround(double(p[0]) * ie)), double(std::lround(double(p[1]) * ie)),
                                 double(std::lround(double(p[2]) * ie))});
    mesh.triangles = soup.triangles;
    return mesh;
}

// Pairs each float point with its integer unit form under the same `ie` as the mesh. This runs
// before any clock starts, so the conversion made here is in no query figure.
std::vector<QueryPoint> ToQueries(const std::vector<std::array<float, 3>>& points, std::int32_t ie) {
    std::vector<QueryPoint> queries;
    queries.reserve(points.size());
    for (const auto& p : points) queries.push_back({p, MeshQueries::ToIntegerUnitPoint(p, ie)});
    return queries;
}

// Length of the bounding box diagonal in the soup's own unit; callers that need integer units
// multiply by `ie`. The start values lie outside any float coordinate, so the first vertex
// replaces them on every axis.
double Diagonal(const MeshGen::TriangleSoup& soup) {
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const auto& p : soup.vertices)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(p[a]));
            hi[a] = std::max(hi[a], double(p[a]));
        }
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// The bound travels with its points, so the agreement check and the timed queries pass the same
// limit for a given set.
struct QuerySet {
    std::string figure;  // near_qps, uniform_qps, bounded_qps
    std::vector<QueryPoint> points;
    double squaredBound;  // integer unit squared; infinity for unbounded queries
};

// One output line in the making. A timed figure collects one sample per repetition, a memory
// figure gets its single sample at once, and `variant` decides which of the two output files takes
// it.
struct Record {
    std::string mesh;
    std::size_t triangles;
    std::string library;
    int threads;
    std::string figure;
    std::vector<double> samples;
    bool variant;
};

// Takes its own copy, so sorting leaves the record's samples in the order they were taken. An even
// count averages the middle two: {4, 1, 3, 2} gives 2.5. The input must not be empty, since the
// even branch reads v[n / 2 - 1].
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Called once per output file over the same records. Names go into the JSON without escaping, so a
// mesh, library or figure name must not contain quotes or backslashes.
void WriteRecords(const std::deque<Record>& records, bool variants, const std::string& path) {
    std::ostringstream json;
    json.precision(10);
    json << "[\n";
    bool first = true;
    for (const Record& r : records) {
        // A benchmark left out by Google Benchmark's filter flag never runs and keeps an empty
        // sample list. Skipping it here also keeps Median's precondition.
        if (r.variant != variants || r.samples.empty()) continue;
        // The comma goes before a record rather than after it, because whether a later record will
        // pass the test above is not known yet.
        json << (first ? "" : ",\n") << R"(  {"mesh": ")" << r.mesh << R"(", "triangles": )" << r.triangles
             << R"(, "library": ")" << r.library << R"(", "threads": )" << r.threads << R"(, "figure": ")"
             << r.figure << R"(", "value": )" << Median(r.samples) << "}";
        first = false;
    }
    json << "\n]\n";
    std::ofstream file(path);
    file << json.str();
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Runs `body(i)` for every point index, on `threads` threads.
template <class Body>
void ForEachPoint(tbb::task_arena& arena, std::size_t n, const Body& body) {
    // Running inside the arena limits parallel_for to that arena's slots; with the one-slot arena
    // the calling thread does the whole loop.
    arena.execute([&] {
        // Ranges of up to 64 points are not split further, which keeps scheduling cost small
        // beside the queries. Bodies run concurrently in no fixed order, so each may write only to
        // data of its own index.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
        });
    });
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Compares every index with the first on `count` points of a set; prints and counts disagreements.
int CheckAgreement(const std::string& mesh, const QuerySet& set,
                   const std::vector<std::pair<std::string, const NearestTriangleIndex*>>& indices,
                   std::size_t count) {
    int mismatches = 0;
    // A set smaller than `count` is checked in full. The loop is serial and untimed.
    const std::size_t n = std::min(count, set.points.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The first index is the reference and the others are compared with it, not with each
        // other. If the reference alone is off, one point therefore counts once for every other
        // index.
        const double reference = indices[0].second->SquaredDistance(set.points[i], set.squaredBound);
        for (std::size_t k = 1; k < indices.size(); ++k) {
            const double other = indices[k].second->SquaredDistance(set.points[i], set.squaredBound);
            bool same;
            if (reference == kNothingFound || other == kNothingFound) {
                // Only a distance at the bound itself, up to rounding, may be found by one and not
                // by the other.
                const double found = reference == kNothingFound ? other : reference;
                same = reference == other ||
                       std::abs(std::sqrt(found) - std::sqrt(set.squaredBound)) <= 1e-9 * std::sqrt(set.squaredBound);
            } else {
                const double a = std::sqrt(reference), b = std::sqrt(other);
                // Roots are compared, since the tolerance is meant for distances, not their
                // squares: 2000 and 2000.000001 differ by 1e-6, within the allowed 2e-6. The 1e-3
                // floor keeps the tolerance at 1e-12 or more for points on the surface, where a
                // purely relative one would shrink to nothing.
                same = std::abs(a - b) <= 1e-9 * std::max({a, b, 1e-3});
            }
            if (!same) {
                // Five messages at most per mesh and query set; later mismatches are still
                // counted.
                if (++mismatches <= 5)
                    std::fprintf(stderr, "DISAGREE %s %s point %zu: %s %.17g, %s %.17g (squared)\n", mesh.c_str(),
                                 set.figure.c_str(), i, indices[0].first.c_str(), reference,
                                 indices[k].first.c_str(), other);
            }
        }
    }
    std::printf("agreement %-12s %-12s %zu points x %zu indices: %s\n", mesh.c_str(), set.figure.c_str(), n,
                indices.size(), mismatches ? "MISMATCH" : "ok");
    return mismatches;
}

class Runner {
public:
    explicit Runner(Options o) : options(std::move(o)), allThreads(int(std::thread::hardware_concurrency())) {}

    // Files are written after the last mesh, so an exception on the way leaves no new results.
    // Disagreements do not stop the run or the writing; they show in the exit code 2, apart from
    // the 1 that main returns for an exception.
    int Run(const std::vector<MeshCase>& cases) {
        for (const MeshCase& c : cases) RunMesh(c);
        WriteRecords(records, false, options.out);
        WriteRecords(records, true, options.variants);
        std::printf("wrote %s and %s; %d disagreement(s)\n", options.out.c_str(), options.variants.c_str(),
                    mismatches);
        return mismatches ? 2 : 0;
    }

private:
    Record& Add(const std::string& mesh, std::size_t triangles, const std::string& library, int threads,
                const std::string& figure) {
        // Any library name outside these three goes to the variants file, so a new peer lands
        // there unless it is added here.
        const bool variant = library != "zorbel" && library != "cgal" && library != "embree";
        return records.emplace_back(Record{mesh, triangles, library, threads, figure, {}, variant});
    }

    // Registers one timed figure: `work` returns the seconds its timed part took, `value` turns
    // them into the figure.
    void Register(Record& record, std::function<double()> work, std::function<double(double)> value) {
        // Gives names such as sphere-1M/cgal/near_qps/threads:1, which Google Benchmark's filter
        // flag can match.
        const std::string name =
            record.mesh + "/" + record.library + "/" + record.figure + "/threads:" + std::to_string(record.threads);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&record, work, value](benchmark::State& state) {
                                         // With the iteration count fixed at 1, this body runs
                                         // once per repetition and adds one sample. `work` may do
                                         // setup outside its own clock, because the manual time
                                         // reports just the seconds it returns.
                                         for (auto _ : state) {
                                             const double seconds = work();
                                             state.SetIterationTime(seconds);
                                             record.samples.push_back(value(seconds));
                                         }
                                         state.counters["value"] = record.samples.back();
                                     })
            ->Iterations(1)
            ->Repetitions(options.reps)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }

    void RunMesh(const MeshCase& meshCase) {
        const std::int32_t ie = MUnit::GetIE();
        const MeshGen::TriangleSoup soup = meshCase.make();
        const std::size_t triangles = soup.triangles.size();
        const std::string& name = meshCase.name;
        const IntegerMesh integerMesh = ToIntegerMesh(soup, ie);
        const double diagonal = Diagonal(soup);
        std::printf("mesh %s: %zu triangles, %zu vertices, box diagonal %.4g\n", name.c_str(), triangles,
                    soup.vertices.size(), diagonal);

        std::vector<QuerySet> sets;
        const double bound = double(ie) * (0.005 * diagonal);
        sets.push_back({"near_qps",
                        ToQueries(MeshGen::PointsNearSurface(soup, options.nearPoints, float(0.01 * diagonal), 11), ie),
                        kNothingFound});
        sets.push_back({"uniform_qps", ToQueries(MeshGen::PointsInBox(soup, options.uniformPoints, 12), ie),
                        kNothingFound});
        sets.push_back({"bounded_qps",
                        ToQueries(MeshGen::PointsNearSurface(soup, options.boundedPoints, float(0.01 * diagonal), 13),
                                  ie),
                        bound * bound});

        tbb::task_arena one(1, 1), all(allThreads, 1);
        one.initialize();
        all.initialize();
        auto arenaFor = [&](int threads) -> tbb::task_arena& { return threads == 1 ? one : all; };

        // The indices that the queries run on, built on all threads. Memory is counted on builds
        // of their own, on one thread and on all threads.
        const CgalPeer cgal(integerMesh);
        const EmbreePeer embree(integerMesh);
        auto zorbel = std::make_unique<ZorbelIndex>(MeshGen::ToMesh(soup, ie), options.wideView);
        all.execute([&] { zorbel->Build(); });
        const ZorbelApiIndex zorbelApi(*zorbel);
        std::unique_ptr<NearestTriangleIndex> cgalIndex = cgal.Build(true);
        std::unique_ptr<NearestTriangleIndex> cgalPlain = cgal.Build(false);
        std::unique_ptr<NearestTriangleIndex> embreeIndex;
        all.execute([&] { embreeIndex = embree.Build(); });

        for (const QuerySet& set : sets)
            mismatches += CheckAgreement(name, set,
                                         {{"zorbel", zorbel.get()},
                                          {"zorbel-api", &zorbelApi},
                                          {"cgal", cgalIndex.get()},
                                          {"cgal-noaccel", cgalPlain.get()},
                                          {"embree", embreeIndex.get()}},
                                         1000);

        MeasureMemory(name, triangles, soup, cgal, embree, arenaFor);

        for (int threads : {1, allThreads}) {
            tbb::task_arena& arena = arenaFor(threads);
            Register(
                Add(name, triangles, "zorbel", threads, "build_ms"),
                [&soup, ie, &arena, view = options.wideView] {
                    ZorbelIndex fresh(MeshGen::ToMesh(soup, ie), view);
                    const auto start = std::chrono::steady_clock::now();
                    arena.execute([&] { fresh.Build(); });
                    return Seconds(std::chrono::steady_clock::now() - start);
                },
                [](double s) { return 1e3 * s; });
            for (bool accelerate : {true, false}) {
                Register(
                    Add(name, triangles, accelerate ? "cgal" : "cgal-noaccel", threads, "build_ms"),
                    [&cgal, &arena, accelerate] {
                        std::unique_ptr<NearestTriangleIndex> index;
                        const auto start = std::chrono::steady_clock::now();
                        arena.execute([&] { index = cgal.Build(accelerate); });
                        return Seconds(std::chrono::steady_clock::now() - start);
                    },
                    [](double s) { return 1e3 * s; });
            }
            Register(
                Add(name, triangles, "embree", threads, "build_ms"),
                [&embree, &arena] {
                    std::unique_ptr<NearestTriangleIndex> index;
                    const auto start = std::chrono::steady_clock::now();
                    arena.execute([&] { index = embree.Build(); });
                    return Seconds(std::chrono::steady_clock::now() - start);
                },
                [](double s) { return 1e3 * s; });

            const std::pair<std::string, const NearestTriangleIndex*> queried[] = {
                {"zorbel", zorbel.get()}, {"zorbel-api", &zorbelApi}, {"cgal", cgalIndex.get()},
                {"embree", embreeIndex.get()}};
            for (const QuerySet& set : sets) {
                for (const auto& [library, index] : queried) {
                    Register(
                        Add(name, triangles, library, threads, set.figure),
                        [&set, index = index, &arena] {
                            std::vector<double> results(set.points.size());
                            const auto start = std::chrono::steady_clock::now();
                            ForEachPoint(arena, set.points.size(), [&](std::size_t i) {
                                results[i] = index->SquaredDistance(set.points[i], set.squaredBound);
                            });
                            const double seconds = Seconds(std::chrono::steady_clock::now() - start);
                            benchmark::DoNotOptimize(results.data());
                            return seconds;
                        },
                        [n = double(set.points.size())](double s) { return n / s; });
                }
            }
        }
        // A reporter of its own per mesh: the library's default one does not survive a second run.
        benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
    }

    // Index bytes per triangle. Ours and CGAL's: the growth of the live heap across a build on a
    // fresh input (the input itself, mesh or triangle vector, exists before), ours taken once the
    // working buffers that a parallel build leaves to a task of its arena are freed. Embree's: what its device's memory monitor holds after
    // the build (the vertex and index buffers are shared).
    template <class ArenaFor>
    void MeasureMemory(const std::string& name, std::size_t triangles, const MeshGen::TriangleSoup& soup,
                       const CgalPeer& cgal, const EmbreePeer& embree, ArenaFor& arenaFor) {
        const std::int32_t ie = MUnit::GetIE();
        const double n = double(triangles);
        for (int threads : {1, allThreads}) {
            tbb::task_arena& arena = arenaFor(threads);
            {
                ZorbelIndex fresh(MeshGen::ToMesh(soup, ie), options.wideView);
                const double before = HeapBytes();
                arena.execute([&] { fresh.Build(); });
                Add(name, triangles, "zorbel", threads, "bytes_per_triangle").samples = {(SettledHeapBytes() - before) / n};
            }
            for (bool accelerate : {true, false}) {
                const double before = HeapBytes();
                std::unique_ptr<NearestTriangleIndex> index;
                arena.execute([&] { index = cgal.Build(accelerate); });
                Add(name, triangles, accelerate ? "cgal" : "cgal-noaccel", threads, "bytes_per_triangle").samples = {
                    (HeapBytes() - before) / n};
            }
            {
                const std::ptrdiff_t before = embree.DeviceBytes();
                std::unique_ptr<NearestTriangleIndex> index;
                arena.execute([&] { index = embree.Build(); });
                Add(name, triangles, "embree", threads, "bytes_per_triangle").samples = {
                    double(embree.DeviceBytes() - before) / n};
            }
        }
        Add(name, triangles, "cgal-input", 1, "bytes_per_triangle").samples = {double(cgal.InputBytes()) / n};
    }

    Options options;
    int allThreads;
    std::deque<Record> records;  // stable addresses: the registered benchmarks write into them
    int mismatches = 0;
};

// Empty parts are dropped, so "a,,b," gives a and b. Spaces are kept and would become part of a
// name.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    bool repsGiven = false, nearGiven = false, uniformGiven = false, boundedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wide-view") {
            o.wideView = true;
            continue;
        }
        if (arg == "--quick") {
            o.quick = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string key = arg.substr(0, equals);
        const std::string text = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (equals == std::string::npos || text.empty()) throw std::invalid_argument("unknown argument " + arg);
        auto count = [&] {
            const long long v = std::stoll(text);
            if (v <= 0) throw std::invalid_argument(arg + ": must be positive");
            return std::size_t(v);
        };
        if (key == "--reps") o.reps = int(count()), repsGiven = true;
        else if (key == "--near") o.nearPoints = count(), nearGiven = true;
        else if (key == "--uniform") o.uniformPoints = count(), uniformGiven = true;
        else if (key == "--bounded") o.boundedPoints = count(), boundedGiven = true;
        else if (key == "--meshes") o.meshes = Split(text);
        else if (key == "--bunny") o.bunny = text;
        else if (key == "--out") o.out = text;
        else if (key == "--variants") o.variants = text;
        else throw std::invalid_argument("unknown argument " + arg);
    }
    if (o.quick) {
        if (!repsGiven) o.reps = 3;
        if (!nearGiven) o.nearPoints = 200'000;
        if (!uniformGiven) o.uniformPoints = 20'000;
        if (!boundedGiven) o.boundedPoints = 200'000;
        if (o.meshes.empty()) o.meshes = {"bunny", "sphere-100k", "bone-100k", "sphere-1M"};
    }
    return o;
}

// Builds the list of available cases first, then picks from it. With no names given, everything
// available runs, smaller sizes first.
std::vector<MeshCase> SelectMeshes(const Options& o) {
    std::vector<MeshCase> all;
    if (std::filesystem::exists(o.bunny)) {
        all.push_back({"bunny", [path = o.bunny] { return LoadBunny(path); }});
    } else {
        std::fprintf(stderr, "no bunny at %s: skipped (give --bunny=FILE)\n", o.bunny.c_str());
    }
    const std::pair<const char*, std::size_t> sizes[] = {{"100k", 100'000}, {"1M", 1'000'000}, {"4M", 4'000'000}};
    for (const auto& [label, target] : sizes) {
        all.push_back({std::string("sphere-") + label, [t = target] { return MeshGen::BumpySphere(t, 50.0f, 1); }});
        all.push_back({std::string("bone-") + label, [t = target] { return MeshGen::Bone(t, 300.0f, 2); }});
    }
    if (o.meshes.empty()) return all;
    std::vector<MeshCase> chosen;
    // The result follows the order of the request, and a name given twice runs twice. An unknown
    // name throws here, before any mesh is made.
    for (const std::string& want : o.meshes) {
        auto it = std::find_if(all.begin(), all.end(), [&](const MeshCase& c) { return c.name == want; });
        if (it == all.end()) throw std::invalid_argument("unknown or unavailable mesh " + want);
        chosen.push_back(*it);
    }
    return chosen;
}

}  // namespace
}  // namespace PeerBench

int main(int argc, char** argv) {
    // Must come before ParseOptions: it takes the flags it recognizes out of argc and argv, and
    // ParseOptions would reject them.
    benchmark::Initialize(&argc, argv);
    try {
        const PeerBench::Options options = PeerBench::ParseOptions(argc, argv);
        PeerBench::Runner runner(options);
        return runner.Run(PeerBench::SelectMeshes(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peers benchmark: %s\n", e.what());
        return 1;
    }
}
