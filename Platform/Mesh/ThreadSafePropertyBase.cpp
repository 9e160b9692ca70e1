#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

tbb::spin_rw_mutex& ThreadSafePropertyBase::GetSharedMutex() {
    static tbb::spin_rw_mutex mutex;
    return mutex;
}

}  // namespace MeshQueries
