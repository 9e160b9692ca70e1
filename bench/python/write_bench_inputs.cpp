// Writes the meshes and query points of meshqueries_closest_points_bench for bench/python/peers.py:
// a bumpy sphere of radius 100 and a bone 300 long, about a million triangles each, as binary STL,
// and for each 1M points near the surface (within 1% of the box diagonal) and 200k uniform in the
// box, as raw little-endian float32 x, y, z rows.
//
//   ozbl_python_bench_inputs FOLDER
//   -> FOLDER/sphere.stl, sphere-near.f32, sphere-uniform.f32, bone.stl, bone-near.f32, bone-uniform.f32

#include <algorithm>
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: ozbl_python_bench_inputs FOLDER\n");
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
