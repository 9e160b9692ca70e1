/*
 * Builds closed test meshes as indexed triangle lists, samples query points around them, and
 * converts or saves the result. The shape functions fill a TriangleSoup in which neighbouring
 * triangles share vertices by index and run counter-clockwise seen from outside. That soup is then
 * the input of ToMesh, the STL writer and the samplers for the surface and the box. Everything
 * random comes from a local Random built from the caller's seed, so the order of the draws is part
 * of the result. Size limits are checked before anything is allocated, because vertex indices are
 * 32 bits wide.
 */
#include "tools/meshgen/MeshGenerators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "Platform/Mesh/MStlBase.h"

namespace MeshGen {
namespace {

// splitmix64: tiny, fast, and identical on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    // The state only steps by a fixed odd constant, so it visits all 2^64 values before repeating.
    // The multiplications and shifts below scramble a copy and never feed back into the state.
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1) with 53 random bits.
    double Unit() { return double(Next() >> 11) * 0x1.0p-53; }
    // Uses up exactly one Next(). Adding, removing or reordering calls therefore changes every
    // later value drawn from the same seed.
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Uniform in [0, n) for n < 2^32, without the bias of a plain modulo worth speaking of.
    std::size_t Below(std::size_t n) { return std::size_t(((Next() >> 32) * std::uint64_t(n)) >> 32); }

private:
    std::uint64_t state;
};

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec ToVec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// Draws points in the cube [-1, 1]^3 until one falls inside the unit ball, then scales it to
// length 1. Normalising every cube point instead would favour the directions of the cube's
// corners. The number of draws varies with the seed.
Vec RandomDirection(Random& random) {
    for (;;) {
        // Values in braces are evaluated left to right, so x, y and z take their draws in a fixed
        // order. Function arguments would not guarantee that.
        Vec v{random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1)};
        const double len2 = Dot(v, v);
        // The lower bound keeps the division below away from a length near zero.
        if (len2 > 1e-4 && len2 <= 1.0) {
            const double inv = 1.0 / std::sqrt(len2);
            return {v[0] * inv, v[1] * inv, v[2] * inv};
        }
    }
}

void RequirePositive(float value, const char* what) {
    if (!std::isfinite(value) || !(value > 0.0f))
        throw std::invalid_argument(std::string(what) + " must be finite and positive");
}

// Index of a lattice point (i, j, k) on the surface of the cube [0, n]^3. Points are numbered by
// layer along k: the full bottom face, then one ring of 4n boundary points per inner layer, then
// the full top face. Faces share their edge and corner points through this numbering.
class CubeSurfaceIndex {
public:
    explicit CubeSurfaceIndex(std::uint32_t side) : n(side), face((side + 1) * (side + 1)), ringBase(face) {}

    // The inner layers add 4n points each. For n = 2 this gives 2 * 9 + 1 * 8 = 26, the 27 lattice
    // points less the one in the middle.
    std::size_t Count() const { return 2 * std::size_t(face) + std::size_t(n - 1) * 4 * n; }

    // The point must lie on the surface, since an inner point would silently get the number of
    // some boundary point. For n = 2, (2, 1, 1) gives 9 + 0 + 3 = 12 and the last point (2, 2, 2)
    // gives 9 + 8 + 6 + 2 = 25.
    std::uint32_t operator()(std::uint32_t i, std::uint32_t j, std::uint32_t k) const {
        if (k == 0) return i * (n + 1) + j;
        if (k == n) return ringBase + (n - 1) * 4 * n + i * (n + 1) + j;
        return ringBase + (k - 1) * 4 * n + Ring(i, j);
    }

private:
    // Position along the boundary of the n x n square, counter-clockwise from (0, 0).
    std::uint32_t Ring(std::uint32_t i, std::uint32_t j) const {
        // Each side owns its starting corner and leaves its end corner to the next side, so no
        // corner is numbered twice. For n = 2 the corners (0, 0), (2, 0), (2, 2) and (0, 2) get 0,
        // 2, 4 and 6.
        if (j == 0 && i < n) return i;
        if (i == n && j < n) return n + j;
        if (j == n && i > 0) return 2 * n + (n - i);
        return 3 * n + (n - j);  // i == 0, j > 0
    }

    // Members are initialised in the order declared here, and ringBase is copied from face, so
    // face must stay above it.
    std::uint32_t n;
    std::uint32_t face;
    std::uint32_t ringBase;
};

// Appends the two triangles of the quad (a, b, c, d), given counter-clockwise seen from outside.
void AddQuad(TriangleSoup& soup, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Both triangles contain the diagonal a-c, in opposite directions, which keeps the winding of
    // the quad consistent.
    soup.triangles.push_back({a, b, c});
    soup.triangles.push_back({a, c, d});
}

}  // namespace

// Projects a cube with n x n quads per side onto a sphere and shifts each point along its radius
// by a sum of sine waves. The count is always 12 * n * n, so the target is only approximated: 1000
// gives n = 9 and 972 triangles.
TriangleSoup BumpySphere(std::size_t targetTriangles, float radius, std::uint64_t seed) {
    RequirePositive(radius, "radius");
    const double side = std::round(std::sqrt(double(targetTriangles) / 12.0));
    // Checked while still a double, because converting a value too large for 32 bits would be
    // undefined. At n = 18000 there are 6 * n * n + 2, about 1.94 billion, vertices, which a
    // 32-bit index still holds.
    if (side > 18000.0) throw std::invalid_argument("too many triangles requested");
    // Targets that round to zero still give a plain cube grid of 12 triangles.
    const auto n = std::uint32_t(std::max(1.0, side));

    Random random(seed);
    constexpr int waveCount = 8;
    struct Wave {
        Vec direction;
        double frequency, phase, amplitude;
    };
    std::array<Wave, waveCount> waves;
    double amplitudeSum = 0;
    for (Wave& w : waves) {
        w.direction = RandomDirection(random);
        w.frequency = random.Range(2.0, 6.0);
        w.phase = random.Range(0.0, 2.0 * std::numbers::pi);
        w.amplitude = random.Range(0.2, 1.0);
        amplitudeSum += w.amplitude;
    }
    // The amplitudes now add up to 0.15, so the distance from the centre stays between 0.85 and
    // 1.15 times the radius. It can't reach zero, so the surface can't fold through the centre.
    for (Wave& w : waves) w.amplitude *= 0.15 / amplitudeSum;

    const CubeSurfaceIndex index(n);
    TriangleSoup soup;
    // Sized up front rather than appended to, because vertices are written at their lattice number
    // in whatever order the faces reach them.
    soup.vertices.resize(index.Count());
    soup.triangles.reserve(12 * std::size_t(n) * n);

    // Faces as (lattice point of grid position (a, b)), with the first grid axis crossed with the
    // second pointing outwards, so that AddQuad's order is counter-clockwise seen from outside.
    using Lattice = std::array<std::uint32_t, 3>;
    // The table holds plain function pointers, to which only lambdas without captures convert.
    // That is why n is passed in as m.
    const std::array<Lattice (*)(std::uint32_t, std::uint32_t, std::uint32_t), 6> faces = {
        [](std::uint32_t a, std::uint32_t b, std::uint32_t m) { return Lattice{m, a, b}; },  // +x
        [](std::uint32_t a, std::uint32_t b, std::uint32_t) { return Lattice{0, b, a}; },    // -x
        [](std::uint32_t a, std::uint32_t b, std::uint32_t m) { return Lattice{b, m, a}; },  // +y
        [](std::uint32_t a, std::uint32_t b, std::uint32_t) { return Lattice{a, 0, b}; },    // -y
        [](std::uint32_t a, std::uint32_t b, std::uint32_t m) { return Lattice{a, b, m}; },  // +z
        [](std::uint32_t a, std::uint32_t b, std::uint32_t) { return Lattice{b, a, 0}; },    // -z
    };

    // Marks the vertices already computed, as most lattice points are reached from several quads
    // and edge points from more than one face.
    std::vector<bool> placed(soup.vertices.size(), false);
    auto vertex = [&](const Lattice& l) {
        const std::uint32_t id = index(l[0], l[1], l[2]);
        if (!placed[id]) {
            placed[id] = true;
            // The tangent warp spreads the cube's grid evenly over the sphere.
            Vec d;
            // Grid position 0 maps to tan(-45 degrees) = -1 and position n to 1. With n = 4,
            // position 3 gives tan(22.5 degrees), about 0.41 instead of 0.5. A surface point has
            // at least one axis at -1 or 1, so the length below can't be zero.
            for (int axis = 0; axis < 3; ++axis)
                d[axis] = std::tan((2.0 * l[axis] / n - 1.0) * (std::numbers::pi / 4));
            const double inv = 1.0 / std::sqrt(Dot(d, d));
            for (double& c : d) c *= inv;
            double r = 1.0;
            for (const Wave& w : waves) r += w.amplitude * std::sin(w.frequency * Dot(w.direction, d) + w.phase);
            r *= radius;
            soup.vertices[id] = {float(d[0] * r), float(d[1] * r), float(d[2] * r)};
        }
        return id;
    };

    for (const auto& face : faces) {
        for (std::uint32_t a = 0; a < n; ++a) {
            for (std::uint32_t b = 0; b < n; ++b) {
                // The order in which the arguments are evaluated is not fixed, but it doesn't
                // matter: a vertex's number and position depend only on its lattice point.
                AddQuad(soup, vertex(face(a, b, n)), vertex(face(a + 1, b, n)), vertex(face(a + 1, b + 1, n)),
                        vertex(face(a, b + 1, n)));
            }
        }
    }
    return soup;
}

// Sweeps a closed outline along the z axis, from a pole at +length / 2 to one at -length / 2. The
// real count is 8 * rings * (rings - 1), a little under the target: 800 gives 10 rings, 40 points
// around and 720 triangles.
TriangleSoup Bone(std::size_t targetTriangles, float length, std::uint64_t seed) {
    RequirePositive(length, "length");
    // 2 * around * (rings - 1) triangles with around = 4 * rings.
    const double ringsWanted = std::round(std::sqrt(double(targetTriangles) / 8.0));
    // At the limit there are about 1.6 billion vertices, which still fit 32-bit indices.
    if (ringsWanted > 20000.0) throw std::invalid_argument("too many triangles requested");
    // With at least 3 there are two rings of points between the poles, and so at least one band of
    // quads.
    const auto rings = std::uint32_t(std::max(3.0, ringsWanted));
    const std::uint32_t around = 4 * rings;

    Random random(seed);
    // All sizes are fractions of the length, so a seed keeps its shape at any scale. The order of
    // these draws decides which shape belongs to which seed.
    const double shaftRadius = length * random.Range(0.035, 0.045);
    const double headScale = random.Range(1.1, 1.5);  // extra radius of the ends, in shaft radii
    const double footScale = random.Range(0.9, 1.3);
    const double endWidth = random.Range(0.06, 0.09);  // of the length
    const double bend = length * random.Range(0.01, 0.03);
    const double ellipticity = random.Range(0.8, 0.95);
    const double ridge = random.Range(0.03, 0.08);
    const double ridgePhase = random.Range(0.0, 2.0 * std::numbers::pi);

    // Radius at s: the shaft plus a bell curve at each end. With a shaft radius of 4 and a
    // headScale of 1.25, s = 0 gives 4 * 2.25 = 9, as the foot's term has faded to practically
    // nothing there.
    auto profile = [&](double s) {
        const double head = s / endWidth, foot = (1.0 - s) / endWidth;
        return shaftRadius * (1.0 + headScale * std::exp(-head * head) + footScale * std::exp(-foot * foot));
    };
    const double headCap = profile(0.0), footCap = profile(1.0);

    TriangleSoup soup;
    soup.vertices.reserve(2 + std::size_t(rings - 1) * around);
    soup.triangles.reserve(2 * std::size_t(around) * (rings - 1));

    // Ring i lies at s = i / rings along the axis from +z (s = 0) to -z (s = 1); rings 0 and
    // `rings` are the two poles. With the angle growing counter-clockwise about +z this matches a
    // sphere's latitude and longitude, whose outward order is (here, south, south-east).
    auto axisOffset = [&](double s) { return bend * std::sin(std::numbers::pi * s); };
    // The bend is zero at the poles and largest halfway, so the shaft bows towards +x while both
    // ends stay on the z axis.
    soup.vertices.push_back({float(axisOffset(0.0)), 0.0f, float(0.5 * length)});
    for (std::uint32_t i = 1; i < rings; ++i) {
        const double s = double(i) / rings;
        double rho = profile(s);
        // Round the ends off like half ellipsoids as long as the end's radius.
        const double fromHead = s * length, fromFoot = (1.0 - s) * length;
        // The factor rises from 0 at the pole to 1 at a distance of headCap, for example 0.87 at
        // half of it, so the cap joins the outline without a step. The condition also keeps the
        // root's argument from going negative beyond the cap.
        if (fromHead < headCap) rho *= std::sqrt(1.0 - std::pow(1.0 - fromHead / headCap, 2));
        if (fromFoot < footCap) rho *= std::sqrt(1.0 - std::pow(1.0 - fromFoot / footCap, 2));
        const double z = (0.5 - s) * length;
        for (std::uint32_t j = 0; j < around; ++j) {
            const double theta = 2.0 * std::numbers::pi * j / around;
            // Three ridges run along the bone. The multiplier of theta must be a whole number, or
            // the ring would not close where theta returns to 0.
            const double r = rho * (1.0 + ridge * std::sin(3.0 * theta + ridgePhase));
            soup.vertices.push_back(
                {float(axisOffset(s) + r * std::cos(theta)), float(r * ellipticity * std::sin(theta)), float(z)});
        }
    }
    soup.vertices.push_back({float(axisOffset(1.0)), 0.0f, float(-0.5 * length)});

    const std::uint32_t north = 0;
    const auto south = std::uint32_t(soup.vertices.size() - 1);
    // Valid for i from 1 to rings - 1, since the poles have single vertices. The modulo joins the
    // last point to the first: with 12 around, ring(2, 12) is 1 + 12 + 0 = 13.
    auto ring = [&](std::uint32_t i, std::uint32_t j) { return 1 + (i - 1) * around + j % around; };
    for (std::uint32_t j = 0; j < around; ++j) soup.triangles.push_back({north, ring(1, j), ring(1, j + 1)});
    for (std::uint32_t i = 1; i + 1 < rings; ++i)
        for (std::uint32_t j = 0; j < around; ++j)
            AddQuad(soup, ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1));
    // The south pole comes second here, not first as in the northern fan, so that these triangles
    // also face outwards.
    for (std::uint32_t j = 0; j < around; ++j)
        soup.triangles.push_back({ring(rings - 1, j), south, ring(rings - 1, j + 1)});
    return soup;
}

// Caps and side share their rim vertices, which gives 2 + 2 * segments vertices and 4 * segments
// triangles. Three segments make 8 vertices and 12 triangles.
TriangleSoup Cylinder(std::uint32_t segments, float radius, float height) {
    RequirePositive(radius, "radius");
    RequirePositive(height, "height");
    if (segments < 3) throw std::invalid_argument("a cylinder needs at least 3 segments");
    if (segments > 100'000'000u) throw std::invalid_argument("too many triangles requested");
    TriangleSoup soup;
    soup.vertices.reserve(2 + 2 * std::size_t(segments));
    soup.triangles.reserve(4 * std::size_t(segments));
    const float top = 0.5f * height, bottom = -0.5f * height;
    soup.vertices.push_back({0.0f, 0.0f, top});
    soup.vertices.push_back({0.0f, 0.0f, bottom});
    for (std::uint32_t j = 0; j < segments; ++j) {
        const double theta = 2.0 * std::numbers::pi * j / segments;
        const float x = float(radius * std::cos(theta)), y = float(radius * std::sin(theta));
        soup.vertices.push_back({x, y, top});
        soup.vertices.push_back({x, y, bottom});
    }
    // Vertex 2 + 2j is rim point j of the top cap, 3 + 2j that of the bottom cap.
    auto rimTop = [&](std::uint32_t j) { return 2 + 2 * (j % segments); };
    auto rimBottom = [&](std::uint32_t j) { return 3 + 2 * (j % segments); };
    for (std::uint32_t j = 0; j < segments; ++j) soup.triangles.push_back({0, rimTop(j), rimTop(j + 1)});
    // Runs around the rim the opposite way from the top cap, so that the normals point down.
    for (std::uint32_t j = 0; j < segments; ++j) soup.triangles.push_back({1, rimBottom(j + 1), rimBottom(j)});
    for (std::uint32_t j = 0; j < segments; ++j)
        AddQuad(soup, rimBottom(j), rimBottom(j + 1), rimTop(j + 1), rimTop(j));
    return soup;
}

// Latitude and longitude sphere in which every ring has the same number of points, so triangles
// get narrower towards the poles and all of the first and last ring's points meet in one vertex.
// The smallest ring count, with 4 segments, gives an octahedron of 8 triangles.
TriangleSoup PoleSphere(std::uint32_t segments, std::uint32_t rings, float radius) {
    RequirePositive(radius, "radius");
    if (segments < 3 || rings < 2) throw std::invalid_argument("a sphere needs at least 3 segments and 2 rings");
    // Multiplied in 64 bits, since a 32-bit product could wrap around and pass the test.
    if (std::uint64_t{segments} * rings > 100'000'000u) throw std::invalid_argument("too many triangles requested");
    TriangleSoup soup;
    soup.vertices.reserve(2 + std::size_t(segments) * (rings - 1));
    soup.triangles.reserve(2 * std::size_t(segments) * (rings - 1));
    soup.vertices.push_back({0.0f, 0.0f, radius});
    for (std::uint32_t i = 1; i < rings; ++i) {
        const double phi = std::numbers::pi * i / rings;
        for (std::uint32_t j = 0; j < segments; ++j) {
            const double theta = 2.0 * std::numbers::pi * j / segments;
            soup.vertices.push_back({float(radius * std::sin(phi) * std::cos(theta)),
                                     float(radius * std::sin(phi) * std::sin(theta)), float(radius * std::cos(phi))});
        }
    }
    soup.vertices.push_back({0.0f, 0.0f, -radius});
    const std::uint32_t north = 0;
    const auto south = std::uint32_t(soup.vertices.size() - 1);
    auto ring = [&](std::uint32_t i, std::uint32_t j) { return 1 + (i - 1) * segments + j % segments; };
    for (std::uint32_t j = 0; j < segments; ++j) soup.triangles.push_back({north, ring(1, j), ring(1, j + 1)});
    // With 2 rings this loop does not run, and the two fans meet directly at the equator.
    for (std::uint32_t i = 1; i + 1 < rings; ++i)
        for (std::uint32_t j = 0; j < segments; ++j)
            AddQuad(soup, ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1));
    for (std::uint32_t j = 0; j < segments; ++j)
        soup.triangles.push_back({ring(rings - 1, j), south, ring(rings - 1, j + 1)});
    return soup;
}

// Turns the soup into an MStlBase with a single surface, scaling each coordinate by ie and
// rounding it to an integer. With ie = 1000, 1.5 becomes 1500. All indices are checked first, so
// the lookups further down can't go out of range.
std::unique_ptr<MStlBase> ToMesh(const TriangleSoup& soup, std::int32_t ie) {
    if (ie <= 0) throw std::invalid_argument("the integer unit must be positive");
    for (const auto& t : soup.triangles)
        for (std::uint32_t v : t)
            if (v >= soup.vertices.size()) throw std::invalid_argument("triangle index out of range");

    auto mesh = std::make_unique<MStlBase>(L"generated");
    mesh->ReserveVertices(soup.vertices.size());
    mesh->ReserveTriangles(soup.triangles.size());
    std::vector<MStlVertex*> vertices;
    vertices.reserve(soup.vertices.size());
    constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    for (const auto& p : soup.vertices) {
        std::array<std::int32_t, 3> c;
        for (int axis = 0; axis < 3; ++axis) {
            const double scaled = double(p[axis]) * ie;
            // Written as a negated test so that NaN, which fails every comparison, is rejected
            // too. It must come before the conversion, which is only defined for values that fit.
            if (!(scaled >= lo && scaled <= hi))
                throw std::out_of_range("vertex coordinate does not fit the integer unit");
            c[axis] = std::int32_t(std::lround(scaled));
        }
        // One entry per soup vertex in the same order, so a soup index also finds its mesh vertex
        // below.
        vertices.push_back(mesh->AddVertex(c[0], c[1], c[2]));
    }
    MStlSurface* surface = mesh->AddSurface(L"surface");
    for (const auto& t : soup.triangles) mesh->AddTriangle(surface, vertices[t[0]], vertices[t[1]], vertices[t[2]]);
    return mesh;
}

// Picks a triangle, a point on it and an offset along its normal to either side. Triangles are
// chosen by index and not by area, so finely divided regions receive more points. A smaller n with
// the same seed gives the first points of a larger one.
std::vector<std::array<float, 3>> PointsNearSurface(const TriangleSoup& soup, std::size_t n, float maxOffset,
                                                    std::uint64_t seed) {
    if (!std::isfinite(maxOffset) || maxOffset < 0.0f)
        throw std::invalid_argument("maxOffset must be finite and not negative");
    if (n == 0) return {};
    if (soup.triangles.empty()) throw std::invalid_argument("no triangles to put points near");
    // Random::Below only covers ranges under 2^32.
    if (soup.triangles.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("too many triangles");
    for (const auto& t : soup.triangles)
        for (std::uint32_t v : t)
            if (v >= soup.vertices.size()) throw std::invalid_argument("triangle index out of range");

    Random random(seed);
    std::vector<std::array<float, 3>> points;
    points.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto& t = soup.triangles[random.Below(soup.triangles.size())];
        const Vec a = ToVec(soup.vertices[t[0]]), b = ToVec(soup.vertices[t[1]]), c = ToVec(soup.vertices[t[2]]);
        double u = random.Unit(), v = random.Unit();
        // u and v cover a parallelogram, and this folds its far half back onto the triangle, which
        // keeps the points evenly spread. For example (0.75, 0.5) becomes (0.25, 0.5).
        if (u + v > 1.0) {
            u = 1.0 - u;
            v = 1.0 - v;
        }
        const Vec ab = Sub(b, a), ac = Sub(c, a);
        Vec normal = Cross(ab, ac);
        const double len = std::sqrt(Dot(normal, normal));
        const double offset = random.Range(-1.0, 1.0) * maxOffset;
        // A triangle without area has no normal, so its point stays unshifted. The offset has been
        // drawn by then, so later points don't depend on this case.
        const double scale = len > 0.0 ? offset / len : 0.0;
        std::array<float, 3> p;
        for (int axis = 0; axis < 3; ++axis)
            p[axis] = float(a[axis] + u * ab[axis] + v * ac[axis] + scale * normal[axis]);
        points.push_back(p);
    }
    return points;
}

// The box spans all vertices, including ones that no triangle uses. Along an axis where the mesh
// is flat, every point gets that one coordinate.
std::vector<std::array<float, 3>> PointsInBox(const TriangleSoup& soup, std::size_t n, std::uint64_t seed) {
    if (n == 0) return {};
    if (soup.vertices.empty()) throw std::invalid_argument("no vertices to span a box");
    std::array<float, 3> lo = soup.vertices.front(), hi = soup.vertices.front();
    for (const auto& p : soup.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    }
    Random random(seed);
    std::vector<std::array<float, 3>> points(n);
    // The cap at hi keeps rounding, in Range or in the conversion to float, from pushing a point
    // out of the box.
    for (auto& p : points)
        for (int axis = 0; axis < 3; ++axis) p[axis] = std::min(hi[axis], float(random.Range(lo[axis], hi[axis])));
    return points;
}

std::vector<std::array<float, 3>> PointsInBall(const std::array<float, 3>& centre, float radius, std::size_t n,
                                               std::uint64_t seed) {
    if (!std::isfinite(radius) || radius < 0.0f) throw std::invalid_argument("radius must be finite and not negative");
    for (float c : centre)
        if (!std::isfinite(c)) throw std::invalid_argument("centre must be finite");
    Random random(seed);
    std::vector<std::array<float, 3>> points;
    points.reserve(n);
    // Keeps only draws inside the unit ball, a little over half of them, and then scales and moves
    // them, which spreads the points evenly through the volume. A radius of zero puts every point
    // at the centre.
    while (points.size() < n) {
        const Vec v{random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1)};
        if (Dot(v, v) > 1.0) continue;
        points.push_back({float(centre[0] + radius * v[0]), float(centre[1] + radius * v[1]),
                          float(centre[2] + radius * v[2])});
    }
    return points;
}

void WriteBinaryStl(const TriangleSoup& soup, const std::filesystem::path& path) {
    if (soup.triangles.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("too many triangles for a binary STL file");
    // All checks on the soup come before the file is opened, because opening it empties an
    // existing file.
    for (const auto& t : soup.triangles)
        for (std::uint32_t v : t)
            if (v >= soup.vertices.size()) throw std::invalid_argument("triangle index out of range");

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot open " + path.string() + " for writing");

    // Writes the lowest byte first whatever the machine's own byte order, as the format demands:
    // 0x01020304 is stored as 04 03 02 01.
    auto put32 = [](unsigned char* at, std::uint32_t value) {
        for (int byte = 0; byte < 4; ++byte) at[byte] = static_cast<unsigned char>(value >> (8 * byte));
    };
    // Takes the pointer by reference and moves it on, so consecutive calls fill a record from
    // front to back.
    auto putFloat = [&](unsigned char*& at, float value) {
        put32(at, std::bit_cast<std::uint32_t>(value));
        at += 4;
    };

    // 80 bytes of free text, padded with zeros, and the triangle count in the last 4.
    std::array<unsigned char, 84> header{};
    // The title must not begin with "solid", because many readers take that as the mark of a text
    // STL file.
    const char title[] = "generated mesh";
    std::memcpy(header.data(), title, sizeof(title) - 1);
    put32(header.data() + 80, std::uint32_t(soup.triangles.size()));
    out.write(reinterpret_cast<const char*>(header.data()), header.size());

    // A record is 12 floats, the normal and three corners, plus 2 bytes: 48 + 2 = 50. Collecting
    // 4096 of them saves a stream call per triangle.
    constexpr std::size_t recordSize = 50, recordsPerBlock = 4096;
    std::vector<unsigned char> block(recordSize * recordsPerBlock);
    std::size_t filled = 0;
    for (const auto& t : soup.triangles) {
        unsigned char* at = block.data() + filled * recordSize;
        const Vec a = ToVec(soup.vertices[t[0]]), b = ToVec(soup.vertices[t[1]]), c = ToVec(soup.vertices[t[2]]);
        Vec normal = Cross(Sub(b, a), Sub(c, a));
        const double len = std::sqrt(Dot(normal, normal));
        // A triangle without area gets a zero normal instead of a division by zero.
        for (int axis = 0; axis < 3; ++axis) putFloat(at, len > 0.0 ? float(normal[axis] / len) : 0.0f);
        for (std::uint32_t v : t)
            for (float coordinate : soup.vertices[v]) putFloat(at, coordinate);
        at[0] = at[1] = 0;  // attribute byte count
        if (++filled == recordsPerBlock) {
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(filled * recordSize));
            filled = 0;
        }
    }
    // Writes what the last full block left over. For 5000 triangles, 4096 went out in the loop and
    // 904 follow here; if nothing is left, this writes zero bytes.
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(filled * recordSize));
    // Closing flushes the stream's buffer, so some errors, such as a full disk, may only show now.
    // Stream errors persist, so the one check after it also covers the earlier writes.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace MeshGen
