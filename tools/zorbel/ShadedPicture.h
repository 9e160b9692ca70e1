#pragma once
// A shaded PNG picture of meshes from the front, the right and the top, with landmark points.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/render/Image.h"
#include "tools/zorbel/OutlinePicture.h"

namespace Zorbel {

// Writes the meshes (each in its own colour, Gouraud-shaded, anti-aliased) and the landmarks
// (discs in the colour of the mesh they follow, grey for none; a landmark hidden behind a mesh in a
// view is drawn as a ring) with a legend of the mesh names. Landmark and mesh colours are SVG-style
// "#rrggbb" strings, as for the outline picture. Throws std::runtime_error when the file cannot be
// written, std::invalid_argument for a colour it cannot read.
void WriteShadedPicture(const std::filesystem::path& path, const std::vector<PictureMesh>& meshes,
                        const std::vector<PictureLandmark>& landmarks, const std::string& title);

// "#rrggbb" as a colour.
Render::Rgb ParseHexColour(const std::string& colour);

}  // namespace Zorbel
