/*
 * Finds the nearest mesh point for a batch of query points, with Embree choosing candidate
 * triangles and this code measuring them. Query gives each point its own Search, which travels
 * through Embree as the user pointer and comes back in VisitTriangle. The callback keeps the best
 * answer so far and tightens the query radius, so later candidates are culled sooner. The mesh is
 * referenced, not copied, and has to outlive the object.
 */
#include "bench/peers/EmbreeClosestPoints.h"

#include "bench/peers/EmbreeMeshScene.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ClosestPeers {

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Along(const Vec& a, double t, const Vec& d) { return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]}; }

// The projection parameter is clamped to the segment, and a segment of zero length yields a. With
// a = (0,0,0), b = (4,0,0) and p = (6,3,0), t is 24 / 16 = 1.5, clamped to 1, which gives b.
Vec OnSegment(const Vec& p, const Vec& a, const Vec& b) {
    const Vec ab = Sub(b, a);
    const double len2 = Dot(ab, ab);
    double t = len2 > 0 ? Dot(Sub(p, a), ab) / len2 : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return Along(a, t, ab);
}

// The closest point of triangle abc to p by the Voronoi regions of its corners, edges and face
// (barycentric form); triangles without area go to the nearest of their edges.
Vec ClosestOnTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
    const Vec ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const Vec n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    // Without this branch a triangle of zero area could reach the face case, where va + vb + vc
    // equals the squared normal and the division would be by zero.
    if (Dot(n, n) == 0.0) {
        const Vec candidates[3] = {OnSegment(p, a, b), OnSegment(p, b, c), OnSegment(p, c, a)};
        Vec best = candidates[0];
        for (const Vec& q : candidates)
            if (Dot(Sub(p, q), Sub(p, q)) < Dot(Sub(p, best), Sub(p, best))) best = q;
        return best;
    }
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // d1 - d3 is the squared length of ab, so the quotient is the projection parameter. For a =
    // (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-2,0), it is 4 / (4 + 12) = 0.25, giving
    // (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Along(a, d1 / (d1 - d3), ab);
    const Vec cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Along(a, d2 / (d2 - d6), ac);
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return Along(b, (d4 - d3) / ((d4 - d3) + (d5 - d6)), Sub(c, b));
    // Only the face region is left. With the same triangle and p = (1,1,5), va, vb and vc are 128,
    // 64 and 64, so v = w = 0.25 and the result is (1,1,0).
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
}

struct Search {
    const PeerMesh* mesh;
    Vec point;
    double squaredDistance;
    PeerAnswer answer;
};

Vec Corner(const PeerMesh& mesh, std::uint32_t vertex) {
    const auto& v = mesh.vertices[vertex];
    return {double(v[0]), double(v[1]), double(v[2])};
}

bool VisitTriangle(RTCPointQueryFunctionArguments* args) {
    auto* search = static_cast<Search*>(args->userPtr);
    // primID indexes the mesh directly because the scene's one geometry uses this same triangle
    // array.
    const auto& t = search->mesh->triangles[args->primID];
    const Vec q = ClosestOnTriangle(search->point, Corner(*search->mesh, t[0]), Corner(*search->mesh, t[1]),
                                    Corner(*search->mesh, t[2]));
    const Vec d = Sub(search->point, q);
    const double d2 = Dot(d, d);
    // The strict test keeps the first triangle found on a tie and also rejects a NaN distance.
    // Returning false tells Embree that the radius is unchanged.
    if (!(d2 < search->squaredDistance)) return false;
    search->squaredDistance = d2;
    search->answer = {args->primID, q};
    // Rounded up, so that the float radius never excludes what the double distance still needs.
    args->query->radius = std::nextafter(static_cast<float>(std::sqrt(d2)), std::numeric_limits<float>::infinity());
    return true;
}

}  // namespace

struct EmbreeClosestPoints::State {
    explicit State(const PeerMesh& peerMesh) : mesh(&peerMesh), embree(peerMesh) {}
    const PeerMesh* mesh;
    EmbreeMeshScene embree;
};

EmbreeClosestPoints::EmbreeClosestPoints(const PeerMesh& mesh) : state(std::make_unique<State>(mesh)) {}

EmbreeClosestPoints::~EmbreeClosestPoints() = default;

void EmbreeClosestPoints::Query(std::span<const std::array<float, 3>> points, std::span<PeerAnswer> answers) const {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& p = points[i];
            // The search lives on the task's stack, so tasks share only read-only data. If no
            // triangle is accepted, as with an empty mesh, the answer stays at triangle 0 and the
            // origin.
            Search search{state->mesh, {double(p[0]), double(p[1]), double(p[2])},
                          std::numeric_limits<double>::infinity(), {}};
            RTCPointQuery query;
            query.x = p[0];
            query.y = p[1];
            query.z = p[2];
            query.time = 0.0f;
            query.radius = std::numeric_limits<float>::infinity();
            RTCPointQueryContext context;
            rtcInitPointQueryContext(&context);
            rtcPointQuery(state->embree.Scene(), &query, &context, VisitTriangle, &search);
            answers[i] = search.answer;
        }
    });
}

}  // namespace ClosestPeers
