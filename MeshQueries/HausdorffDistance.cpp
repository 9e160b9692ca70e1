#include "MeshQueries/HausdorffDistance.h"

#include <algorithm>
#include <cmath>

#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/ComparedMesh.h"
#include "MeshQueries/ComparisonSteps.h"
#include "MeshQueries/detail/compare/HausdorffBracket.h"
#include "MeshQueries/detail/compare/VertexBox.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries {
namespace {

// sqrt(256 * 2^-52): the computed squared distance from a point to a triangle, both within a box of
// diagonal L, is off by less than 256 * 2^-52 * L^2 (each of its few terms is bounded by a small
// multiple of L^2 and carries a few roundings).
constexpr double kAllowancePerDiagonal = 2.384185791015625e-07;
constexpr double kDefaultTolerancePerDiagonal = 1e-4;

}  // namespace

namespace detail {

DirectedHausdorffDistance DirectedHausdorffOfTable(const PlacedSurface& a, const ComparedMesh& b, double diagonal,
                                                   const HausdorffOptions& options) {
    const double ie = static_cast<double>(MUnit::GetIE());
    const double allowance = kAllowancePerDiagonal * diagonal;
    // The bracket is found for A placed in B's frame. In A's frame h(A, B) then lies within
    // [shrink * (lower - slack), stretch * (upper + slack)] (FramePlacement); the bracket's own
    // gap is narrowed by what that widening adds, `widening`, so that the gap asked for holds in
    // A's frame. Without a motion, or with an exact one, nothing widens.
    const double stretch = a.placement.Stretch(), shrink = a.placement.Shrink(), slack = a.slack;
    const double widening = (stretch - shrink) * diagonal + (stretch + shrink) * slack;
    double tolerance = options.tolerance > 0.0 ? options.tolerance * ie : kDefaultTolerancePerDiagonal * diagonal;
    tolerance = std::max(tolerance, 2.0 * allowance * stretch + widening);

    detail::HausdorffBracketSettings settings{(tolerance - widening) / stretch, allowance, {}};
    if (options.progress) {
        settings.progress = [&](double lower, double upper, std::uint64_t open, std::uint64_t measured) {
            return options.progress(HausdorffProgress{std::max(0.0, shrink * (lower - slack)) / ie,
                                                      stretch * (upper + slack) / ie, open, measured});
        };
    }
    const detail::HausdorffBracket bracket = detail::BracketDirectedHausdorff(a.View(), b.Tree(), settings);
    DirectedHausdorffDistance result;
    result.lower = std::max(0.0, shrink * (bracket.lower - slack)) / ie;
    result.upper = stretch * (bracket.upper + slack) / ie;
    const Point3 witness = a.placement.InFrameOfA(bracket.witness);
    for (int i = 0; i < 3; ++i) result.witness[i] = witness[i] / ie;
    result.tolerance = tolerance / ie;
    result.measuredPoints = bracket.measuredPoints;
    return result;
}

}  // namespace detail

DirectedHausdorffDistance GetDirectedHausdorffDistance(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       const HausdorffOptions& options) {
    return detail::RunCancellably([&](detail::CallControl& call) {
        const detail::ComparedMesh meshA(a, false), meshB(b, true, &call);
        const MeshVertexTable tableA = GetMeshVertexTable(a), tableB = GetMeshVertexTable(b);
        const detail::FramePlacement toB(options.bToA, MUnit::GetIE(), detail::FramePlacement::Way::AToB);
        return detail::DirectedHausdorffOfTable(detail::PlaceSurface(tableA, toB, meshB.Tree()), meshB,
                                                detail::DiagonalOfBoth(tableA, tableB, options.bToA), options);
    });
}

HausdorffDistance GetHausdorffDistance(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                       const NoxMesh::StlBase::Handle::StlConstHandle& b, const HausdorffOptions& options) {
    return detail::RunCancellably([&](detail::CallControl& call) {
        const detail::ComparedMesh meshA(a, true, &call), meshB(b, true, &call);
        const MeshVertexTable tableA = GetMeshVertexTable(a), tableB = GetMeshVertexTable(b);
        const double diagonal = detail::DiagonalOfBoth(tableA, tableB, options.bToA);
        const std::int32_t ie = MUnit::GetIE();
        using Way = detail::FramePlacement::Way;
        HausdorffDistance result;
        result.ab = detail::DirectedHausdorffOfTable(
            detail::PlaceSurface(tableA, detail::FramePlacement(options.bToA, ie, Way::AToB), meshB.Tree()), meshB, diagonal,
            options);
        result.ba = detail::DirectedHausdorffOfTable(
            detail::PlaceSurface(tableB, detail::FramePlacement(options.bToA, ie, Way::BToA), meshA.Tree()), meshA, diagonal,
            options);
        result.lower = std::max(result.ab.lower, result.ba.lower);
        result.upper = std::max(result.ab.upper, result.ba.upper);
        return result;
    });
}

}  // namespace MeshQueries
