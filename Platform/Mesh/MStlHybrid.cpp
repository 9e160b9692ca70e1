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
    {
        std::lock_guard lock(mesh->switchMutex);
        if (mesh->switchesHeld > 0 && mesh->hybridState != state)
            throw std::logic_error("MStlHybridTemporaryStateSwitch: the mesh is held in another state");
        if (mesh->switchesHeld++ == 0) {
            mesh->stateBeforeSwitches = mesh->hybridState;
            mesh->hybridState = state;
        }
    }
    // The stand-in converts instantly; the delegate only hears that the switch is done.
    if (progress) progress->Progress(1.0);
}

MStlHybridTemporaryStateSwitch::~MStlHybridTemporaryStateSwitch() {
    std::lock_guard lock(mesh->switchMutex);
    if (--mesh->switchesHeld == 0) mesh->hybridState = mesh->stateBeforeSwitches;
}
