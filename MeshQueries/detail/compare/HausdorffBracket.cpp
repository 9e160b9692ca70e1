#include "MeshQueries/detail/compare/HausdorffBracket.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"
#include "MeshQueries/detail/search/MeasurePointsToMesh.h"

namespace MeshQueries::detail {
namespace {

// A piece of one of A's triangles, with what is known of the distance to B on it. Every field is a
// function of the corners alone (searches with and without hints agree), so the pieces and bounds
// are the same whatever the threads did.
struct Piece {
    Point3 corner[3];
    double cornerD2[3];
    const MStlTriangle* cornerNear[3];
    Point3 centre;
    double centreD2;
    const MStlTriangle* centreNear;
    double upper2;                 // squared upper bound on the piece, without the allowance
    const MStlTriangle* bestNear;  // the triangle of B that gave upper2
    std::uint32_t depth;
};

// Below this size a piece's corners stop being exact dyadic fractions of its triangle's integer
// corners; long before, its bounds have met.
constexpr std::uint32_t kMaxDepth = 40;

Point3 Midpoint(const Point3& p, const Point3& q) {
    return {(p[0] + q[0]) * 0.5, (p[1] + q[1]) * 0.5, (p[2] + q[2]) * 0.5};
}

Point3 Centroid(const Point3& p, const Point3& q, const Point3& r) {
    return {(p[0] + q[0] + r[0]) / 3.0, (p[1] + q[1] + r[1]) / 3.0, (p[2] + q[2] + r[2]) / 3.0};
}

// The smallest over the candidate triangles of the largest squared distance of a corner to it.
void SetUpperBound(Piece& piece, const MStlTriangle* inherited) {
    const MStlTriangle* candidates[5] = {piece.centreNear, piece.cornerNear[0], piece.cornerNear[1], piece.cornerNear[2],
                                         inherited};
    piece.upper2 = std::numeric_limits<double>::infinity();
    piece.bestNear = nullptr;
    for (int k = 0; k < 5; ++k) {
        const MStlTriangle* t = candidates[k];
        if (t == nullptr || std::find(candidates, candidates + k, t) != candidates + k) continue;
        double worst = 0.0;
        for (int i = 0; i < 3 && worst < piece.upper2; ++i) {
            const double d2 = t == piece.cornerNear[i] ? piece.cornerD2[i] : SquaredDistanceToTriangle(piece.corner[i], *t);
            worst = std::max(worst, d2);
        }
        if (worst < piece.upper2) {
            piece.upper2 = worst;
            piece.bestNear = t;
        }
    }
}

// The four children of `parent`, measured: three new midpoints and three new centres (the middle
// child shares its parent's centre).
void Split(const M3DTriangleTree& b, const Piece& parent, Piece* children) {
    const Point3* c = parent.corner;
    const Point3 m01 = Midpoint(c[0], c[1]), m12 = Midpoint(c[1], c[2]), m20 = Midpoint(c[2], c[0]);
    const PointToMeshDistance d01 = MeasurePointToMesh(b, m01, parent.cornerNear[0]);
    const PointToMeshDistance d12 = MeasurePointToMesh(b, m12, parent.cornerNear[1]);
    const PointToMeshDistance d20 = MeasurePointToMesh(b, m20, parent.cornerNear[2]);

    struct Corner {
        const Point3* p;
        double d2;
        const MStlTriangle* near;
    };
    const Corner k0{&c[0], parent.cornerD2[0], parent.cornerNear[0]}, k1{&c[1], parent.cornerD2[1], parent.cornerNear[1]},
        k2{&c[2], parent.cornerD2[2], parent.cornerNear[2]};
    const Corner n01{&m01, d01.squaredDistance, d01.triangle}, n12{&m12, d12.squaredDistance, d12.triangle},
        n20{&m20, d20.squaredDistance, d20.triangle};
    const Corner layout[4][3] = {{k0, n01, n20}, {n01, k1, n12}, {n20, n12, k2}, {n12, n20, n01}};
    for (int j = 0; j < 4; ++j) {
        Piece& child = children[j];
        for (int i = 0; i < 3; ++i) {
            child.corner[i] = *layout[j][i].p;
            child.cornerD2[i] = layout[j][i].d2;
            child.cornerNear[i] = layout[j][i].near;
        }
        if (j == 3) {
            child.centre = parent.centre;
            child.centreD2 = parent.centreD2;
            child.centreNear = parent.centreNear;
        } else {
            child.centre = Centroid(child.corner[0], child.corner[1], child.corner[2]);
            const PointToMeshDistance dc = MeasurePointToMesh(b, child.centre, parent.bestNear);
            child.centreD2 = dc.squaredDistance;
            child.centreNear = dc.triangle;
        }
        child.depth = parent.depth + 1;
        SetUpperBound(child, parent.bestNear);
    }
}

// Keeps the best lower bound and its point; the first of equal distances stays.
struct LowerBound {
    double d2 = -1.0;
    Point3 witness{};

    void Offer(double candidate, const Point3& p) {
        if (candidate > d2) {
            d2 = candidate;
            witness = p;
        }
    }
    void Offer(const Piece& piece) {
        for (int i = 0; i < 3; ++i) Offer(piece.cornerD2[i], piece.corner[i]);
        Offer(piece.centreD2, piece.centre);
    }
};

// What is known of a vertex's distance to B: the squared distance to `near`, a triangle of B, which
// is the distance to B itself when `exact`.
struct VertexEstimate {
    double squaredDistance;
    const MStlTriangle* triangle;
    bool exact;
};

// Vertices in Morton order, in blocks of kEstimateBlock. Every kExactStride-th vertex of a block
// (the first included) is measured exactly; each other vertex starts from the triangle found for
// the vertex before it and takes the nearest of it and its neighbours in B's object array (the
// tree keeps near triangles together there), repeating while that improves. Each block is walked
// by one thread from its start, so the estimates do not depend on the threads.
constexpr std::size_t kEstimateBlock = 256, kExactStride = 32;
constexpr std::int64_t kNeighbourReach = 4;

std::vector<VertexEstimate> EstimateVertices(const M3DTriangleTree& b, std::span<const Point3> points) {
    const auto& objects = b.objectTree.objects;
    const auto count = static_cast<std::int64_t>(objects.size());
    std::vector<VertexEstimate> estimates(points.size());
    ForEachRunInMortonOrder(points, kEstimateBlock, RunStart::Cold, nullptr, [&](std::span<const std::uint32_t> block,
                                                                                  WarmStartHint& hint) {
        std::int64_t at = 0;  // position of the current triangle in the object array
        for (std::size_t k = 0; k < block.size(); ++k) {
            const std::uint32_t i = block[k];
            const Point3& p = points[i];
            if (k % kExactStride == 0) {
                const PointToMeshDistance d = MeasurePointToMesh(b, p, hint);
                estimates[i] = {d.squaredDistance, d.triangle, true};
                at = static_cast<std::int64_t>(d.object);
                hint = d.triangle;
                continue;
            }
            double best = SquaredDistanceToTriangle(p, *objects[static_cast<std::size_t>(at)]);
            for (bool improved = true; improved;) {
                improved = false;
                const std::int64_t from = std::max<std::int64_t>(0, at - kNeighbourReach);
                const std::int64_t to = std::min<std::int64_t>(count - 1, at + kNeighbourReach);
                std::int64_t bestAt = at;
                for (std::int64_t j = from; j <= to; ++j) {
                    const double d = SquaredDistanceToTriangle(p, *objects[static_cast<std::size_t>(j)]);
                    if (d < best) best = d, bestAt = j;
                }
                if (bestAt != at) at = bestAt, improved = true;
            }
            hint = objects[static_cast<std::size_t>(at)].triangle;
            estimates[i] = {best, hint, false};
        }
    });
    return estimates;
}

}  // namespace

HausdorffBracket BracketDirectedHausdorff(const VertexMeshView& a, const M3DTriangleTree& b,
                                          const HausdorffBracketSettings& settings) {
    const double allowance2 = settings.allowance * settings.allowance;
    std::uint64_t measured = 0;

    // Every vertex gets a triangle of B near it and its distance to that triangle, an upper bound
    // of its distance to B; some are measured exactly (see EstimateVertices). Those whose bound
    // exceeds the best exact distance could raise the lower bound, so they are measured too.
    const std::span<const Point3> vertexPoints = a.points;
    std::vector<VertexEstimate> atVertex = EstimateVertices(b, vertexPoints);
    for (const VertexEstimate& e : atVertex) measured += e.exact ? 1 : 0;
    // The corners of a triangle that B holds too are corners of B's: their distance to it, and to
    // B, is exactly 0.
    if (!a.onTarget.empty())
        for (std::size_t t = 0; t < a.triangles.size(); ++t)
            if (a.onTarget[t] != nullptr)
                for (const std::uint32_t v : a.triangles[t]) atVertex[v] = {0.0, a.onTarget[t], true};
    LowerBound lower;
    for (std::size_t i = 0; i < vertexPoints.size(); ++i)
        if (atVertex[i].exact) lower.Offer(atVertex[i].squaredDistance, vertexPoints[i]);
    auto measureExactly = [&](const std::vector<std::uint32_t>& which) {
        std::vector<Point3> points(which.size());
        for (std::size_t k = 0; k < which.size(); ++k) points[k] = vertexPoints[which[k]];
        const std::vector<PointToMeshDistance> exact = MeasurePointsToMesh(b, points);
        measured += exact.size();
        for (std::size_t k = 0; k < which.size(); ++k) {
            atVertex[which[k]] = {exact[k].squaredDistance, exact[k].triangle, true};
            lower.Offer(exact[k].squaredDistance, vertexPoints[which[k]]);
        }
    };
    {
        std::vector<std::uint32_t> above;
        for (std::uint32_t i = 0; i < atVertex.size(); ++i)
            if (!atVertex[i].exact && atVertex[i].squaredDistance > lower.d2) above.push_back(i);
        measureExactly(above);
    }

    // A piece is done when its upper bound, allowance included, is within the tolerance of the
    // lower bound: sqrt(upper2 + allowance2) <= lower + tolerance.
    auto done = [&](double upper2) {
        const double reach = std::sqrt(lower.d2) + settings.tolerance;
        return upper2 + allowance2 <= reach * reach;
    };

    // The whole triangle t as a piece, its centre not yet measured (its corners' bound only).
    auto wholeTriangle = [&](std::size_t t) {
        Piece piece;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t v = a.triangles[t][i];
            piece.corner[i] = vertexPoints[v];
            piece.cornerD2[i] = atVertex[v].squaredDistance;
            piece.cornerNear[i] = atVertex[v].triangle;
        }
        piece.centre = Centroid(piece.corner[0], piece.corner[1], piece.corner[2]);
        piece.centreD2 = -1.0;
        piece.centreNear = nullptr;
        piece.depth = 0;
        SetUpperBound(piece, nullptr);
        return piece;
    };
    // A triangle that B holds too is done at once, its bound exactly 0 and free of the allowance
    // (it lies in B: no distance on it was rounded); it is left out of the pieces altogether.
    auto onB = [&](std::size_t t) { return !a.onTarget.empty() && a.onTarget[t] != nullptr; };
    std::vector<double> triangleUpper2(a.triangles.size());
    tbb::parallel_for(std::size_t{0}, a.triangles.size(),
                      [&](std::size_t t) { triangleUpper2[t] = onB(t) ? 0.0 : wholeTriangle(t).upper2; });
    ThrowIfCancelled();
    double finishedUpper2 = 0.0;
    bool anyRounded = false;  // some bound rests on rounded distances, and so takes the allowance
    std::vector<Piece> open;
    std::vector<std::uint32_t> openTriangles;
    for (std::uint32_t t = 0; t < a.triangles.size(); ++t) {
        if (onB(t)) continue;
        anyRounded = true;
        if (done(triangleUpper2[t])) {
            finishedUpper2 = std::max(finishedUpper2, triangleUpper2[t]);
        } else {
            open.push_back(wholeTriangle(t));
            openTriangles.push_back(t);
        }
    }
    triangleUpper2 = {};

    // The open triangles' corners exactly (their distances are offered as lower bounds from now
    // on), then the pieces again with those; then their centres, in Morton order, and their bounds
    // with the centre.
    {
        std::vector<bool> wanted(atVertex.size(), false);
        for (std::uint32_t t : openTriangles)
            for (std::uint32_t v : a.triangles[t]) wanted[v] = !atVertex[v].exact;
        std::vector<std::uint32_t> corners;
        for (std::uint32_t v = 0; v < wanted.size(); ++v)
            if (wanted[v]) corners.push_back(v);
        measureExactly(corners);
        for (std::size_t k = 0; k < open.size(); ++k) open[k] = wholeTriangle(openTriangles[k]);
    }
    {
        std::vector<Point3> centres(open.size());
        for (std::size_t k = 0; k < open.size(); ++k) centres[k] = open[k].centre;
        const std::vector<PointToMeshDistance> atCentre = MeasurePointsToMesh(b, centres);
        measured += atCentre.size();
        tbb::parallel_for(std::size_t{0}, open.size(), [&](std::size_t k) {
            open[k].centreD2 = atCentre[k].squaredDistance;
            open[k].centreNear = atCentre[k].triangle;
            SetUpperBound(open[k], nullptr);
        });
        ThrowIfCancelled();
        for (const Piece& piece : open) lower.Offer(piece.centreD2, piece.centre);
    }

    std::vector<std::uint32_t> ranked;
    std::vector<Piece> next, children;
    for (;;) {
        // Close what is tight enough now (the lower bound only grows) and what cannot be split.
        next.clear();
        double openUpper2 = 0.0;
        for (const Piece& piece : open) {
            if (done(piece.upper2) || piece.depth >= kMaxDepth) {
                finishedUpper2 = std::max(finishedUpper2, piece.upper2);
            } else {
                openUpper2 = std::max(openUpper2, piece.upper2);
                next.push_back(piece);
            }
        }
        open.swap(next);
        if (settings.progress &&
            settings.progress(std::sqrt(lower.d2), std::sqrt(std::max({finishedUpper2, openUpper2, lower.d2}) + allowance2),
                              open.size(), measured) == ProgressAnswer::Stop)
            throw OperationCancelled();
        if (open.empty()) break;

        // Split the pieces with the largest upper bounds: a quarter of them, at least 16384, ranked by
        // (upper bound, position) so that the choice does not depend on anything but the pieces.
        const std::size_t batch = std::min(open.size(), std::max<std::size_t>(16384, open.size() / 4));
        ranked.resize(open.size());
        std::iota(ranked.begin(), ranked.end(), 0u);
        if (batch < open.size()) {
            std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(batch), ranked.end(),
                             [&](std::uint32_t x, std::uint32_t y) {
                                 return open[x].upper2 != open[y].upper2 ? open[x].upper2 > open[y].upper2 : x < y;
                             });
            std::sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(batch));
        }
        children.resize(4 * batch);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, batch, 16), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) Split(b, open[ranked[k]], &children[4 * k]);
        });
        ThrowIfCancelled();
        measured += 6 * batch;

        std::vector<bool> split(open.size(), false);
        for (std::size_t k = 0; k < batch; ++k) split[ranked[k]] = true;
        next.clear();
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!split[i]) next.push_back(open[i]);
        for (const Piece& child : children) {
            lower.Offer(child);
            next.push_back(child);
        }
        open.swap(next);
    }

    // With every triangle in B, every exact distance offered was a corner's 0.
    const double upper2 = anyRounded ? std::max(finishedUpper2, lower.d2) + allowance2 : lower.d2;
    return {std::sqrt(lower.d2), std::sqrt(upper2), lower.witness, measured};
}

}  // namespace MeshQueries::detail
