#include "Platform/Mesh/MStlHybrid.h"

#include <stdexcept>

#include "Platform/Mesh/MStlBase.h"

NoxSDK::Common::IProgressDelegate::~IProgressDelegate() = default;

MStlHybridTemporaryStateSwitch::MStlHybridTemporaryStateSwitch(
    MStlBase* m, MStlHybrid::MState state, std::shared_ptr<NoxSDK::Common::IProgressDelegate> progress)
    : mesh(m) {
    if (mesh == nullptr) throw std::invalid_argument("MStlHybridTemporaryStateSwitch: no mesh");
    if (state != MStlHybrid::TriangleLists && state != MStlHybrid::Idle)
        throw std::invalid_argument("MStlHybridTemporaryStateSwitch: unknown hybrid state");
    std::atomic<std::uint64_t>& switches = mesh->hybridSwitches;
    std::uint64_t word = switches.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t held = word >> MStlBase::kSwitchCountShift;
        if (held != 0 && (word & MStlBase::kSwitchStateMask) != static_cast<std::uint64_t>(state))
            throw std::logic_error("MStlHybridTemporaryStateSwitch: the mesh is held in another state");
        const std::uint64_t next = ((held + 1) << MStlBase::kSwitchCountShift) | static_cast<std::uint64_t>(state);
        if (switches.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    // The stand-in converts instantly; the delegate only hears that the switch is done.
    if (progress) {
        // A delegate that throws must not leave the mesh held: the destructor will not run.
        try {
            progress->Progress(1.0);
        } catch (...) {
            switches.fetch_sub(std::uint64_t{1} << MStlBase::kSwitchCountShift, std::memory_order_acq_rel);
            throw;
        }
    }
}

MStlHybridTemporaryStateSwitch::~MStlHybridTemporaryStateSwitch() {
    // The last switch to go leaves the count at 0, which reads as Idle again.
    mesh->hybridSwitches.fetch_sub(std::uint64_t{1} << MStlBase::kSwitchCountShift, std::memory_order_acq_rel);
}
