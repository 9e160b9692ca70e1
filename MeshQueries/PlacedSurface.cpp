// A compared surface placed in the other mesh's frame, and the box around both meshes.

#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "MeshQueries/ComparisonSteps.h"
#include "MeshQueries/detail/compare/TrianglesOnTarget.h"
#include "MeshQueries/detail/compare/VertexBox.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {
namespace {

// The largest magnitude of a vertex coordinate (integer unit).
double ReachOf(const MeshVertexTable& table) {
    // Starting from 0.0, the neutral value for a maximum of magnitudes, gives an empty table a
    // reach of 0.
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, table.vertices.size()), 0.0,
        [&](const tbb::blocked_range<std::size_t>& r, double reach) {
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                for (const double x : VertexPoint(*table.vertices[i])) reach = std::fmax(reach, std::fabs(x));
            return reach;
        },
        [](double x, double y) { return std::fmax(x, y); });
}

}  // namespace

PlacedSurface PlaceSurface(const MeshVertexTable& table, const FramePlacement& placement, const M3DTriangleTree& target) {
    // The slack of 0 and the empty onTarget set here are what the result keeps when the steps
    // below are skipped. The surface points at the caller's table, so the table must outlive it.
    PlacedSurface surface{&table, std::vector<Point3>(table.vertices.size()), placement, 0.0, {}};
    tbb::parallel_for(std::size_t{0}, surface.points.size(),
                      [&](std::size_t i) { surface.points[i] = placement.Place(VertexPoint(*table.vertices[i])); });
    // A cancelled parallel loop returns normally with some points unfilled, so this throws before
    // they are used; the check after the reach does the same for a partial maximum.
    ThrowIfCancelled();
    if (!placement.IsIdentity()) surface.slack = placement.Slack(ReachOf(table));
    ThrowIfCancelled();
    if (placement.IsExact()) surface.onTarget = TrianglesOnTarget(surface.points, table.triangles, target);
    return surface;
}

double DiagonalOfBoth(const MeshVertexTable& a, const MeshVertexTable& b, const RigidTransform& bToA) {
    VertexBox box;
    box.Add(a.vertices);
    if (bToA.IsIdentity()) {
        box.Add(b.vertices);
        return box.Diagonal();
    }
    // The diagonal of an axis-aligned box depends on the frame, so both meshes are boxed in each
    // frame and the larger diagonal wins. A 10 by 10 square has diagonal 14.1, but turned by 45
    // degrees its box has diagonal 20.
    const std::int32_t ie = MUnit::GetIE();
    const FramePlacement toA(bToA, ie, FramePlacement::Way::BToA), toB(bToA, ie, FramePlacement::Way::AToB);
    VertexBox inB;
    for (const MStlVertex* v : b.vertices) {
        box.Add(toA.Place(VertexPoint(*v)));
        inB.Add(VertexPoint(*v));
    }
    for (const MStlVertex* v : a.vertices) inB.Add(toB.Place(VertexPoint(*v)));
    return std::fmax(box.Diagonal(), inB.Diagonal());
}

}  // namespace MeshQueries::detail
