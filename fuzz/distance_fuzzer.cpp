// Bytes decoded into a small mesh, query points and bounds. GetDistanceToStl must give exactly the
// answer of a scan over every triangle (the same distance, and no distance exactly when no triangle
// is strictly inside the bound), before and after an edit of the mesh; and the tree built by the
// parallel schedule must be the tree of the serial one. The signed distance must have the same
// magnitude by either sign rule, agree with the inside test, and, on the closed meshes the bytes
// may ask for (a tetrahedron, a box), have the side that an exact ray-parity test gives. The batch
// inside test must answer every query point as the single one does.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/MeshTriangles.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Utils/PointUtils.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/SignedDistance.h"
#include "fuzz/TreeComparison.h"
#include "tests/detail/sign/ExactInsideOracle.h"
#include "tests/support/BruteForceDistance.h"

namespace {

struct Query {
    std::array<float, 3> position;
    double bound;
};

std::int32_t ConsumeCoordinate(FuzzedDataProvider& in, int range) {
    switch (range) {
        case 0: return in.ConsumeIntegralInRange<std::int32_t>(-8, 8);  // ties, collinear corners
        case 1: return in.ConsumeIntegralInRange<std::int32_t>(-2097152, 2097152);  // the exact range
        default: return in.ConsumeIntegral<std::int32_t>();  // the limits of the integer unit
    }
}

float ConsumeCoordinateFloat(FuzzedDataProvider& in, const std::vector<MStlVertex*>& vertices, std::int32_t ie,
                             int axis) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {  // on or next to a corner, where the distance is 0 or tiny
            const MStlVertex* v = vertices[in.ConsumeIntegralInRange<std::size_t>(0, vertices.size() - 1)];
            const std::int32_t c = axis == 0 ? v->x : axis == 1 ? v->y : v->z;
            return static_cast<float>(static_cast<double>(c) / ie) + in.ConsumeIntegralInRange<int>(-2, 2) * 0.25f;
        }
        case 1: return static_cast<float>(in.ConsumeIntegralInRange<int>(-40, 40)) / 4.0f;
        case 2: return in.ConsumeFloatingPointInRange<float>(-1e7f, 1e7f);
        default: {  // any bits at all: NaN, infinities, subnormals
            const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
    }
}

double ConsumeBound(FuzzedDataProvider& in) {
    static constexpr double kBounds[] = {0.0, 0.5, 1.0, 2.5, -2.5, 3.0, 1e3, 1e9,
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()};
    if (in.ConsumeBool()) return kBounds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kBounds) - 1)];
    return in.ConsumeFloatingPoint<double>();
}

[[noreturn]] void Mismatch(const Query& q, std::optional<double> tree, std::optional<double> scan) {
    std::fprintf(stderr, "distance mismatch at (%a, %a, %a) bound %a: tree %s%a, scan %s%a\n", q.position[0],
                 q.position[1], q.position[2], q.bound, tree ? "" : "none ", tree.value_or(0.0), scan ? "" : "none ",
                 scan.value_or(0.0));
    std::abort();
}

// Within this many integer units of the origin the rounding of the triangle distance stays far
// below the one unit by which triangle boxes are widened, so pruning a box can never hide a
// triangle whose computed distance is smaller: the tree's answer must be the scan's to the last bit.
// Farther out (coordinates near the 32-bit limits) the computed distance of a far triangle can
// round below its true value by more than that; the tree then still answers with the computed
// distance of a real triangle, so it can be no nearer than the scan, and it finds nothing only
// where it pruned.
constexpr double kExactRange = 2097152.0;  // 2^21

double LargestVertexCoordinate(const MStlBase& mesh) {
    double largest = 0.0;
    MeshQueries::ForEachMeshTriangle(mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) {
        for (int i = 0; i < 3; ++i) {
            const MStlVertex& v = t->GetVertex(i);
            for (const std::int32_t c : {v.x, v.y, v.z}) largest = std::max(largest, std::fabs(double(c)));
        }
    });
    return largest;
}

bool PointInExactRange(const std::array<float, 3>& position) {
    for (const double units : MeshQueries::ToIntegerUnitPoint(position, MUnit::GetIE())) {
        if (std::isfinite(units) && std::fabs(units) > kExactRange) return false;
    }
    return true;
}

[[noreturn]] void SignMismatch(const Query& q, const char* what, std::optional<double> distance,
                               std::optional<double> signedDistance) {
    std::fprintf(stderr, "sign mismatch at (%a, %a, %a) bound %a: %s; distance %s%a, signed %s%a\n", q.position[0],
                 q.position[1], q.position[2], q.bound, what, distance ? "" : "none ", distance.value_or(0.0),
                 signedDistance ? "" : "none ", signedDistance.value_or(0.0));
    std::abort();
}

// The mesh's triangles as corner lists, for the exact inside test.
std::vector<MeshQueries::detail::TriangleCorners> CornersOf(const MStlBase& mesh) {
    std::vector<MeshQueries::detail::TriangleCorners> corners;
    for (std::size_t s = 0; s < mesh.GetFeature()->GetNumberOfSurfaces(); ++s) {
        for (auto* e = mesh.GetFeature()->GetSurface(s)->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            MeshQueries::detail::TriangleCorners c;
            for (int k = 0; k < 3; ++k) {
                const MStlVertex& v = e->GetData().GetVertex(k);
                c[3 * k] = v.x, c[3 * k + 1] = v.y, c[3 * k + 2] = v.z;
            }
            corners.push_back(c);
        }
    }
    return corners;
}

// The point's integer-unit coordinates as integers over 2^shift, when a shift of at most 12 makes
// them whole.
std::optional<std::pair<ozbl_test::I3, int>> ExactPoint(const std::array<double, 3>& p) {
    for (int shift = 0; shift <= 12; ++shift) {
        ozbl_test::I3 n;
        bool whole = true;
        for (int a = 0; a < 3; ++a) {
            const double scaled = std::ldexp(p[a], shift);
            whole = whole && std::isfinite(scaled) && scaled == std::floor(scaled);
            n[a] = whole ? static_cast<std::int64_t>(scaled) : 0;
        }
        if (whole) return std::pair{n, shift};
    }
    return std::nullopt;
}

// The signed distance and the inside test against the distance `tree` that GetDistanceToStl gave,
// and, on a closed and consistently oriented mesh that `exactSides` says is embedded, against the
// exact inside test wherever the point is not within the distance formula's rounding of the surface.
void CheckSigns(const Vantor::MeshObject& object, const Query& q, std::optional<double> tree, bool meshInExactRange,
                bool exactSides) {
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(object.GetMesh());
    const std::optional<double> automatic = MeshQueries::GetSignedDistance(mesh, q.position, q.bound);
    const std::optional<double> winding =
        MeshQueries::GetSignedDistance(mesh, q.position, q.bound, MeshQueries::SignMethod::Winding);
    for (const std::optional<double>& d : {automatic, winding}) {
        if (d.has_value() != tree.has_value()) SignMismatch(q, "found differently", tree, d);
        if (d && std::fabs(*d) != *tree) SignMismatch(q, "magnitude", tree, d);
    }
    const bool inside = MeshQueries::IsInside(mesh, q.position);
    const auto& topology = MeshQueries::GetSignRecord(mesh).topology;
    // The two agree wherever distances are exact (see kExactRange); near the limits of the integer
    // unit the nearest feature of a needle-thin triangle may be misjudged by far more than a unit.
    // On a closed, oriented mesh that crosses itself, the pseudonormal sign and the ray count that
    // the inside test uses may disagree (inside is not well defined there), so the comparison is
    // made on embedded meshes and on meshes signed by the winding number alone.
    const bool sidesComparable = exactSides || !topology.IsClosedAndOriented();
    if (sidesComparable && meshInExactRange && PointInExactRange(q.position) && automatic && std::signbit(*automatic) &&
        !inside)
        SignMismatch(q, "negative but not inside", tree, automatic);

    bool normalRefused = false;
    try {
        MeshQueries::GetSignedDistance(mesh, q.position, q.bound, MeshQueries::SignMethod::Normal);
    } catch (const MeshQueries::MeshNotClosedError&) {
        normalRefused = true;
    }
    if (normalRefused == topology.IsClosedAndOriented()) SignMismatch(q, "normal rule refused wrongly", tree, automatic);

    const std::int32_t ie = MUnit::GetIE();
    const std::array<double, 3> unit = MeshQueries::ToIntegerUnitPoint(q.position, ie);
    if (!exactSides || !meshInExactRange || !topology.IsClosedAndOriented() || !PointInExactRange(q.position)) return;
    const auto exact = ExactPoint(unit);
    if (!exact) return;
    const ozbl_test::ExactSide side = ozbl_test::ExactInside(CornersOf(*object.GetMesh()), exact->first, exact->second);
    const std::optional<double> unbounded =
        MeshQueries::GetSignedDistance(mesh, q.position, std::numeric_limits<double>::infinity());
    // Within about 1e-6 of the largest coordinate, the point's or the mesh's, the computed distance
    // is mostly rounding (a needle of a triangle reaching far out rounds as much as a far point) and
    // the query may call the point on the surface; beyond it the side must be exact.
    const double scale = std::max({std::fabs(unit[0]), std::fabs(unit[1]), std::fabs(unit[2]),
                                   LargestVertexCoordinate(*object.GetMesh()), 1.0});
    if (!unbounded || (std::fabs(*unbounded) * ie <= 1e-6 * scale && side != ozbl_test::ExactSide::OnSurface)) return;
    const bool negative = std::signbit(*unbounded);
    if (side == ozbl_test::ExactSide::Inside && (!negative || !inside)) SignMismatch(q, "inside called outside", tree, unbounded);
    if (side == ozbl_test::ExactSide::Outside && (negative || inside)) SignMismatch(q, "outside called inside", tree, unbounded);
    // A point exactly on the surface has no side: its distance is the formula's rounding (units, for
    // triangles reaching to the edge of the exact range), which may come out either way, and the
    // inside test counts it in.
    if (side == ozbl_test::ExactSide::OnSurface && !inside) SignMismatch(q, "on the surface", tree, unbounded);
}

void CheckQueries(const Vantor::MeshObject& object, const std::vector<Query>& queries, bool exactSides) {
    const bool meshInExactRange = LargestVertexCoordinate(*object.GetMesh()) <= kExactRange;
    for (const Query& q : queries) {
        const UIZorbelPointBase point(L"fuzz point", q.position);
        const std::optional<double> tree = Vantor::Utils::GetDistanceToStl(point, object, q.bound);
        const std::optional<double> scan = ozbl_test::BruteForceDistanceToStl(*object.GetMesh(), q.position, q.bound);
        if (meshInExactRange && PointInExactRange(q.position)) {
            if (tree.has_value() != scan.has_value()) Mismatch(q, tree, scan);
            if (tree && std::memcmp(&*tree, &*scan, sizeof(double)) != 0) Mismatch(q, tree, scan);
        } else if (tree && (!scan || *tree < *scan)) {
            Mismatch(q, tree, scan);
        }
        CheckSigns(object, q, tree, meshInExactRange, exactSides);
    }
    // The batch walks its points' rays together; it must answer each point as the single test does.
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(object.GetMesh());
    std::vector<std::array<float, 3>> positions;
    for (const Query& q : queries) positions.push_back(q.position);
    const std::unique_ptr<bool[]> inside(new bool[positions.size()]);
    MeshQueries::AreInside(mesh, positions, std::span<bool>(inside.get(), positions.size()));
    for (std::size_t i = 0; i < queries.size(); ++i)
        if (inside[i] != MeshQueries::IsInside(mesh, positions[i])) SignMismatch(queries[i], "batch inside", {}, {});
}

}  // namespace

// Once per process: on a mesh above the serial threshold, the serial and the parallel schedule
// must give the same tree.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto mesh = std::make_unique<MStlBase>(L"threshold mesh");
    std::vector<MStlVertex*> row;
    for (int i = 0; i <= 40; ++i) row.push_back(mesh->AddVertex(i * 1000, (i % 3) * 700, (i * i) % 5000));
    MStlSurface* surface = mesh->AddSurface(L"strip");
    for (int k = 0; k < 26; ++k) {
        MStlVertex* lifted = mesh->AddVertex(k * 1500, 9000 + k * 37, k * 400);
        for (int i = 0; i < 40; ++i) mesh->AddTriangle(surface, row[i], row[i + 1], lifted);
    }
    ozbl_fuzz::CheckSerialAndParallelTreesAgree(*mesh);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static constexpr std::int32_t kUnits[] = {1000, 1, 7, 65536};
    const std::int32_t ie = kUnits[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kUnits) - 1)];
    MUnit::SetIE(ie);

    auto mesh = std::make_unique<MStlBase>(L"fuzz mesh");
    MStlBase& m = *mesh;
    const int range = in.ConsumeIntegralInRange<int>(0, 2);
    std::vector<MStlVertex*> vertices(in.ConsumeIntegralInRange<std::size_t>(1, 12));
    for (MStlVertex*& v : vertices) {
        const std::int32_t x = ConsumeCoordinate(in, range);
        const std::int32_t y = ConsumeCoordinate(in, range);
        const std::int32_t z = ConsumeCoordinate(in, range);
        v = m.AddVertex(x, y, z);
    }
    auto pickVertex = [&] { return vertices[in.ConsumeIntegralInRange<std::size_t>(0, vertices.size() - 1)]; };
    // A closed, embedded mesh on request, so that signs can be held to the exact inside test: a
    // tetrahedron on the first four vertices (wound by the sign of its volume) or a box spanned by
    // the first two. Its edits below may open it or fold it; the exact comparison stops then.
    const int closedShape = in.ConsumeIntegralInRange<int>(0, 2);
    bool exactSides = false;
    std::vector<MStlSurface*> surfaces;
    if (closedShape == 1 && vertices.size() >= 4) {
        MStlVertex *a = vertices[0], *b = vertices[1], *c = vertices[2], *d = vertices[3];
        const ozbl_test::I3 pa{a->x, a->y, a->z}, pb{b->x, b->y, b->z}, pc{c->x, c->y, c->z}, pd{d->x, d->y, d->z};
        const auto volume = ozbl_test::Orient(pa, pb, pc, pd);
        if (volume > 0) std::swap(b, c);  // d below the face a b c
        surfaces.push_back(m.AddSurface(L"tetrahedron"));
        m.AddTriangle(surfaces[0], a, b, c);
        m.AddTriangle(surfaces[0], a, d, b);
        m.AddTriangle(surfaces[0], b, d, c);
        m.AddTriangle(surfaces[0], c, d, a);
        // A flat one is closed and oriented but folded onto itself, which no side rule can sign.
        exactSides = volume != 0;
    } else if (closedShape == 2 && vertices.size() >= 2) {
        const std::int32_t lo[3] = {std::min(vertices[0]->x, vertices[1]->x), std::min(vertices[0]->y, vertices[1]->y),
                                    std::min(vertices[0]->z, vertices[1]->z)};
        const std::int32_t hi[3] = {std::max(vertices[0]->x, vertices[1]->x), std::max(vertices[0]->y, vertices[1]->y),
                                    std::max(vertices[0]->z, vertices[1]->z)};
        MStlVertex* corner[8];
        for (int i = 0; i < 8; ++i) corner[i] = m.AddVertex(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
        surfaces.push_back(m.AddSurface(L"box"));
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            m.AddTriangle(surfaces[0], corner[q[0]], corner[q[1]], corner[q[2]]);
            m.AddTriangle(surfaces[0], corner[q[0]], corner[q[2]], corner[q[3]]);
        }
        exactSides = lo[0] < hi[0] && lo[1] < hi[1] && lo[2] < hi[2];
    } else {
        surfaces.resize(in.ConsumeIntegralInRange<std::size_t>(1, 4));
    }
    for (MStlSurface*& s : surfaces) {
        if (exactSides) break;
        s = m.AddSurface(L"surface");
        if (in.ConsumeBool()) m.SetSurfaceHidden(s, true);  // hidden surfaces still belong to the tree
        const std::size_t triangles = in.ConsumeIntegralInRange<std::size_t>(0, 24);
        for (std::size_t t = 0; t < triangles; ++t) {
            MStlVertex* a = pickVertex();
            MStlVertex* b = pickVertex();
            MStlVertex* c = pickVertex();
            m.AddTriangle(s, a, b, c);
        }
    }
    std::vector<Query> queries(in.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (Query& q : queries) {
        if (in.ConsumeBool()) {
            // A weighted mean of the first vertices, inside or on a closed shape built on them.
            double weights[4], sum = 0.0;
            for (double& w : weights) sum += (w = in.ConsumeIntegralInRange<int>(0, 7));
            if (sum == 0.0) weights[0] = sum = 1.0;
            for (int axis = 0; axis < 3; ++axis) {
                double c = 0.0;
                for (std::size_t k = 0; k < 4; ++k) {
                    const MStlVertex* v = vertices[k % vertices.size()];
                    c += weights[k] * (axis == 0 ? v->x : axis == 1 ? v->y : v->z);
                }
                q.position[axis] = static_cast<float>(c / sum / ie) + in.ConsumeIntegralInRange<int>(-2, 2) * 0.001f;
            }
        } else {
            for (int axis = 0; axis < 3; ++axis) q.position[axis] = ConsumeCoordinateFloat(in, vertices, ie, axis);
        }
        q.bound = ConsumeBound(in);
    }

    ozbl_fuzz::CheckSerialAndParallelTreesAgree(m);
    const Vantor::MeshObject object(L"fuzz object", std::move(mesh));
    CheckQueries(object, queries, exactSides);

    // An edit between rounds of queries, never during one: the next query must rebuild.
    const int edit = in.ConsumeIntegralInRange<int>(0, 4);
    switch (edit) {
        case 0: break;
        case 1: {
            MStlVertex* v = pickVertex();
            const std::int32_t x = ConsumeCoordinate(in, range);
            const std::int32_t y = ConsumeCoordinate(in, range);
            const std::int32_t z = ConsumeCoordinate(in, range);
            m.MoveVertex(v, x, y, z);
            break;
        }
        case 2: {
            MStlVertex* a = pickVertex();
            MStlVertex* b = pickVertex();
            MStlVertex* c = pickVertex();
            m.AddTriangle(surfaces[in.ConsumeIntegralInRange<std::size_t>(0, surfaces.size() - 1)], a, b, c);
            break;
        }
        case 3: {
            MStlSurface* s = surfaces[in.ConsumeIntegralInRange<std::size_t>(0, surfaces.size() - 1)];
            if (s->GetNumberOfTriangles() != 0) {
                m.RemoveTriangle(s, const_cast<MStlBase::TriangleElement*>(s->GetFirstTriangle()));
            }
            break;
        }
        default: m.InvalidateField(ValidityField::Geometry); break;
    }
    // A moved vertex may fold a closed shape through itself, where the sides are not defined.
    CheckQueries(object, queries, exactSides && edit != 1);
    return 0;
}
