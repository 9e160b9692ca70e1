/*
 * Draws meshes and landmarks as one SVG by rasterising instead of computing exact outlines. The
 * bounds of the vertices and landmarks fix a grid of square cells, each mesh is turned into a mask
 * on that grid, and the mask becomes a fill path and an outline path. One SVG unit is one cell, so
 * paths, dots and legend share the same coordinates. Grid rows count upwards with z while SVG rows
 * count downwards, so heights are flipped when written. The text is completed in memory before the
 * file is opened.
 */
#include "tools/zorbel/OutlinePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Zorbel {

namespace {

struct Frame {
    float minX, minZ;  // lower left corner of the picture, in mesh units
    float cell;
    int width, height;  // in cells
};

// Marks the cells whose centres lie inside the front projection of some triangle.
std::vector<unsigned char> Silhouette(const MeshGen::TriangleSoup& soup, const Frame& frame) {
    // One byte per cell at z * width + x, with row 0 at the lowest z.
    std::vector<unsigned char> inside(static_cast<std::size_t>(frame.width) * frame.height, 0);
    for (const auto& t : soup.triangles) {
        float px[3], pz[3];
        for (int c = 0; c < 3; ++c) {
            // Positions become cell units counted from the lower left corner. Coordinate 1 is
            // dropped, which gives the view from the front.
            px[c] = (soup.vertices[t[c]][0] - frame.minX) / frame.cell;
            pz[c] = (soup.vertices[t[c]][2] - frame.minZ) / frame.cell;
        }
        // Twice the signed area; its sign tells which way round the projected corners run. Zero
        // means the triangle is seen edge-on or has collapsed, so it covers no area and has no
        // usable direction.
        const float area = (px[1] - px[0]) * (pz[2] - pz[0]) - (px[2] - px[0]) * (pz[1] - pz[0]);
        if (area == 0.0f) continue;
        // Only the triangle's bounding box is scanned, clamped to the grid so that the index into
        // `inside` stays in range.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
        const int x1 = std::min(frame.width - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
        const int z0 = std::max(0, static_cast<int>(std::floor(std::min({pz[0], pz[1], pz[2]}))));
        const int z1 = std::min(frame.height - 1, static_cast<int>(std::ceil(std::max({pz[0], pz[1], pz[2]}))));
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                const float cx = x + 0.5f, cz = z + 0.5f;
                bool all = true;
                for (int e = 0; e < 3 && all; ++e) {
                    const int f = (e + 1) % 3;
                    // A centre is inside when it lies on the same side of all three edges as the
                    // area's sign. For corners (0,0), (4,0), (0,4) the area is 16, and the centre
                    // (0.5,0.5) gives 2, 12 and 2, so the cell is marked. Zero counts as inside,
                    // so a centre on an edge shared by two triangles leaves no gap.
                    const float side = (px[f] - px[e]) * (cz - pz[e]) - (pz[f] - pz[e]) * (cx - px[e]);
                    all = area > 0 ? side >= 0 : side <= 0;
                }
                if (all) inside[static_cast<std::size_t>(z) * frame.width + x] = 1;
            }
        }
    }
    return inside;
}

// SVG path data in picture coordinates (y down): the filled cells as row runs, and the boundary
// between filled and empty cells as unit segments.
void SilhouettePaths(const std::vector<unsigned char>& inside, const Frame& frame, std::string& fill,
                     std::string& outline) {
    // Cells beyond the grid count as empty, so a filled cell at the border still gets its outline.
    auto at = [&](int x, int z) {
        return x >= 0 && z >= 0 && x < frame.width && z < frame.height && inside[static_cast<std::size_t>(z) * frame.width + x];
    };
    char buffer[96];
    for (int z = 0; z < frame.height; ++z) {
        const int row = frame.height - 1 - z;  // picture rows grow downwards
        for (int x = 0; x < frame.width;) {
            if (!at(x, z)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < frame.width && at(end, z)) ++end;
            // One closed rectangle per run, which keeps the path shorter than one per cell: cells
            // 2 to 4 in row 7 give "M2 7h3v1h-3z".
            std::snprintf(buffer, sizeof buffer, "M%d %dh%dv1h%dz", x, row, end - x, x - end);
            fill += buffer;
            x = end;
        }
        for (int x = 0; x < frame.width; ++x) {
            if (!at(x, z)) continue;
            // The comma expression fills `buffer` first and then appends it. The neighbour at z +
            // 1 is above in the picture, so its edge lies at y = row, and the one at z - 1 at row
            // + 1.
            if (!at(x, z + 1)) outline += (std::snprintf(buffer, sizeof buffer, "M%d %dh1", x, row), buffer);
            if (!at(x, z - 1)) outline += (std::snprintf(buffer, sizeof buffer, "M%d %dh1", x, row + 1), buffer);
            if (!at(x - 1, z)) outline += (std::snprintf(buffer, sizeof buffer, "M%d %dv1", x, row), buffer);
            if (!at(x + 1, z)) outline += (std::snprintf(buffer, sizeof buffer, "M%d %dv1", x + 1, row), buffer);
        }
    }
}

}  // namespace

void WriteOutlinePicture(const std::filesystem::path& path, const std::vector<PictureMesh>& meshes,
                         const std::vector<PictureLandmark>& landmarks, float cellSize, const std::string& title) {
    // The limits start reversed so that the first position sets both; with nothing to draw they
    // stay reversed, and the picture shrinks to the margins around the origin.
    float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float hi[2] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    auto grow = [&](const std::array<float, 3>& p) {
        lo[0] = std::min(lo[0], p[0]), hi[0] = std::max(hi[0], p[0]);
        lo[1] = std::min(lo[1], p[2]), hi[1] = std::max(hi[1], p[2]);
    };
    for (const PictureMesh& m : meshes)
        for (const auto& v : m.soup->vertices) grow(v);
    for (const PictureLandmark& l : landmarks) grow(l.position);
    if (lo[0] > hi[0]) lo[0] = lo[1] = hi[0] = hi[1] = 0.0f;

    const float margin = 8.0f * cellSize;
    Frame frame{lo[0] - margin, lo[1] - margin, cellSize, 0, 0};
    // Rounded up so the far margin is not cut. An extent of 40 with cells of 0.5 has margins of 4
    // and gives (40 + 8) / 0.5 = 96 cells. `cellSize` must be above zero.
    frame.width = static_cast<int>(std::ceil((hi[0] - lo[0] + 2 * margin) / cellSize));
    frame.height = static_cast<int>(std::ceil((hi[1] - lo[1] + 2 * margin) / cellSize));
    // Text grows with the picture: 1000 rows give size 18, while small pictures stay at 8.
    const float fontSize = std::max(8.0f, 0.018f * static_cast<float>(frame.height));
    const int legendWidth = static_cast<int>(std::ceil(fontSize * 10.0f));

    std::ostringstream svg;
    const int totalWidth = frame.width + legendWidth;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << totalWidth << ' ' << frame.height
        << "\" width=\"" << totalWidth * 2 << "\" height=\"" << frame.height * 2 << "\">\n";
    svg << "<title>" << title << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (const PictureMesh& m : meshes) {
        std::string fill, outline;
        SilhouettePaths(Silhouette(*m.soup, frame), frame, fill, outline);
        svg << "<path fill=\"" << m.colour << "\" fill-opacity=\"0.18\" d=\"" << fill << "\"/>\n";
        svg << "<path fill=\"none\" stroke=\"" << m.colour << "\" stroke-width=\"0.8\" d=\"" << outline << "\"/>\n";
    }
    const float radius = std::max(2.0f, 0.004f * static_cast<float>(frame.height));
    // Dots come after the silhouettes because SVG paints later elements on top.
    for (const PictureLandmark& l : landmarks) {
        const float x = (l.position[0] - frame.minX) / cellSize;
        // Flips a continuous height, hence no - 1 as for whole rows: in a grid of height 10, z =
        // 2.5 cells gives y = 7.5, the middle of picture row 7.
        const float y = static_cast<float>(frame.height) - (l.position[2] - frame.minZ) / cellSize;
        // A negative index gives grey; any other value must be below meshes.size(), as it is used
        // unchecked.
        const std::string colour = l.mesh < 0 ? "#9a9a9a" : meshes[l.mesh].colour;
        svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << radius << "\" fill=\"" << colour
            << "\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
    }
    float y = fontSize * 2;
    const int legendX = frame.width + 4;
    // One pass more than there are meshes, for the grey "follows nothing" entry.
    for (std::size_t i = 0; i <= meshes.size(); ++i) {
        const bool none = i == meshes.size();
        svg << "<circle cx=\"" << legendX + radius << "\" cy=\"" << y - fontSize / 3 << "\" r=\"" << radius << "\" fill=\""
            << (none ? "#9a9a9a" : meshes[i].colour) << "\" stroke=\"black\" stroke-width=\"0.5\"/>";
        svg << "<text x=\"" << legendX + 3 * radius << "\" y=\"" << y << "\" font-family=\"sans-serif\" font-size=\""
            << fontSize << "\">" << (none ? std::string("follows nothing") : meshes[i].name) << "</text>\n";
        y += fontSize * 1.6f;
    }
    svg << "</svg>\n";

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = svg.str();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the test flushes the buffer, so a failure that shows up only then, such as a
    // full disk, is reported too.
    out.close();
    if (!out) throw std::runtime_error(path.string() + ": cannot write the picture");
}

}  // namespace Zorbel
