#pragma once
/// @file
/// The process-wide reader/writer lock shared by every thread-safe mesh property.

#include <tbb/spin_rw_mutex.h>

/// Mesh queries and their cached per-mesh properties.
namespace MeshQueries {

/// What every thread-safe mesh property shares.
class ThreadSafePropertyBase {
public:
    /// The one reader/writer spin lock of the process that guards the lookup and creation of mesh
    /// properties in the meshes' dependency slots. Hold it briefly: never across a build or a wait.
    static tbb::spin_rw_mutex& GetSharedMutex();
};

}  // namespace MeshQueries
