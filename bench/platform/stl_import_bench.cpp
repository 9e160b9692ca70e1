// Binary STL import speed on a finely tessellated torus (millimetre-like size) of over a million
// triangles. Reported as triangles per second, on one thread (argument 1, which reads facet by
// facet) and on all threads (argument 0, which reads in parallel).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include <tbb/task_arena.h>

#include <unistd.h>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Stl/StlImport.h"

namespace {

// A torus of 1024 x 512 quads (1048576 triangles), ring radius 60 mm, tube radius 15 mm.
std::vector<unsigned char> TorusStl() {
    constexpr int nu = 1024, nv = 512;
    constexpr std::uint32_t count = 2u * nu * nv;
    // An 80-byte header, a 4-byte count and 50 bytes per facet: 84 + 50 * 1048576 = 52428884
    // bytes. The zero fill stands for the facet normals and attribute bytes, which are not written
    // later.
    std::vector<unsigned char> bytes(84 + 50 * std::size_t(count), 0);
    std::memcpy(bytes.data(), "torus", 5);
    std::memcpy(bytes.data() + 80, &count, 4);
    auto point = [](int i, int j, float* out) {
        // The modulo closes the seam exactly: i = 1024 gives u = 0, so the last ring repeats the
        // first one's coordinates bit for bit instead of differing by the rounding of sin(2 pi).
        const double u = 2 * std::numbers::pi * (i % nu) / nu, v = 2 * std::numbers::pi * (j % nv) / nv;
        out[0] = float((60 + 15 * std::cos(v)) * std::cos(u));
        out[1] = float((60 + 15 * std::cos(v)) * std::sin(u));
        out[2] = float(15 * std::sin(v));
    };
    unsigned char* facet = bytes.data() + 84;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            float p[4][3];
            point(i, j, p[0]);
            point(i + 1, j, p[1]);
            point(i + 1, j + 1, p[2]);
            point(i, j + 1, p[3]);
            // Both halves share the diagonal from corner 0 to corner 2 and keep the quad's
            // winding, which faces out of the tube.
            static constexpr int kSplit[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& tri : kSplit) {
                // The corners go to offsets 12, 24 and 36, after the 12-byte normal; bytes 48 and
                // 49 stay zero.
                for (int k = 0; k < 3; ++k) std::memcpy(facet + 12 + 12 * k, p[tri[k]], 12);
                facet += 50;
            }
        }
    return bytes;
}

const std::vector<unsigned char>& Torus() {
    // Built on the first call and then shared; the benchmarks call this before their timed loops,
    // so generation is not measured.
    static const std::vector<unsigned char> bytes = TorusStl();
    return bytes;
}

// An arena of the benchmark's thread count (0: all cores).
tbb::task_arena ArenaFor(const benchmark::State& state) {
    return state.range(0) == 0 ? tbb::task_arena() : tbb::task_arena(int(state.range(0)));
}

void BM_ImportBinaryBuffer(benchmark::State& state) {
    const auto& bytes = Torus();
    tbb::task_arena arena = ArenaFor(state);
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        // TBB work started inside execute is held to this arena's concurrency. The mesh also goes
        // out of scope here, so its release is timed.
        arena.execute([&] {
            auto mesh = StlIo::ImportBuffer(bytes.data(), bytes.size(), "torus", 1000);
            triangles += mesh->GetNumberOfTriangles();
            benchmark::DoNotOptimize(mesh.get());
        });
    }
    // The rate divides the sum over all iterations by the elapsed time: 10 imports in 2 s give
    // 5242880 per second.
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

void BM_ImportBinaryFile(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / ("ozbl-torus-" + std::to_string(::getpid()) + ".stl");
    {
        // The inner scope closes the stream, so the whole file is flushed before the first import
        // opens it.
        const auto& bytes = Torus();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    tbb::task_arena arena = ArenaFor(state);
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        arena.execute([&] {
            auto mesh = StlIo::ImportFile(path, 1000);
            triangles += mesh->GetNumberOfTriangles();
            benchmark::DoNotOptimize(mesh.get());
        });
    }
    std::filesystem::remove(path);
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time is needed because the main thread's CPU time would leave out the work of the other TBB
// threads.
BENCHMARK(BM_ImportBinaryBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportBinaryFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
