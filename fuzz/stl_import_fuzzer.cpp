// Any bytes given to the STL importer give a well-formed mesh or an StlImportError that names the
// source; nothing else may escape, and nothing may read outside the input (AddressSanitizer). The
// importer's serial and parallel reading give the same mesh or the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Stl/StlImport.h"
#include "Platform/Stl/StlImportPath.h"

namespace {

constexpr const char* kSourceName = "fuzz-input.stl";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "stl_import fuzzer: %s\n", what);
    std::abort();
}

// The mesh's own figures, its surfaces' counts and its triangle lists must agree, and every
// triangle must have three vertices.
void CheckMesh(const MStlBase& mesh) {
    const MStlFeature* feature = mesh.GetFeature();
    std::uint64_t listed = 0;
    for (std::size_t s = 0; s < feature->GetNumberOfSurfaces(); ++s) {
        const MStlSurface* surface = feature->GetSurface(s);
        std::uint64_t walked = 0;
        for (auto* e = surface->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            for (int i = 0; i < 3; ++i) {
                if (e->GetData().GetVertexPtr(i) == nullptr) Fail("triangle without a vertex");
            }
            ++walked;
        }
        if (walked != surface->GetNumberOfTriangles()) Fail("surface count differs from its list");
        listed += walked;
    }
    if (listed != mesh.GetNumberOfTriangles()) Fail("mesh count differs from its surfaces");
    if (listed != mesh.GetProperties().GetNumTriangles()) Fail("properties count differs from the surfaces");
}

// What a mesh says about itself: its surfaces' names and counts, and per corner of the walk its
// coordinates and the number of its vertex record in order of first use; or the import's message.
struct Outcome {
    std::string error;
    std::vector<std::wstring> surfaceNames;
    std::vector<std::uint64_t> surfaceCounts;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::size_t>> corners;
    std::uint64_t vertices = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome Import(const std::uint8_t* data, std::size_t size, std::int32_t ie, StlIo::detail::ImportPath path) {
    Outcome outcome;
    std::unique_ptr<MStlBase> mesh;
    try {
        mesh = StlIo::detail::ImportBufferBy(path, data, size, kSourceName, ie);
    } catch (const StlIo::StlImportError& error) {
        if (std::string_view(error.what()).find(kSourceName) == std::string_view::npos) {
            Fail("import error does not name its source");
        }
        outcome.error = error.what();
        return outcome;
    }
    if (!mesh) Fail("import gave neither a mesh nor an error");
    CheckMesh(*mesh);
    const MStlFeature* feature = mesh->GetFeature();
    std::unordered_map<const MStlVertex*, std::size_t> firstUse;
    for (std::size_t s = 0; s < feature->GetNumberOfSurfaces(); ++s) {
        const MStlSurface* surface = feature->GetSurface(s);
        outcome.surfaceNames.push_back(surface->GetName());
        outcome.surfaceCounts.push_back(surface->GetNumberOfTriangles());
        for (auto* e = surface->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            for (int i = 0; i < 3; ++i) {
                const MStlVertex* v = e->GetData().GetVertexPtr(i);
                const std::size_t number = firstUse.emplace(v, firstUse.size()).first->second;
                outcome.corners.emplace_back(v->x, v->y, v->z, number);
            }
        }
    }
    outcome.vertices = mesh->GetNumberOfVertices();
    return outcome;
}

void Import(const std::uint8_t* data, std::size_t size, std::int32_t ie) {
    const Outcome serial = Import(data, size, ie, StlIo::detail::ImportPath::Serial);
    const Outcome parallel = Import(data, size, ie, StlIo::detail::ImportPath::Parallel);
    if (!(serial == parallel)) Fail("serial and parallel reading differ");
}

}  // namespace

// Each input is read at the usual unit and at a large one, where ordinary coordinates already
// reach the limits of the 32-bit integer unit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Import(data, size, 1000);
    Import(data, size, 1 << 20);
    return 0;
}
