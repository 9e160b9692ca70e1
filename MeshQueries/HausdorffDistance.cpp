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

double DiagonalOfBoth(const MeshVertexTable& a, const MeshVertexTable& b) {
    VertexBox box;
    box.Add(a.vertices);
    box.Add(b.vertices);
    return box.Diagonal();
}

DirectedHausdorffDistance DirectedHausdorffOfTable(const MeshVertexTable& a, const ComparedMesh& b, double diagonal,
                                                   const HausdorffOptions& options) {
    const double ie = static_cast<double>(MUnit::GetIE());
    const double allowance = kAllowancePerDiagonal * diagonal;
    double tolerance = options.tolerance > 0.0 ? options.tolerance * ie : kDefaultTolerancePerDiagonal * diagonal;
    tolerance = std::max(tolerance, 2.0 * allowance);

    detail::HausdorffBracketSettings settings{tolerance, allowance, {}};
    if (options.progress) {
        settings.progress = [&](double lower, double upper, std::uint64_t open, std::uint64_t measured) {
            return options.progress(HausdorffProgress{lower / ie, upper / ie, open, measured});
        };
    }
    const detail::HausdorffBracket bracket = detail::BracketDirectedHausdorff({a.vertices, a.triangles}, b.Tree(), settings);
    DirectedHausdorffDistance result;
    result.lower = bracket.lower / ie;
    result.upper = bracket.upper / ie;
    for (int i = 0; i < 3; ++i) result.witness[i] = bracket.witness[i] / ie;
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
        return detail::DirectedHausdorffOfTable(tableA, meshB, detail::DiagonalOfBoth(tableA, tableB), options);
    });
}

HausdorffDistance GetHausdorffDistance(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                       const NoxMesh::StlBase::Handle::StlConstHandle& b, const HausdorffOptions& options) {
    return detail::RunCancellably([&](detail::CallControl& call) {
        const detail::ComparedMesh meshA(a, true, &call), meshB(b, true, &call);
        const MeshVertexTable tableA = GetMeshVertexTable(a), tableB = GetMeshVertexTable(b);
        const double diagonal = detail::DiagonalOfBoth(tableA, tableB);
        HausdorffDistance result;
        result.ab = detail::DirectedHausdorffOfTable(tableA, meshB, diagonal, options);
        result.ba = detail::DirectedHausdorffOfTable(tableB, meshA, diagonal, options);
        result.lower = std::max(result.ab.lower, result.ba.lower);
        result.upper = std::max(result.ab.upper, result.ba.upper);
        return result;
    });
}

}  // namespace MeshQueries
