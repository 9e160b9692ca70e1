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

struct GridShape {
    int cols = 10;
    int rows = 10;
    int surfaces = 2;
    std::int32_t spacing = 1000;       // integer units between grid lines (one host unit at IE 1000)
    std::int32_t originX = 0;          // where the grid's first corner lies
    std::uint32_t seed = 1;            // heights are random in [0, spacing)
};

inline std::unique_ptr<MStlBase> MakeGridMesh(const GridShape& shape, const std::wstring& name = L"grid") {
    auto mesh = std::make_unique<MStlBase>(name);
    std::mt19937 random(shape.seed);
    std::uniform_int_distribution<std::int32_t> height(0, shape.spacing - 1);
    std::vector<MStlVertex*> vertices;
    vertices.reserve(static_cast<std::size_t>(shape.cols + 1) * (shape.rows + 1));
    for (int r = 0; r <= shape.rows; ++r) {
        for (int c = 0; c <= shape.cols; ++c) {
            vertices.push_back(mesh->AddVertex(shape.originX + c * shape.spacing, r * shape.spacing, height(random)));
        }
    }
    std::vector<MStlSurface*> surfaces;
    for (int s = 0; s < shape.surfaces; ++s) {
        surfaces.push_back(mesh->AddSurface(L"part " + std::to_wstring(s)));
        if (s == 0) mesh->AddSurface(L"empty");
    }
    const int cells = shape.cols * shape.rows;
    auto at = [&](int r, int c) { return vertices[static_cast<std::size_t>(r) * (shape.cols + 1) + c]; };
    for (int i = 0; i < cells; ++i) {
        const int r = i / shape.cols;
        const int c = i % shape.cols;
        MStlSurface* surface = surfaces[static_cast<std::size_t>(i) * surfaces.size() / cells];
        mesh->AddTriangle(surface, at(r, c), at(r, c + 1), at(r + 1, c));
        mesh->AddTriangle(surface, at(r, c + 1), at(r + 1, c + 1), at(r + 1, c));
    }
    return mesh;
}

}  // namespace ozbl_test
