#include "python/src/UnitScope.h"

#include <condition_variable>
#include <mutex>

#include "Platform/Mesh/MUnit.h"

namespace ZorbelPython {

namespace {

struct UnitUse {
    std::mutex mutex;
    std::condition_variable released;
    std::int32_t ie = 0;  // the unit the running calls use; 0 before the first
    int calls = 0;        // how many calls hold it
};

UnitUse& Use() {
    static UnitUse use;
    return use;
}

}  // namespace

UnitScope::UnitScope(std::int32_t ie) {
    UnitUse& use = Use();
    std::unique_lock lock(use.mutex);
    use.released.wait(lock, [&] { return use.calls == 0 || use.ie == ie; });
    if (use.ie != ie) {
        MUnit::SetIE(ie);
        use.ie = ie;
    }
    ++use.calls;
}

UnitScope::~UnitScope() {
    UnitUse& use = Use();
    std::lock_guard lock(use.mutex);
    if (--use.calls == 0) use.released.notify_all();
}

}  // namespace ZorbelPython
