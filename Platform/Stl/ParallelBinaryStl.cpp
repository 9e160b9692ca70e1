#include "Platform/Stl/ParallelBinaryStl.h"

#include <array>
#include <atomic>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlBulkLoader.h"
#include "Platform/Stl/BinaryStlLayout.h"
#include "Platform/Stl/ParallelVertexMerge.h"
#include "Platform/Stl/StlCoordinate.h"
#include "Platform/Stl/StlImport.h"
#include "Platform/Stl/WideName.h"

namespace StlIo::detail {

namespace {

// The corners of facet `facet` in the integer unit, or the problem of its first bad coordinate.
const char* FacetCorners(const unsigned char* data, std::uint64_t facet, std::int32_t ie, std::array<std::int32_t, 3>* out) {
    float c[9];
    std::memcpy(c, data + kBinaryPrefixSize + facet * kBinaryFacetSize + kBinaryCornersOffset, sizeof c);
    for (int a = 0; a < 9; ++a) {
        if (const char* problem = ToInteger(c[a], ie, out[a / 3][a % 3])) return problem;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<MStlBase> ReadBinaryInParallel(const unsigned char* data, const std::string& source, std::int32_t ie,
                                               std::uint32_t count) {
    auto mesh = std::make_unique<MStlBase>(Widen(source));
    MStlSurface* surface = mesh->AddSurface(Widen(BinarySolidName(data)));

    // Corners are converted wherever they are needed, which costs less than holding them all. A
    // coordinate that cannot be converted counts as 0 and marks the file unreadable; the facet
    // reported is then the one that reading the facets in order would report: the first one.
    std::atomic<bool> unreadable{false};
    const auto cornerAt = [data, ie, &unreadable](std::size_t corner) {
        std::array<std::int32_t, 3> q;
        float c[3];
        std::memcpy(c, data + kBinaryPrefixSize + (corner / 3) * kBinaryFacetSize + kBinaryCornersOffset + 12 * (corner % 3),
                    sizeof c);
        for (std::size_t a = 0; a < 3; ++a) {
            if (ToInteger(c[a], ie, q[a]) != nullptr) {
                q[a] = 0;
                unreadable.store(true, std::memory_order_relaxed);
            }
        }
        return q;
    };
    const MergedCorners merged = MergeCorners(3 * std::size_t(count), cornerAt);
    if (unreadable.load()) {
        std::atomic<std::uint64_t> firstBad{count};
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, 4096), [&](const tbb::blocked_range<std::uint32_t>& r) {
            std::array<std::int32_t, 3> corners[3];
            for (std::uint32_t t = r.begin(); t != r.end(); ++t) {
                if (t > firstBad.load(std::memory_order_relaxed)) return;
                if (FacetCorners(data, t, ie, corners) == nullptr) continue;
                std::uint64_t seen = firstBad.load(std::memory_order_relaxed);
                while (t < seen && !firstBad.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {
                }
                return;
            }
        });
        const std::uint64_t bad = firstBad.load();
        std::array<std::int32_t, 3> ignored[3];
        throw StlImportError(BinaryFacetError(source, bad, FacetCorners(data, bad, ie, ignored)));
    }
    MStlBulkLoader loader(*mesh);
    MStlVertex* vertices = loader.AddVertices(merged.vertexCount, [&](std::size_t v) {
        const auto p = cornerAt(merged.firstCornerOfVertex[v]);
        return MStlVertex{p[0], p[1], p[2]};
    });
    loader.AddTriangles(surface, count, [&](std::size_t t, MStlVertex* out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = vertices + merged.vertexOfCorner[3 * t + std::size_t(k)];
    });
    return mesh;
}

}  // namespace StlIo::detail
