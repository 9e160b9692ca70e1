#pragma once
// A point between the steps of a record's build where it may be stopped.

#include <functional>

namespace MeshQueries {

// Called by a build between its steps. Throws OperationCancelled when the build is to stop: every
// caller waiting for it has been cancelled (ThreadSafeProperty). A build that stops there has
// published nothing; its record is refilled by the next build. Empty: the build is not stopped.
using BuildCheckpoint = std::function<void()>;

inline void ReachCheckpoint(const BuildCheckpoint& checkpoint) {
    if (checkpoint) checkpoint();
}

}  // namespace MeshQueries
