// Bytes decoded into a small mesh, query points and bounds. GetDistanceToStl must give exactly the
// answer of a scan over every triangle (the same distance, and no distance exactly when no triangle
// is strictly inside the bound), before and after an edit of the mesh; and the tree built by the
// parallel schedule must be the tree of the serial one.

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
#include <vector>

#include "MeshQueries/IntegerUnit.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Utils/PointUtils.h"
#include "fuzz/TreeComparison.h"
#include "tests/reliability/BruteForceDistance.h"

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
    for (std::size_t s = 0; s < mesh.GetFeature()->GetNumberOfSurfaces(); ++s) {
        for (auto* e = mesh.GetFeature()->GetSurface(s)->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            for (int i = 0; i < 3; ++i) {
                const MStlVertex& v = e->GetData().GetVertex(i);
                for (const std::int32_t c : {v.x, v.y, v.z}) largest = std::max(largest, std::fabs(double(c)));
            }
        }
    }
    return largest;
}

bool PointInExactRange(const std::array<float, 3>& position) {
    for (const double units : MeshQueries::ToIntegerUnitPoint(position, MUnit::GetIE())) {
        if (std::isfinite(units) && std::fabs(units) > kExactRange) return false;
    }
    return true;
}

void CheckQueries(const Vantor::MeshObject& object, const std::vector<Query>& queries) {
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
    }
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
    std::vector<MStlSurface*> surfaces(in.ConsumeIntegralInRange<std::size_t>(1, 4));
    for (MStlSurface*& s : surfaces) {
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
        for (int axis = 0; axis < 3; ++axis) q.position[axis] = ConsumeCoordinateFloat(in, vertices, ie, axis);
        q.bound = ConsumeBound(in);
    }

    ozbl_fuzz::CheckSerialAndParallelTreesAgree(m);
    const Vantor::MeshObject object(L"fuzz object", std::move(mesh));
    CheckQueries(object, queries);

    // An edit between rounds of queries, never during one: the next query must rebuild.
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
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
    CheckQueries(object, queries);
    return 0;
}
