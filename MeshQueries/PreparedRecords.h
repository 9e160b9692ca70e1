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
    /// Every record above.
    All = Tree | Numbering | SignRecord,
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
