#pragma once
// An SVG picture of meshes seen from the front (x to the right, z up): each mesh's silhouette,
// filled lightly and outlined, and landmark points as dots in the colour of the mesh they follow.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/meshgen/MeshGenerators.h"

namespace Zorbel {

struct PictureMesh {
    std::string name;
    std::string colour;  // any SVG colour, e.g. "#4e79a7"
    const MeshGen::TriangleSoup* soup;
};

struct PictureLandmark {
    std::array<float, 3> position;
    int mesh;  // index into the picture's meshes, -1 for none
};

// Writes the picture; `cellSize` is the silhouettes' resolution in the meshes' unit. Throws
// std::runtime_error when the file cannot be written.
void WriteOutlinePicture(const std::filesystem::path& path, const std::vector<PictureMesh>& meshes,
                         const std::vector<PictureLandmark>& landmarks, float cellSize, const std::string& title);

}  // namespace Zorbel
