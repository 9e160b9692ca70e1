// A host in miniature: a document with a cube-shaped mesh object and two landmark points, the
// three operations of ObjectsZorbel.BL called on them, one closest-point query, a signed distance
// and an inside test, and the Hausdorff distance between the cube and a larger one.

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/SignMethod.h"
#include "MeshQueries/SignedDistance.h"
#include "Platform/Host/Document.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/PointUtils.h"

namespace {

// A cube from 0 to `size` length units on every axis, twelve triangles on one surface; without its
// face at x = size when `open`.
std::unique_ptr<MStlBase> Cube(double size, bool open = false) {
    auto mesh = std::make_unique<MStlBase>(L"cube");
    const std::int32_t s = static_cast<std::int32_t>(size * MUnit::GetIE());
    MStlVertex* v[8];
    for (int i = 0; i < 8; ++i) v[i] = mesh->AddVertex(i & 1 ? s : 0, i & 2 ? s : 0, i & 4 ? s : 0);
    MStlSurface* surface = mesh->AddSurface(L"faces");
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        if (open && f[0] % 2 == 1 && f[1] % 2 == 1 && f[2] % 2 == 1) continue;
        mesh->AddTriangle(surface, v[f[0]], v[f[1]], v[f[2]]);
    }
    return mesh;
}

const char* NameOf(NAF::IObject* object) { return object == nullptr ? "nothing" : "the cube"; }

}  // namespace

int main() {
    Vantor::Document document;
    Vantor::SetActiveDocument(&document);
    auto* cube = document.Add(std::make_unique<Vantor::MeshObject>(L"cube", Cube(10.0)));
    auto* above = document.Add(std::make_unique<UIZorbelPointBase>(L"above", std::array<float, 3>{5, 5, 12}));
    auto* near = document.Add(std::make_unique<UIZorbelPointBase>(L"near", std::array<float, 3>{-1, 5, 5}));

    const auto distance = Vantor::Utils::GetDistanceToStl(*above, *cube, 5.0);
    if (distance) std::printf("distance from 'above' to the cube: %.6f\n", *distance);
    else std::printf("distance from 'above' to the cube: none within 5\n");

    const bool relinked = Vantor::Utils::RelinkToClosestObjects({above}, {cube}, 5.0);
    std::printf("relinked: %s; 'above' follows %s\n", relinked ? "yes" : "no", NameOf(above->GetFollowPositionObject()));
    document.GetUndoManager().Undo();
    std::printf("after undo, 'above' follows %s\n", NameOf(above->GetFollowPositionObject()));

    const bool followed = Vantor::Utils::FindClosestStlAndFollowItsPosition(*near);
    std::printf("follow closest: %s; 'near' follows %s\n", followed ? "yes" : "no", NameOf(near->GetFollowPositionObject()));

    // Which triangle is nearest, and where on it: a position 2 above the top face, in the mesh's frame.
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(cube->GetMesh());
    const auto closest = MeshQueries::FindClosestPoint(mesh, {2, 3, 12}, 5.0);
    if (closest) {
        std::printf("closest point to (2, 3, 12): triangle %llu at (%.6f, %.6f, %.6f), %s, distance %.6f\n",
                    static_cast<unsigned long long>(closest->triangle), closest->point[0], closest->point[1],
                    closest->point[2], MeshQueries::TriangleFeatureName(closest->feature), closest->distance);
    } else {
        std::printf("closest point to (2, 3, 12): none within 5\n");
    }

    // Negative inside: the centre lies 5 from every face.
    const std::optional<double> signedDistance = MeshQueries::GetSignedDistance(mesh, {5, 5, 5}, 10.0);
    const bool inside = MeshQueries::IsInside(mesh, {5, 5, 5});
    std::printf("signed distance of the centre: %.6f; inside: %s\n", signedDistance ? *signedDistance : 0.0,
                inside ? "yes" : "no");
    // The pseudonormal rule needs a closed mesh; the library's error is caught by its type.
    const auto openCube = Cube(10.0, true);
    bool refused = false;
    try {
        MeshQueries::GetSignedDistance(NoxMesh::StlBase::Handle::StlConstHandle(openCube.get()), {5, 5, 5}, 10.0,
                                       MeshQueries::SignMethod::Normal);
    } catch (const MeshQueries::MeshNotClosedError& error) {
        refused = error.boundaryEdges == 4;
        std::printf("open cube refused: %s\n", error.what());
    }

    // The 10 cube against a 12 cube at the same origin: the larger one's far corner lies sqrt(12)
    // from the smaller, farther than any point of the smaller from the larger.
    const auto larger = Cube(12.0);
    MeshQueries::HausdorffOptions options;
    options.tolerance = 1e-3;
    const MeshQueries::HausdorffDistance hausdorff =
        MeshQueries::GetHausdorffDistance(mesh, NoxMesh::StlBase::Handle::StlConstHandle(larger.get()), options);
    const bool bracketed = hausdorff.lower <= hausdorff.upper && hausdorff.upper - hausdorff.lower <= 1e-3;
    std::printf("Hausdorff distance to the 12 cube: %.6f (bracket %s 0.001 wide)\n", hausdorff.lower,
                bracketed ? "at most" : "MORE than");

    // A progress callback that answers Stop ends the call; that error too is caught by its type.
    options.progress = [](const MeshQueries::HausdorffProgress&) { return MeshQueries::ProgressAnswer::Stop; };
    bool stopped = false;
    try {
        MeshQueries::GetHausdorffDistance(mesh, NoxMesh::StlBase::Handle::StlConstHandle(larger.get()), options);
    } catch (const MeshQueries::OperationCancelled& error) {
        stopped = true;
        std::printf("stopped comparison: %s\n", error.what());
    }

    Vantor::SetActiveDocument(nullptr);
    return distance && relinked && followed && closest && signedDistance && inside && refused && bracketed && stopped
               ? 0
               : 1;
}
