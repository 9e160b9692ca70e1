#include "MeshQueries/detail/sign/MeshTopology.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/detail/geometry/TriangleUnitNormal.h"

namespace MeshQueries::detail {

namespace {

// Below this many triangles the loops run on the calling thread: starting tasks costs more.
constexpr std::size_t kParallelGrain = 4096;

template <class Body>
void ForEachIndex(std::size_t n, const Body& body) {
    if (n < kParallelGrain) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kParallelGrain / 4),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
                      });
}

template <class It, class Less>
void SortRange(It first, It last, const Less& less) {
    if (static_cast<std::size_t>(last - first) < kParallelGrain) {
        std::sort(first, last, less);
    } else {
        tbb::parallel_sort(first, last, less);
    }
}

struct CornerKey {
    std::int32_t x, y, z;
    std::uint32_t corner;  // 3 * triangle + k
};

struct HalfEdge {
    std::uint64_t key;     // smaller vertex id in the high word, larger in the low word
    std::uint32_t corner;  // the side runs from corner k to corner k + 1 of triangle corner / 3
};

Point3 Corner(const TriangleCorners& t, int k) {
    return {static_cast<double>(t[3 * k]), static_cast<double>(t[3 * k + 1]), static_cast<double>(t[3 * k + 2])};
}

// The unit normal of a triangle, or zero when its exact integer cross product is zero.
Point3 UnitNormal(const TriangleCorners& t) {
    return UnitNormalOfCorners({t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]});
}

// The angle of the triangle at corner k, in radians.
double CornerAngle(const TriangleCorners& t, int k) {
    const Point3 p = Corner(t, k);
    const Point3 a = Sub(Corner(t, (k + 1) % 3), p);
    const Point3 b = Sub(Corner(t, (k + 2) % 3), p);
    return std::atan2(Norm(Cross(a, b)), Dot(a, b));
}

bool IsZero(const Point3& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// Whether the triangle has area and an angle whose sine is below 1e-3 (about 0.06 degrees).
bool IsThin(const TriangleCorners& t) {
    if (IsZero(UnitNormal(t))) return false;
    for (int k = 0; k < 3; ++k) {
        const Point3 p = Corner(t, k);
        const Point3 a = Sub(Corner(t, (k + 1) % 3), p);
        const Point3 b = Sub(Corner(t, (k + 2) % 3), p);
        if (Norm(Cross(a, b)) < 1e-3 * Norm(a) * Norm(b)) return true;
    }
    return false;
}

}  // namespace

MeshTopology ComputeMeshTopology(std::span<const TriangleCorners> triangles, std::span<const std::uint8_t> turned) {
    const std::size_t n = triangles.size();
    if (n > 0xffffffffu / 3) throw std::length_error("mesh topology: too many triangles");
    const std::size_t cornerCount = 3 * n;
    MeshTopology topology;

    // Vertices: corners sorted by position (and by corner, so that the order is total), one id per
    // run of equal positions, ids in position order.
    std::vector<CornerKey> corners(cornerCount);
    ForEachIndex(n, [&](std::size_t t) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t c = 3 * t + k;
            corners[c] = {triangles[t][3 * k], triangles[t][3 * k + 1], triangles[t][3 * k + 2],
                          static_cast<std::uint32_t>(c)};
        }
    });
    SortRange(corners.begin(), corners.end(), [](const CornerKey& a, const CornerKey& b) {
        return std::tie(a.x, a.y, a.z, a.corner) < std::tie(b.x, b.y, b.z, b.corner);
    });
    topology.triangleVertices.resize(n);
    std::vector<std::uint32_t> vertexFirstCorner;  // into `corners`, closed by cornerCount
    vertexFirstCorner.reserve(n + 1);
    topology.vertexPositions.reserve(n / 2 + 1);  // about half as many vertices as triangles
    for (std::size_t i = 0; i < cornerCount; ++i) {
        const CornerKey& c = corners[i];
        if (i == 0 || c.x != corners[i - 1].x || c.y != corners[i - 1].y || c.z != corners[i - 1].z) {
            vertexFirstCorner.push_back(static_cast<std::uint32_t>(i));
            topology.vertexPositions.push_back({c.x, c.y, c.z});
        }
        topology.triangleVertices[c.corner / 3][c.corner % 3] = static_cast<std::uint32_t>(vertexFirstCorner.size() - 1);
    }
    vertexFirstCorner.push_back(static_cast<std::uint32_t>(cornerCount));
    topology.vertexPositions.shrink_to_fit();
    const std::size_t vertexCount = topology.vertexPositions.size();

    // Faces.
    topology.faceNormals.resize(n);
    std::vector<double> angles(cornerCount);
    ForEachIndex(n, [&](std::size_t t) {
        topology.faceNormals[t] = UnitNormal(triangles[t]);
        if (!turned.empty() && turned[t] != 0)
            for (double& a : topology.faceNormals[t]) a = -a;
        for (int k = 0; k < 3; ++k) angles[3 * t + k] = CornerAngle(triangles[t], k);
    });
    for (const Point3& normal : topology.faceNormals) topology.degenerateTriangles += IsZero(normal) ? 1 : 0;
    for (const TriangleCorners& t : triangles) topology.thinTriangles += IsThin(t) ? 1 : 0;
    // Summed in input order, so that the value does not depend on the threads.
    for (std::size_t t = 0; t < n; ++t) {
        const double volume6 = Dot(Corner(triangles[t], 0), Cross(Corner(triangles[t], 1), Corner(triangles[t], 2)));
        topology.enclosedVolume6 += !turned.empty() && turned[t] != 0 ? -volume6 : volume6;
    }

    // Vertex pseudonormals, summed over each vertex's run of corners in a fixed order.
    topology.vertexNormals.resize(vertexCount);
    ForEachIndex(vertexCount, [&](std::size_t v) {
        Point3 sum{0.0, 0.0, 0.0};
        for (std::uint32_t i = vertexFirstCorner[v]; i < vertexFirstCorner[v + 1]; ++i) {
            const std::uint32_t c = corners[i].corner;
            const Point3& normal = topology.faceNormals[c / 3];
            if (IsZero(normal)) {
                sum = {0.0, 0.0, 0.0};
                break;
            }
            for (int a = 0; a < 3; ++a) sum[a] += angles[c] * normal[a];
        }
        topology.vertexNormals[v] = sum;
    });
    std::vector<CornerKey>().swap(corners);
    std::vector<double>().swap(angles);

    // Edges: the triangles' sides sorted by their pair of vertices, one edge per run.
    std::vector<HalfEdge> sides;
    sides.reserve(cornerCount);
    // A closed mesh has half as many edges as sides; the vector is trimmed to its size below.
    topology.edgeNormals.reserve(cornerCount / 2 + 1);
    for (std::size_t c = 0; c < cornerCount; ++c) {
        const std::uint32_t a = topology.triangleVertices[c / 3][c % 3];
        const std::uint32_t b = topology.triangleVertices[c / 3][(c + 1) % 3];
        if (a == b) continue;
        const std::uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
        sides.push_back({(lo << 32) | hi, static_cast<std::uint32_t>(c)});
    }
    SortRange(sides.begin(), sides.end(), [](const HalfEdge& x, const HalfEdge& y) {
        return std::tie(x.key, x.corner) < std::tie(y.key, y.corner);
    });
    topology.triangleEdges.assign(n, {kNoEdge, kNoEdge, kNoEdge});
    for (std::size_t i = 0; i < sides.size();) {
        std::size_t j = i;
        while (j < sides.size() && sides[j].key == sides[i].key) ++j;
        const std::uint32_t edge = static_cast<std::uint32_t>(topology.edgeNormals.size());
        Point3 sum{0.0, 0.0, 0.0};
        bool touchesDegenerate = false;
        for (std::size_t s = i; s < j; ++s) {
            const std::uint32_t c = sides[s].corner;
            topology.triangleEdges[c / 3][c % 3] = edge;
            const Point3& normal = topology.faceNormals[c / 3];
            touchesDegenerate = touchesDegenerate || IsZero(normal);
            for (int a = 0; a < 3; ++a) sum[a] += normal[a];
        }
        topology.edgeNormals.push_back(touchesDegenerate ? Point3{0.0, 0.0, 0.0} : sum);
        const std::size_t runs = j - i;
        if (runs == 1) {
            ++topology.boundaryEdges;
        } else if (runs > 2) {
            ++topology.nonManifoldEdges;
        } else {
            // The side of corner c runs from vertex triangleVertices[c / 3][c % 3]; the two sides run
            // the edge in opposite directions exactly when exactly one of them starts at the lower id.
            auto startsLow = [&](std::uint32_t c) {
                return topology.triangleVertices[c / 3][c % 3] == static_cast<std::uint32_t>(sides[i].key >> 32);
            };
            if (startsLow(sides[i].corner) == startsLow(sides[i + 1].corner)) ++topology.misorientedEdges;
            if (!touchesDegenerate && std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) < 0.25)
                ++topology.foldedEdges;
        }
        i = j;
    }
    topology.edgeNormals.shrink_to_fit();
    return topology;
}

}  // namespace MeshQueries::detail
