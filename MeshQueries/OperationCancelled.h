#pragma once
/// @file
/// The answer of a query or comparison that was cancelled before it finished.

#include <stdexcept>

#include "Utils/Export.h"

namespace MeshQueries {

/// Thrown by a call that runs parallel work (the batch queries, the surface comparisons, the
/// vertex table) when it was cancelled before it finished: the caller's task group was cancelled
/// (tbb::task_group_context::cancel_group_execution on the context the call runs under, or on one
/// of its ancestors) or the call's progress callback answered ProgressAnswer::Stop. Such a call
/// never returns normally with part of its answer; results it writes through spans are then
/// unspecified. The meshes' cached records stay as they were or are complete: the next call answers
/// correctly. Its type information is exported from the shared library, so that the library and a
/// host share one type_info for it.
class OZBL_EXPORT OperationCancelled : public std::runtime_error {
public:
    /// The error with its fixed message. Throws what allocating the message throws.
    OperationCancelled() : std::runtime_error("the operation was cancelled") {}
};

}  // namespace MeshQueries
