/*
 * Draws meshes and landmarks in three orthographic views side by side and writes them as one PNG.
 * WriteShadedPicture first finds the box around all meshes and gives each vertex its mesh's
 * colour. One scale shared by the three views then fixes the panel widths and so the picture's
 * size. Each panel is rendered, gets its landmarks and title, and is pasted to the right of the
 * one before; the legend fills the column after the last.
 */
#include "tools/zorbel/ShadedPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "tools/render/BitmapFont.h"
#include "tools/render/Markers.h"
#include "tools/render/PngFile.h"
#include "tools/render/ViewPanel.h"

namespace Zorbel {

Render::Rgb ParseHexColour(const std::string& colour) {
    // The length check comes first so that each of the three substr calls below finds two
    // characters.
    if (colour.size() != 7 || colour[0] != '#') throw std::invalid_argument("not a #rrggbb colour: " + colour);
    auto byte = [&](int at) {
        std::size_t used = 0;
        const int value = std::stoi(colour.substr(at, 2), &used, 16);
        // stoi stops at the first character that is no hex digit: "1g" gives used == 1 and is
        // refused here, while "gg" makes stoi itself throw std::invalid_argument.
        if (used != 2) throw std::invalid_argument("not a #rrggbb colour: " + colour);
        return static_cast<std::uint8_t>(value);
    };
    return {byte(1), byte(3), byte(5)};
}

void WriteShadedPicture(const std::filesystem::path& path, const std::vector<PictureMesh>& meshes,
                        const std::vector<PictureLandmark>& landmarks, const std::string& title) {
    // Starts inverted, so that the first vertex sets both corners.
    std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    std::vector<std::vector<Render::Rgb>> colours;
    for (const PictureMesh& m : meshes) {
        for (const auto& v : m.soup->vertices)
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        colours.emplace_back(m.soup->vertices.size(), ParseHexColour(m.colour));
    }
    std::vector<Render::MeshToDraw> draw;
    for (std::size_t i = 0; i < meshes.size(); ++i) draw.push_back({meshes[i].soup->vertices, meshes[i].soup->triangles, colours[i]});

    constexpr int kHeight = 720, kMargin = 24, kHeader = 46, kLegend = 170;
    const Render::Rgb background{250, 250, 248}, ink{30, 30, 34}, none{150, 150, 150};
    const Render::ViewDirection views[] = {Render::ViewDirection::Front, Render::ViewDirection::Right, Render::ViewDirection::Top};
    const char* names[] = {"FRONT", "RIGHT", "TOP"};
    const float scale = Render::CommonScale({views[0], views[1], views[2]}, lo, hi, kHeight, 520, kMargin);
    int widths[3], total = 0;
    for (int k = 0; k < 3; ++k) {
        const int axis = Render::OrthographicView::RightAxis(views[k]);
        // The box's extent along the view's right axis in pixels plus a margin on both sides, at
        // least 150. At scale 40 an extent of 10 gives 400 + 48 = 448, and an extent of 2 gives 80
        // + 48 = 128, raised to 150.
        total += widths[k] = std::max(150, static_cast<int>((hi[axis] - lo[axis]) * scale) + 2 * kMargin);
    }
    // A long title can widen the picture beyond panels and legend; the 32 leaves 16 pixels on
    // either side of it.
    Render::Image picture(std::max(total + kLegend, Render::TextWidth(title, 2) + 32), kHeader + kHeight, background);
    Render::DrawText(picture, 16, 16, title, ink, 2);

    // Tolerance of the visibility test, 1% of the sum of the box's sides: a box of 100 x 50 x 50
    // gives 2. Without it a landmark lying on a surface could count as hidden by that surface.
    const float slack = 0.01f * (hi[0] - lo[0] + hi[1] - lo[1] + hi[2] - lo[2]);
    int left = 0;
    for (int k = 0; k < 3; ++k) {
        Render::ViewPanel panel = Render::RenderViewPanel(draw, views[k], lo, hi, widths[k], kHeight, kMargin, 3, background,
                                                          Render::Shading::Gouraud, scale);
        for (const PictureLandmark& l : landmarks) {
            // A negative mesh index means the landmark follows no mesh, so it must not be used to
            // index meshes.
            const Render::Rgb c = l.mesh >= 0 ? ParseHexColour(meshes[static_cast<std::size_t>(l.mesh)].colour) : none;
            const Render::ScreenPoint s = panel.view.Project(l.position);
            if (panel.Visible(l.position, slack)) {
                Render::DrawDisc(panel.picture, s.x, s.y, 4.5f, c, 1.5f, ink);
            } else {
                Render::DrawRing(panel.picture, s.x, s.y, 4.0f, 1.5f, c);
            }
        }
        Render::DrawText(panel.picture, 10, 4, names[k], ink, 2);
        picture.Paste(panel.picture, left, kHeader);
        left += widths[k];
    }

    // Legend: one line per mesh, then the landmarks without a mesh.
    int y = kHeader + 30;
    Render::DrawText(picture, total + 10, y, "LANDMARKS", ink, 2);
    y += 26;
    for (const PictureMesh& m : meshes) {
        Render::DrawDisc(picture, float(total + 18), float(y + 7), 5.0f, ParseHexColour(m.colour), 1.5f, ink);
        Render::DrawText(picture, total + 32, y, m.name, ink, 2);
        y += 24;
    }
    Render::DrawDisc(picture, float(total + 18), float(y + 7), 5.0f, none, 1.5f, ink);
    Render::DrawText(picture, total + 32, y, "NONE", ink, 2);
    y += 24;
    // Drawn in ink because the entry stands for hidden landmarks of every colour.
    Render::DrawRing(picture, float(total + 18), float(y + 7), 4.0f, 1.5f, ink);
    Render::DrawText(picture, total + 32, y, "HIDDEN", ink, 2);
    Render::WritePng(path, picture);
}

}  // namespace Zorbel
