#pragma once
/// @file
/// Which of a mesh's cached query records PrepareMeshQueries builds ahead of the first query.

#include <cstdint>

namespace MeshQueries {

/// The records a mesh's queries cache on it, as flags to combine with `|`.
enum class Prepared : std::uint8_t {
    /// Nothing.
    None = 0,
    /// The triangle tree, which every query on the mesh searches.
    Tree = 1,
    /// The triangle numbering, which the closest-point queries and the rays report triangles by
    /// (needs the tree, which it builds first).
    Numbering = 2,
    /// The sign record (topology, orientation, winding-number clusters), which the signed distances,
    /// the inside tests and the classification read (needs the tree, which it builds first).
    SignRecord = 4,
    /// The three records above: what the queries would build at their first calls.
    All = Tree | Numbering | SignRecord,
    /// The tree's wide view (needs the tree, which it builds first): every two levels of the tree
    /// as one node of up to nine boxes side by side, through which the nearest-triangle searches of
    /// every query then run, with the same answers to the last bit, in fewer steps. It costs about
    /// 19 bytes per triangle and up to a fifth of the tree's build time on one thread (up to a half
    /// on many), so it is not in All, and the point operations and small batches never build it:
    /// ask for it by name where many queries will follow. A batch query of at least 2^15 points and
    /// one point per 32 triangles, and a comparison, build it for themselves. Trees of fewer than
    /// 64 triangles get none. It goes with the tree: a change of the mesh or a release drops it,
    /// and the rebuilt tree has none until it is asked for again.
    WideView = 8,
};

/// The records of either operand.
constexpr Prepared operator|(Prepared a, Prepared b) {
    return static_cast<Prepared>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

/// The records of both operands.
constexpr Prepared operator&(Prepared a, Prepared b) {
    return static_cast<Prepared>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}

/// Whether `records` names `record` (every flag of it).
constexpr bool Names(Prepared records, Prepared record) { return (records & record) == record; }

}  // namespace MeshQueries
