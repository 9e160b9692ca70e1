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
                            const std::string& nameB) {
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(a);
    const std::vector<double> distances = MeshQueries::GetVertexDistances(table, b);
    const double ie = MUnit::GetIE();
    const double top = comparison.hausdorff.ab.lower > 0.0 ? comparison.hausdorff.ab.lower : 1.0;

    std::vector<std::array<float, 3>> positions(table.vertices.size());
    std::vector<Render::Rgb> colours(table.vertices.size());
    std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const MStlVertex& v = *table.vertices[i];
        positions[i] = {float(v.x / ie), float(v.y / ie), float(v.z / ie)};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], positions[i][k]), hi[k] = std::max(hi[k], positions[i][k]);
        colours[i] = Render::DistanceColour(distances[i] / top);
    }
    const Render::MeshToDraw mesh{positions, table.triangles, colours};

    constexpr int kPanel = 440, kMargin = 26, kHeader = 78, kBarArea = 190, kFooter = 12;
    const Render::Rgb background{250, 250, 248}, ink{30, 30, 34}, marker{235, 30, 95};
    Render::Image picture(3 * kPanel + kBarArea, kHeader + kPanel + kFooter, background);

    char line[512];
    std::snprintf(line, sizeof line, "DISTANCE OF %s TO %s", nameA.c_str(), nameB.c_str());
    Render::DrawText(picture, 16, 14, line, ink, 2);
    std::snprintf(line, sizeof line, "HAUSDORFF %.4g TO %.4g MM (A TO B %.4g, B TO A %.4g)   MEAN %.3g   P95 %.3g",
                  comparison.hausdorff.lower, comparison.hausdorff.upper, comparison.hausdorff.ab.lower,
                  comparison.hausdorff.ba.lower, comparison.ab.mean, comparison.ab.p95);
    Render::DrawText(picture, 16, 42, line, ink, 2);

    const std::array<float, 3> witness{float(comparison.hausdorff.ab.witness[0]), float(comparison.hausdorff.ab.witness[1]),
                                       float(comparison.hausdorff.ab.witness[2])};
    const std::pair<Render::ViewDirection, const char*> views[] = {
        {Render::ViewDirection::Front, "FRONT"}, {Render::ViewDirection::Right, "RIGHT"}, {Render::ViewDirection::Top, "TOP"}};
    for (int k = 0; k < 3; ++k) {
        Render::ViewPanel panel =
            Render::RenderViewPanel({mesh}, views[k].first, lo, hi, kPanel, kMargin, 3, background, Render::Shading::Gouraud);
        const Render::ScreenPoint w = panel.view.Project(witness);
        // A witness behind the surface in this view is marked with a thinner ring only.
        if (panel.Visible(witness, 0.01f * (hi[0] - lo[0] + hi[1] - lo[1] + hi[2] - lo[2]))) {
            Render::DrawPointMarker(panel.picture, w.x, w.y, 11.0f, marker);
        } else {
            Render::DrawRing(panel.picture, w.x, w.y, 11.0f, 1.5f, marker);
        }
        Render::DrawText(panel.picture, 10, 6, views[k].second, ink, 2);
        picture.Paste(panel.picture, k * kPanel, kHeader);
    }
    Render::DrawColourBar(picture, 3 * kPanel + 30, kHeader + 40, 26, kPanel - 90, top, "DISTANCE (MM)", ink, 2);
    Render::DrawPointMarker(picture, 3 * kPanel + 41, kHeader + kPanel - 22, 9.0f, marker);
    Render::DrawText(picture, 3 * kPanel + 60, kHeader + kPanel - 29, "LARGEST", ink, 2);
    Render::WritePng(path, picture);
}

}  // namespace Zorbel
