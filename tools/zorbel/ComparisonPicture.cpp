/*
 * Draws mesh A in three views, coloured by each vertex's distance to B, beside a colour bar and
 * beneath two lines of text. Vertex distances are computed here, while the text, the top of the
 * colour scale and the marked witness come from the finished comparison. Each view is rendered
 * into a panel of its own, marked and labelled there, then pasted into the picture from left to
 * right. Positions, box and witness are in length units, and all views share one scale.
 */
#include "tools/zorbel/ComparisonPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/VertexDistances.h"
#include "Platform/Mesh/MUnit.h"
#include "tools/render/BitmapFont.h"
#include "tools/render/ColourMap.h"
#include "tools/render/Markers.h"
#include "tools/render/PngFile.h"
#include "tools/render/ViewPanel.h"

namespace Zorbel {

void WriteComparisonPicture(const std::filesystem::path& path, const NoxMesh::StlBase::Handle::StlConstHandle& a,
                            const NoxMesh::StlBase::Handle::StlConstHandle& b,
                            const MeshQueries::SurfaceComparison& comparison, const std::string& nameA,
                            const std::string& nameB, const MeshQueries::RigidTransform& bToA) {
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(a);
    const std::vector<double> distances = MeshQueries::GetVertexDistances(table, b, bToA);
    const double ie = MUnit::GetIE();
    // The colour scale ends at the A-to-B lower bound, the distance of the witness: with a bound
    // of 2.5, a vertex at 1.25 gets the colour for 0.5. When the bound is 0, as for a mesh
    // compared with itself, 1.0 avoids dividing zero by zero.
    const double top = comparison.hausdorff.ab.lower > 0.0 ? comparison.hausdorff.ab.lower : 1.0;

    std::vector<std::array<float, 3>> positions(table.vertices.size());
    std::vector<Render::Rgb> colours(table.vertices.size());
    // Starting from an inverted infinite box lets the first vertex set both corners without a
    // special case.
    std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const MStlVertex& v = *table.vertices[i];
        // Vertices are stored in integer units; dividing by the units per length unit turns 2500
        // at 1000 units into 2.5.
        positions[i] = {float(v.x / ie), float(v.y / ie), float(v.z / ie)};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], positions[i][k]), hi[k] = std::max(hi[k], positions[i][k]);
        colours[i] = Render::DistanceColour(distances[i] / top);
    }
    const Render::MeshToDraw mesh{positions, table.triangles, colours};

    constexpr int kPanel = 440, kMargin = 26, kHeader = 78, kBarArea = 190, kFooter = 12;
    const Render::Rgb background{250, 250, 248}, ink{30, 30, 34}, marker{235, 30, 95};
    const std::pair<Render::ViewDirection, const char*> views[] = {
        {Render::ViewDirection::Front, "FRONT"}, {Render::ViewDirection::Right, "RIGHT"}, {Render::ViewDirection::Top, "TOP"}};
    // One scale for the three views, each panel as wide as its view needs.
    const float scale = Render::CommonScale({views[0].first, views[1].first, views[2].first}, lo, hi, kPanel, 640, kMargin);
    int widths[3], total = 0;
    for (int k = 0; k < 3; ++k) {
        const int axis = Render::OrthographicView::RightAxis(views[k].first);
        // The margin is added on both sides, and 150 pixels is the least width. At scale 8 an
        // extent of 30 gives 240 + 52 = 292, while an extent of 5 gives 92 and is raised to 150.
        total += widths[k] = std::max(150, static_cast<int>((hi[axis] - lo[axis]) * scale) + 2 * kMargin);
    }
    char title[512], figures[512];
    // snprintf cuts the title to fit the buffer, so very long file names are shortened rather than
    // written past its end.
    std::snprintf(title, sizeof title, "DISTANCE OF %s TO %s", nameA.c_str(), nameB.c_str());
    std::snprintf(figures, sizeof figures, "HAUSDORFF %.4g TO %.4g MM (A TO B %.4g, B TO A %.4g)   MEAN %.3g   P95 %.3g",
                  comparison.hausdorff.lower, comparison.hausdorff.upper, comparison.hausdorff.ab.lower,
                  comparison.hausdorff.ba.lower, comparison.ab.mean, comparison.ab.p95);
    const int textWidth = std::max(Render::TextWidth(title, 2), Render::TextWidth(figures, 2)) + 32;
    // Long names can need more room than the panels and the bar, in which case the text decides
    // the width.
    Render::Image picture(std::max(total + kBarArea, textWidth), kHeader + kPanel + kFooter, background);
    Render::DrawText(picture, 16, 14, title, ink, 2);
    Render::DrawText(picture, 16, 42, figures, ink, 2);


    const std::array<float, 3> witness{float(comparison.hausdorff.ab.witness[0]), float(comparison.hausdorff.ab.witness[1]),
                                       float(comparison.hausdorff.ab.witness[2])};
    int left = 0;
    for (int k = 0; k < 3; ++k) {
        Render::ViewPanel panel = Render::RenderViewPanel({mesh}, views[k].first, lo, hi, widths[k], kPanel, kMargin, 3,
                                                          background, Render::Shading::Gouraud, scale);
        // The projection gives coordinates within this panel, so the marker has to be drawn before
        // the panel is pasted. The witness lies on the drawn surface itself, so the visibility
        // test gets some depth slack: 1% of the summed box edges, or 0.6 for a box of 10 by 20 by
        // 30.
        const Render::ScreenPoint w = panel.view.Project(witness);
        // A witness behind the surface in this view is marked with a thin ring only.
        if (panel.Visible(witness, 0.01f * (hi[0] - lo[0] + hi[1] - lo[1] + hi[2] - lo[2]))) {
            Render::DrawPointMarker(panel.picture, w.x, w.y, 14.0f, marker);
        } else {
            Render::DrawRing(panel.picture, w.x, w.y, 14.0f, 1.5f, marker);
        }
        Render::DrawText(panel.picture, 10, 6, views[k].second, ink, 2);
        picture.Paste(panel.picture, left, kHeader);
        left += widths[k];
    }
    // Measured from the right edge, so in a picture widened by its text the bar stays at the right
    // and the gap falls between it and the panels.
    const int barX = picture.Width() - kBarArea + 30;
    // Passing the same `top` that scaled the vertex colours is what makes the bar's numbers match
    // the drawing.
    Render::DrawColourBar(picture, barX, kHeader + 40, 26, kPanel - 90, top, "DISTANCE (MM)", ink, 2);
    Render::DrawPointMarker(picture, barX + 11, kHeader + kPanel - 22, 9.0f, marker);
    Render::DrawText(picture, barX + 36, kHeader + kPanel - 29, "LARGEST", ink, 2);
    Render::WritePng(path, picture);
}

}  // namespace Zorbel
