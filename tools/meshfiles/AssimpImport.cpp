#include "tools/meshfiles/AssimpImport.h"

#include <array>
#include <unordered_map>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlBulkLoader.h"
#include "Platform/Stl/CornerHash.h"
#include "Platform/Stl/StlCoordinate.h"
#include "Platform/Stl/WideName.h"
#include "tools/meshfiles/AssimpErrorLog.h"
#include "tools/meshfiles/MeshFileError.h"
#include "tools/meshfiles/OffStructure.h"
#include "tools/meshfiles/OneFileIOSystem.h"
#include "tools/meshfiles/PlyStructure.h"

namespace MeshFiles {

namespace {

const char* Extension(MeshFileFormat format) {
    switch (format) {
        case MeshFileFormat::Ply: return "ply";
        case MeshFileFormat::Obj: return "obj";
        case MeshFileFormat::Off: return "off";
        case MeshFileFormat::Stl: break;
    }
    return "";
}

struct CornerKey {
    std::int32_t x, y, z;
    bool operator==(const CornerKey&) const = default;
};

struct CornerKeyHash {
    std::size_t operator()(const CornerKey& k) const { return StlIo::detail::HashCorner(k.x, k.y, k.z); }
};

}  // namespace

std::unique_ptr<MStlBase> ImportWithAssimp(const unsigned char* data, std::size_t size, MeshFileFormat format,
                                           const std::string& sourceName, std::int32_t ie) {
    const std::string formatName = MeshFileFormatName(format);
    // The PLY and OFF readers hang, crash or mend on malformed files; those never reach them.
    const std::string malformed = format == MeshFileFormat::Ply   ? PlyStructureProblem(data, size)
                                  : format == MeshFileFormat::Off ? OffStructureProblem(data, size)
                                                                  : std::string();
    if (!malformed.empty()) throw MeshFileError(sourceName + ": cannot read as " + formatName + ": " + malformed);
    // The reader is chosen by the name's extension, which is the format's.
    const std::string name = std::string("mesh.") + Extension(format);
    Assimp::Importer importer;
    importer.SetIOHandler(new OneFileIOSystem(name, data, size));  // the importer owns it
    const AssimpErrorLog log;
    // Validation changes nothing; it runs first and refuses a scene that the reader left
    // inconsistent (face indices beyond the vertices, faces without indices), which the
    // triangulation would otherwise read out of bounds.
    const aiScene* scene = importer.ReadFile(
        name, aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    // A reader that logged an error may have mended the file into another mesh. The first error
    // logged also says more than the one a reader stopped at, where they differ.
    std::string reason = log.FirstError();
    if (reason.empty() && scene == nullptr) reason = importer.GetErrorString();
    if (scene == nullptr || !reason.empty()) {
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
        throw MeshFileError(sourceName + ": cannot read as " + formatName + ": " +
                            (reason.empty() ? std::string("the reader gives no reason") : reason));
    }

    auto mesh = std::make_unique<MStlBase>(StlIo::detail::Widen(sourceName));
    MStlBulkLoader loader(*mesh);
    std::unordered_map<CornerKey, MStlVertex*, CornerKeyHash> vertices;
    std::vector<MStlVertex*> meshVertices;  // one assimp mesh's vertices as records, made when first used
    std::size_t triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& part = *scene->mMeshes[m];
        MStlSurface* surface = nullptr;
        meshVertices.assign(part.mNumVertices, nullptr);
        for (unsigned f = 0; f < part.mNumFaces; ++f) {
            const aiFace& face = part.mFaces[f];
            if (face.mNumIndices != 3) continue;  // a point or a line
            std::array<MStlVertex*, 3> corners{};
            for (int k = 0; k < 3; ++k) {
                const unsigned index = face.mIndices[k];
                if (index >= part.mNumVertices) {
                    throw MeshFileError(sourceName + ": a face refers to vertex " + std::to_string(index) + " of " +
                                        std::to_string(part.mNumVertices));
                }
                MStlVertex*& record = meshVertices[index];
                if (record == nullptr) {
                    const aiVector3D& v = part.mVertices[index];
                    CornerKey key{};
                    std::int32_t* out[3] = {&key.x, &key.y, &key.z};
                    const float coordinates[3] = {v.x, v.y, v.z};
                    for (int a = 0; a < 3; ++a) {
                        if (const char* problem = StlIo::detail::ToInteger(coordinates[a], ie, *out[a]))
                            throw MeshFileError(sourceName + ": " + problem);
                    }
                    auto [slot, added] = vertices.try_emplace(key, nullptr);
                    if (added) slot->second = loader.AddVertex(key.x, key.y, key.z);
                    record = slot->second;
                }
                corners[k] = record;
            }
            if (surface == nullptr) surface = mesh->AddSurface(StlIo::detail::Widen(part.mName.C_Str()));
            loader.AddTriangle(surface, corners[0], corners[1], corners[2]);
            ++triangles;
        }
    }
    if (triangles == 0) throw MeshFileError(sourceName + ": the " + formatName + " file has no triangles");
    return mesh;
}

}  // namespace MeshFiles
