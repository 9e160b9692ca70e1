#pragma once
// The cached numbering of a mesh's triangles: which index in mesh order (surface by surface, each
// surface's triangle list in order) the triangle at each position of the triangle tree has.

#include <cstdint>
#include <memory>
#include <vector>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/MeshPropertyLookup.h"
#include "MeshQueries/MeshRecordProperty.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

// Built from the mesh and its current triangle tree, and thrown away with it (same validity field,
// same change notifications). Indices fit 32 bits, since a tree holds at most 2^32 - 1 triangles.
struct M3DTriangleNumbering {
    // meshIndexOfObject[i]: the mesh index of the triangle in element i of the tree's object array.
    std::vector<std::uint32_t> meshIndexOfObject;

    // The mesh index of the triangle that `element`, an element of `tree.objectTree.objects` (as a
    // search leaves it in `best`), holds.
    std::uint64_t IndexOf(const M3DTriangleTree& tree, const NoxMesh::StlBase::Handle::Triangle* element) const {
        return meshIndexOfObject[static_cast<std::size_t>(element - tree.objectTree.objects.data())];
    }

    // Bytes held, by capacity.
    std::size_t Bytes() const { return meshIndexOfObject.capacity() * sizeof(std::uint32_t); }
};

struct TriangleNumberingTraits {
    using Record = M3DTriangleNumbering;
    // Walks the mesh's triangles in mesh order and, after `checkpoint`, matches them with the tree's
    // object array, in parallel in the current arena. Throws std::runtime_error when the two do not
    // hold the same triangles (a mesh whose count disagrees with its lists fails the tree's build
    // first).
    static void Fill(Record& numbering, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                     const BuildCheckpoint& checkpoint);
};

template <class Handle>
using M3DTriangleNumberingProperty = MeshRecordProperty<TriangleNumberingTraits, Handle>;

// The mesh's numbering, matching the tree that GetTriangleTree(mesh) returns now; built, or rebuilt
// after a change, at the first call that needs it (one build per mesh at a time, in the property's
// own arena). Same preconditions, threading and error rules as GetTriangleTree; the reference is
// good until the mesh changes or the record is released (ReleaseCachedQueryData;
// ShareTriangleNumbering holds it against that). `call`, the exported call that asks, may have a build it waits for
// stopped (ThreadSafeProperty); null: it cannot.
const M3DTriangleNumbering& GetTriangleNumbering(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                 detail::CallControl* call = nullptr);

// GetTriangleNumbering, with a share of the record: it stays readable for as long as the share is held,
// even when ReleaseCachedQueryData lets go of it meanwhile. What every exported query holds while it
// reads the record. Same rules otherwise.
std::shared_ptr<const M3DTriangleNumbering> ShareTriangleNumbering(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                                   detail::CallControl* call = nullptr);

}  // namespace MeshQueries
