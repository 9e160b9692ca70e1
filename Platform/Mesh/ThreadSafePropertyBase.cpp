#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

namespace {
// Every query takes this lock as a reader, so its word is written by every thread. Give it cache
// lines of its own: nothing else (the static's guard variable, say) should be invalidated with it.
struct alignas(128) PaddedMutex {
    tbb::spin_rw_mutex mutex;
};
}  // namespace

tbb::spin_rw_mutex& ThreadSafePropertyBase::GetSharedMutex() {
    static PaddedMutex shared;
    return shared.mutex;
}

}  // namespace MeshQueries
