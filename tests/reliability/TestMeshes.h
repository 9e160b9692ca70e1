#pragma once
// Small procedural meshes for the reliability tests: a bumpy height field of cols x rows cells (two
// triangles per cell), spread over several surfaces with an empty surface between them, so that a
// build walks from one surface's list to the next.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Mesh/MStlBase.h"

namespace ozbl_test {

struct GridSpec {
    int cols = 10;
    int rows = 10;
    int surfaces = 2;
    std::int32_t spacing = 1000;       // integer units between grid lines (one host unit at IE 1000)
    std::int32_t originX = 0;          // where the grid's first corner lies
    std::uint32_t seed = 1;            // heights are random in [0, spacing)
};

inline std::unique_ptr<MStlBase> MakeGridMesh(const GridSpec& spec, const std::wstring& name = L"grid") {
    auto mesh = std::make_unique<MStlBase>(name);
    std::mt19937 random(spec.seed);
    std::uniform_int_distribution<std::int32_t> height(0, spec.spacing - 1);
    std::vector<MStlVertex*> vertices;
    vertices.reserve(static_cast<std::size_t>(spec.cols + 1) * (spec.rows + 1));
    for (int r = 0; r <= spec.rows; ++r) {
        for (int c = 0; c <= spec.cols; ++c) {
            vertices.push_back(mesh->AddVertex(spec.originX + c * spec.spacing, r * spec.spacing, height(random)));
        }
    }
    std::vector<MStlSurface*> surfaces;
    for (int s = 0; s < spec.surfaces; ++s) {
        surfaces.push_back(mesh->AddSurface(L"part " + std::to_wstring(s)));
        if (s == 0) mesh->AddSurface(L"empty");
    }
    const int cells = spec.cols * spec.rows;
    auto at = [&](int r, int c) { return vertices[static_cast<std::size_t>(r) * (spec.cols + 1) + c]; };
    for (int i = 0; i < cells; ++i) {
        const int r = i / spec.cols;
        const int c = i % spec.cols;
        MStlSurface* surface = surfaces[static_cast<std::size_t>(i) * surfaces.size() / cells];
        mesh->AddTriangle(surface, at(r, c), at(r, c + 1), at(r + 1, c));
        mesh->AddTriangle(surface, at(r, c + 1), at(r + 1, c + 1), at(r + 1, c));
    }
    return mesh;
}

}  // namespace ozbl_test
