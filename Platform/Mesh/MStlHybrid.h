#pragma once
// Hybrid state of a mesh and the scoped switch that holds a mesh in one state.
//
// The stand-in knows two states: 0, in which the triangle lists are the authoritative
// representation (what readers of triangles need), and 1, the idle state of a mesh nobody reads.
// Switches may be held by several threads at once as long as they ask for the same state.

#include <memory>

class MStlBase;

namespace NoxSDK::Common {
class IProgressDelegate {
public:
    virtual ~IProgressDelegate();
    virtual void Progress(double fraction) = 0;
};
}  // namespace NoxSDK::Common

namespace MStlHybrid {
enum MState : int { TriangleLists = 0, Idle = 1 };
}

class MStlHybridTemporaryStateSwitch {
public:
    // Puts `mesh` in `state` until destroyed, then restores the state before the first switch still
    // held. Throws std::logic_error when another switch holds the mesh in a different state.
    MStlHybridTemporaryStateSwitch(MStlBase* mesh, MStlHybrid::MState state,
                                   std::shared_ptr<NoxSDK::Common::IProgressDelegate> progress);
    ~MStlHybridTemporaryStateSwitch();
    MStlHybridTemporaryStateSwitch(const MStlHybridTemporaryStateSwitch&) = delete;
    MStlHybridTemporaryStateSwitch& operator=(const MStlHybridTemporaryStateSwitch&) = delete;

private:
    MStlBase* mesh;
};
