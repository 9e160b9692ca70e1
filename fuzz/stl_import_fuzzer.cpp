// Any bytes given to the STL importer give a well-formed mesh or an StlImportError that names the
// source; nothing else may escape, and nothing may read outside the input (AddressSanitizer).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Stl/StlImport.h"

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

void Import(const std::uint8_t* data, std::size_t size, std::int32_t ie) {
    std::unique_ptr<MStlBase> mesh;
    try {
        mesh = StlIo::ImportBuffer(data, size, kSourceName, ie);
    } catch (const StlIo::StlImportError& error) {
        if (std::string_view(error.what()).find(kSourceName) == std::string_view::npos) {
            Fail("import error does not name its source");
        }
        return;
    }
    if (!mesh) Fail("import gave neither a mesh nor an error");
    CheckMesh(*mesh);
}

}  // namespace

// Each input is read at the usual unit and at a large one, where ordinary coordinates already
// reach the limits of the 32-bit integer unit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Import(data, size, 1000);
    Import(data, size, 1 << 20);
    return 0;
}
