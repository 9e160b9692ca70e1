#include "MeshQueries/MeshVertexTable.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/MeshReadHold.h"
#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries {

namespace {

MeshVertexTable MakeVertexTable(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    MeshVertexTable table;
    std::vector<const MStlVertex*> corners;
    const detail::MeshReadHold hold(mesh.GetStl());
    ForEachMeshTriangle(*mesh.GetStl(), [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& triangle) {
        table.handles.push_back(triangle);
        for (int c = 0; c < 3; ++c) corners.push_back(triangle->GetVertexPtr(c));
    });

    // Distinct records by sorting (record, first position) pairs: the first pair of each record
    // carries the position where the walk first met it; sorting those positions gives the order.
    std::vector<std::pair<const MStlVertex*, std::uint64_t>> byRecord(corners.size());
    tbb::parallel_for(std::size_t{0}, corners.size(), [&](std::size_t i) { byRecord[i] = {corners[i], i}; });
    detail::ThrowIfCancelled();
    tbb::parallel_sort(byRecord.begin(), byRecord.end());
    detail::ThrowIfCancelled();
    std::vector<std::uint64_t> firstMet;
    for (std::size_t i = 0; i < byRecord.size(); ++i) {
        if (i == 0 || byRecord[i].first != byRecord[i - 1].first) firstMet.push_back(byRecord[i].second);
    }
    if (firstMet.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many vertices");
    tbb::parallel_sort(firstMet.begin(), firstMet.end());
    detail::ThrowIfCancelled();

    // Number the records in that order, then give every corner its record's number.
    std::vector<std::uint32_t> cornerIndex(corners.size());
    table.vertices.resize(firstMet.size());
    tbb::parallel_for(std::size_t{0}, firstMet.size(), [&](std::size_t k) {
        table.vertices[k] = corners[firstMet[k]];
        cornerIndex[firstMet[k]] = static_cast<std::uint32_t>(k);
    });
    detail::ThrowIfCancelled();
    // Each run of equal records takes the number of its first corner, which was set just above.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < byRecord.size(); ++i) {
        if (byRecord[i].first != byRecord[runStart].first) runStart = i;
        cornerIndex[byRecord[i].second] = cornerIndex[byRecord[runStart].second];
    }
    table.triangles.resize(table.handles.size());
    tbb::parallel_for(std::size_t{0}, table.triangles.size(), [&](std::size_t t) {
        table.triangles[t] = {cornerIndex[3 * t], cornerIndex[3 * t + 1], cornerIndex[3 * t + 2]};
    });
    detail::ThrowIfCancelled();
    return table;
}

}  // namespace

MeshVertexTable GetMeshVertexTable(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    if (!mesh) throw std::invalid_argument("no mesh for a vertex table");
    return detail::RunCancellably([&](detail::CallControl&) { return MakeVertexTable(mesh); });
}

}  // namespace MeshQueries
