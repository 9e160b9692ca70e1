#pragma once
// Procedural test meshes and query points for tests, benchmarks and tools.
//
// Every generator is deterministic for its arguments: randomness comes from a seeded splitmix64
// stream, never from the standard distributions (whose output differs between standard libraries).
// Coordinates are millimetre-like floats; ToMesh turns them into a stand-in mesh in integer units.
//
// Bad arguments (non-finite or non-positive sizes, negative offsets, triangle indices out of
// range, points requested from an empty soup) throw std::invalid_argument; coordinates that do not
// fit the mesh's 32-bit integer unit throw std::out_of_range.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class MStlBase;

namespace MeshGen {

// Triangles as index triples into a shared vertex list. Triangles are wound counter-clockwise seen
// from outside, so the generated surfaces are closed and consistently oriented.
struct TriangleSoup {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A closed, star-shaped bumpy surface around the origin: a subdivided cube projected onto a sphere
// of `radius` and pushed in and out by a few random waves (by at most 15% of the radius). The
// triangle count is the multiple of 12 nearest to `targetTriangles` (at least 12).
TriangleSoup BumpySphere(std::size_t targetTriangles, float radius, std::uint64_t seed);

// A long closed bone-like shape along the z axis, centred on the origin, `length` long: a slightly
// bent, elliptic shaft with thicker rounded ends. Rings along the axis are much further apart than
// the vertices around it, so most triangles are long and thin. About `targetTriangles` triangles
// (at least 48).
TriangleSoup Bone(std::size_t targetTriangles, float length, std::uint64_t seed);

// A closed cylinder along the z axis, centred on the origin: two flat caps, each a fan of
// `segments` triangles around its centre vertex, and a side of `segments` quads from cap rim to cap
// rim, as CAD programs export pins and screws. 4 * segments triangles (`segments` at least 3).
// Vertex 0 is the top cap's centre (z = height / 2), vertex 1 the bottom cap's.
TriangleSoup Cylinder(std::uint32_t segments, float radius, float height);

// A latitude-longitude sphere around the origin: `rings` rings of latitude, from pole to pole,
// each ring `segments` vertices around the z axis. Each pole is a fan of `segments` triangles;
// the bands between rings are quads. 2 * segments * (rings - 1) triangles (`segments` at least 3,
// `rings` at least 2). Vertex 0 is the north pole (z = radius), the last vertex the south pole.
TriangleSoup PoleSphere(std::uint32_t segments, std::uint32_t rings, float radius);

// A mesh with one vertex per soup vertex (each coordinate c becomes std::lround(double(c) * ie)),
// one surface, and the triangles in soup order.
std::unique_ptr<MStlBase> ToMesh(const TriangleSoup& soup, std::int32_t ie);

// `n` points, each on a random triangle at a random barycentric position, moved along the
// triangle's unit normal by a uniform offset in [-maxOffset, maxOffset]. Points on triangles
// without a normal (degenerate ones) stay on the triangle.
std::vector<std::array<float, 3>> PointsNearSurface(const TriangleSoup& soup, std::size_t n, float maxOffset,
                                                    std::uint64_t seed);

// `n` points uniform in the axis-aligned bounding box of the soup's vertices.
std::vector<std::array<float, 3>> PointsInBox(const TriangleSoup& soup, std::size_t n, std::uint64_t seed);

// `n` points uniform in the ball of `radius` around `centre` (a radius of 0 gives the centre).
std::vector<std::array<float, 3>> PointsInBall(const std::array<float, 3>& centre, float radius, std::size_t n,
                                               std::uint64_t seed);

// Writes the soup as a little-endian binary STL file (facet normals computed from the corners).
// Throws std::runtime_error when the file cannot be written.
void WriteBinaryStl(const TriangleSoup& soup, const std::filesystem::path& path);

}  // namespace MeshGen
