// The C++ side of bench/python/binding_overhead.py: FindClosestPoints on the mesh file and the
// points that the script hands to zorbel.Mesh.closest_points, read the same way (the file through
// the reader Mesh.load uses, at the same integer unit), timed as meshqueries_closest_points_bench
// times its batch: the tree and the numbering built beforehand, the answers stored into a vector
// allocated (and touched) once, in a task arena of the given size made once per size.
//
//   ozbl_python_bench_cxx_batch MESH POINTS.f32 [IE]     (POINTS: raw little-endian float32 x, y, z rows)
//
// Then reads commands from stdin, one a line, and answers each on stdout with one line:
//   time THREADS      one batch on THREADS threads -> its wall time in seconds
//   answers FILE      writes FILE.distance (float64, NaN beyond) and FILE.triangle (int64, -1
//                     beyond) of the last batch -> "ok"
// so that the script can interleave C++ and Python runs and check that both answered alike.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"
#include "tools/meshfiles/MeshFileImport.h"

namespace {

std::vector<std::array<float, 3>> ReadPoints(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    if (bytes % sizeof(std::array<float, 3>) != 0) throw std::runtime_error(path + ": not whole float32 x, y, z rows");
    std::vector<std::array<float, 3>> points(bytes / sizeof(std::array<float, 3>));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(points.data()), static_cast<std::streamsize>(bytes));
    if (!in) throw std::runtime_error("cannot read " + path);
    return points;
}

template <class T>
void WriteColumn(const std::vector<T>& column, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(column.data()), static_cast<std::streamsize>(column.size() * sizeof(T)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ozbl_python_bench_cxx_batch MESH POINTS.f32 [IE]\n");
        return 2;
    }
    try {
        const std::int32_t ie = argc == 4 ? std::stoi(argv[3]) : 1000;
        MUnit::SetIE(ie);
        const std::unique_ptr<MStlBase> mesh = MeshFiles::ImportMeshFile(argv[1], ie);
        const std::vector<std::array<float, 3>> points = ReadPoints(argv[2]);
        constexpr double kUnbounded = std::numeric_limits<double>::infinity();
        const NoxMesh::StlBase::Handle::StlConstHandle handle(mesh.get());
        std::vector<std::optional<MeshQueries::ClosestPoint>> results(points.size());
        MeshQueries::FindClosestPoints(handle, points, kUnbounded, results);  // the tree, the numbering; touches results
        std::map<int, std::unique_ptr<tbb::task_arena>> arenas;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream command(line);
            std::string verb;
            command >> verb;
            if (verb == "time") {
                int threads = 0;
                if (!(command >> threads) || threads < 1) throw std::runtime_error("time: expected a thread count");
                auto& arena = arenas[threads];
                if (!arena) arena = std::make_unique<tbb::task_arena>(threads);
                const auto start = std::chrono::steady_clock::now();
                arena->execute([&] { MeshQueries::FindClosestPoints(handle, points, kUnbounded, results); });
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                std::cout << took.count() << std::endl;
            } else if (verb == "answers") {
                std::string path;
                command >> path;
                std::vector<double> distance(results.size());
                std::vector<std::int64_t> triangle(results.size());
                for (std::size_t i = 0; i < results.size(); ++i) {
                    distance[i] = results[i] ? results[i]->distance : std::numeric_limits<double>::quiet_NaN();
                    triangle[i] = results[i] ? static_cast<std::int64_t>(results[i]->triangle) : -1;
                }
                WriteColumn(distance, path + ".distance");
                WriteColumn(triangle, path + ".triangle");
                std::cout << "ok" << std::endl;
            } else if (!verb.empty()) {
                throw std::runtime_error("unknown command '" + verb + "'");
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ozbl_python_bench_cxx_batch: %s\n", e.what());
        return 1;
    }
    return 0;
}
