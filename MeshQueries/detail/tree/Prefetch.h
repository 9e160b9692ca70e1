#pragma once
// Requests for memory that a walk of the tree will read soon: a cache line, a child block, a
// triangle record and its corners, a run of lines. Each only starts a load (the instruction never
// faults and changes nothing), so that the accesses of several nodes or triangles overlap instead
// of following each other.

#include <cstddef>

#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

inline constexpr std::size_t kCacheLineBytes = 64;

// The cache line that holds `p`.
inline void PrefetchLine(const void* p) { __builtin_prefetch(p); }

// A child block of two or three nodes: up to three nodes' bytes span at most three lines.
template <class Node>
inline void PrefetchChildBlock(const Node* block) {
    const char* const bytes = reinterpret_cast<const char*>(block);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + kCacheLineBytes);
    __builtin_prefetch(bytes + 3 * sizeof(Node) - 1);
}

// The whole of a triangle record, which may straddle two lines.
inline void PrefetchTriangleRecord(const MStlTriangle* record) {
    const char* const bytes = reinterpret_cast<const char*>(record);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(MStlTriangle) - 1);
}

// The three corner records a triangle record points to (read the record first).
inline void PrefetchTriangleCorners(const MStlTriangle& record) {
    for (int i = 0; i < 3; ++i) __builtin_prefetch(record.GetVertexPtr(i));
}

// Every line of the bytes [begin, end), which are not empty.
inline void PrefetchLines(const void* begin, const void* end) {
    const char* const first = static_cast<const char*>(begin);
    const char* const last = static_cast<const char*>(end) - 1;
    for (const char* line = first; line < last; line += kCacheLineBytes) __builtin_prefetch(line);
    __builtin_prefetch(last);
}

}  // namespace MeshQueries::detail
