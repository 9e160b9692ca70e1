// Writes the meshes and query points of meshqueries_closest_points_bench for bench/python/peers.py:
// a bumpy sphere of radius 100 and a bone 300 long, about a million triangles each, as binary STL,
// and for each 1M points near the surface (within 1% of the box diagonal) and 200k uniform in the
// box, as raw little-endian float32 x, y, z rows.
//
//   ozbl_python_bench_inputs FOLDER
//   -> FOLDER/sphere.stl, sphere-near.f32, sphere-uniform.f32, bone.stl, bone-near.f32, bone-uniform.f32
//
// With --sphere-pair it writes instead the two surfaces that bench/python/case_times.py compares:
// bumpy spheres of radius 50 and about TRIANGLES triangles, seeds 1 and 2, as binary STL (the pair
// of the Hausdorff peers benchmark at a million triangles).
//
//   ozbl_python_bench_inputs --sphere-pair TRIANGLES FOLDER
//   -> FOLDER/sphere-TRIANGLES-seed1.stl, FOLDER/sphere-TRIANGLES-seed2.stl

#include <algorithm>
#include <exception>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/meshgen/MeshGenerators.h"

namespace {

void WritePoints(const std::vector<std::array<float, 3>>& points, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof points[0]));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--sphere-pair") {
        const std::string count = argv[2];
        std::size_t triangles = 0;
        try {
            triangles = std::stoul(count);
        } catch (const std::exception&) {
        }
        if (triangles == 0) {
            std::fprintf(stderr, "ozbl_python_bench_inputs: --sphere-pair takes a positive triangle count, not '%s'\n", argv[2]);
            return 2;
        }
        const std::filesystem::path folder = argv[3];
        std::filesystem::create_directories(folder);
        for (const int seed : {1, 2}) {
            const std::filesystem::path path = folder / ("sphere-" + count + "-seed" + std::to_string(seed) + ".stl");
            MeshGen::WriteBinaryStl(MeshGen::BumpySphere(triangles, 50.0f, static_cast<std::uint64_t>(seed)), path);
            std::printf("%s\n", path.c_str());
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ozbl_python_bench_inputs FOLDER\n       ozbl_python_bench_inputs --sphere-pair TRIANGLES FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    constexpr std::size_t kTriangles = 1'000'000;
    for (const char* shape : {"sphere", "bone"}) {
        // The generators, sizes and seeds of closest_points_bench.cpp.
        const MeshGen::TriangleSoup soup = std::string(shape) == "sphere" ? MeshGen::BumpySphere(kTriangles, 100.0f, 17)
                                                                          : MeshGen::Bone(kTriangles, 300.0f, 17);
        std::array<float, 3> lo = soup.vertices.front(), hi = lo;
        for (const auto& v : soup.vertices)
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
        double diagonal2 = 0;
        for (int a = 0; a < 3; ++a) diagonal2 += double(hi[a] - lo[a]) * double(hi[a] - lo[a]);
        MeshGen::WriteBinaryStl(soup, folder / (std::string(shape) + ".stl"));
        WritePoints(MeshGen::PointsNearSurface(soup, 1'000'000, float(0.01 * std::sqrt(diagonal2)), 11),
                    folder / (std::string(shape) + "-near.f32"));
        WritePoints(MeshGen::PointsInBox(soup, 200'000, 12), folder / (std::string(shape) + "-uniform.f32"));
        std::printf("%s\n", (folder / shape).c_str());
    }
    return 0;
}
