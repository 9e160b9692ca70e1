#pragma once
// The rows of the batch commands (distance, closest, signed, inside): every point against every
// mesh, measured and written a block of points at a time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Host/MeshObject.h"
#include "Platform/Mesh/StlHandle.h"
#include "tools/zorbel/CsvOutput.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/PointsAndMeshes.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

// Points are measured this many at a time, so that the answers held at once stay small next to the
// points themselves, however long the points file.
inline constexpr std::size_t kPointsPerBlock = std::size_t{1} << 20;

// Calls `block(first, count)` for the blocks of at most kPointsPerBlock points that cover
// [0, points), in order. Without points it is called once, with an empty block, so that a query
// that checks its mesh before it looks at the points (signs by normals need a closed mesh) still
// checks it.
void ForEachPointBlock(std::size_t points, const std::function<void(std::size_t first, std::size_t count)>& block);

using StlConstHandle = NoxMesh::StlBase::Handle::StlConstHandle;

// The mesh of a mesh object, as the queries take it.
StlConstHandle MeshOf(const Vantor::MeshObject& object);

// Runs `measure` on mesh `index` (read from `path`); a MeshNotClosedError leaves as a FileError
// that names the mesh, so that the tool exits 1 with it.
void WithMeshNamedInErrors(const std::string& path, std::size_t index, const std::function<void()>& measure);

// What one batch command asks of each point and mesh, and how it prints the answer.
template <class Answer>
struct PointMeshQuery {
    const char* header;  // the CSV header, without its line end
    // Answers the points of `block` against `mesh` in the current task arena, answers[i] for block[i].
    std::function<void(const StlConstHandle& mesh, std::span<const std::array<float, 3>> block, std::span<Answer> answers)>
        measure;
    // Formats the fields after "point,mesh," of one answer's row (called from several threads at once).
    std::function<void(const Answer& answer, CsvRows& row)> format;
};

// Measures every point of `input` against every mesh on at most `threads` threads (all cores when
// not given) and writes CSV to standard output: the header, then one row per pair, "point,mesh,"
// and the answer's fields, points in order outside and meshes in order inside, both numbered from
// 0. The meshes sit at the identity transform, as every mesh zorbel loads, so a point's position in
// a mesh's frame is its position.
//
// The header goes out with the first block's rows, once every mesh has answered that block: a mesh
// that cannot be measured leaves standard output empty. Between two blocks the output holds whole
// rows only, written or waiting in the buffer; a stop there, leaving this function's scope, writes
// the rows of the blocks done and nothing else. Ctrl-C stops it so (StopOnInterrupt): in a query,
// which then throws MeshQueries::OperationCancelled, or before the next block.
template <class Answer>
void WritePointMeshRows(const PointsAndMeshes& input, std::optional<int> threads, const PointMeshQuery<Answer>& query) {
    const std::vector<Vantor::MeshObject*>& meshes = input.scene->Meshes();
    const std::size_t meshCount = meshes.size();
    const std::span<const std::array<float, 3>> positions(input.positions);
    std::vector<std::unique_ptr<Answer[]>> answers(meshCount);
    for (auto& held : answers) held = std::make_unique<Answer[]>(std::min(kPointsPerBlock, positions.size()));

    CsvOutput out(stdout);
    RunOnThreads(threads, [&] {
        ForEachPointBlock(positions.size(), [&](std::size_t first, std::size_t count) {
            StopIfInterrupted();
            for (std::size_t m = 0; m < meshCount; ++m) {
                WithMeshNamedInErrors(input.meshPaths[m], m, [&] {
                    query.measure(MeshOf(*meshes[m]), positions.subspan(first, count),
                                  std::span<Answer>(answers[m].get(), count));
                });
            }
            if (first == 0) out.Row(query.header);
            out.Rows(count * meshCount, [&](std::size_t k, CsvRows& row) {
                const std::size_t p = k / meshCount, m = k % meshCount;
                row.Index(first + p);
                row.Comma();
                row.Index(m);
                row.Comma();
                query.format(answers[m][p], row);
                row.EndRow();
            });
        });
    });
    out.Flush();
}

}  // namespace Zorbel
