#pragma once
// The process-wide reader/writer lock shared by every thread-safe mesh property.

#include <tbb/spin_rw_mutex.h>

namespace MeshQueries {

class ThreadSafePropertyBase {
public:
    static tbb::spin_rw_mutex& GetSharedMutex();
};

}  // namespace MeshQueries
