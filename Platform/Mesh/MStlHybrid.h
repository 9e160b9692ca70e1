#pragma once
/// @file
/// Hybrid state of a mesh and the scoped switch that holds a mesh in one state.
///
/// The stand-in knows two states: 0, in which the triangle lists are the authoritative
/// representation (what readers of triangles need), and 1, the idle state of a mesh nobody reads.
/// Switches may be held by several threads at once as long as they ask for the same state.

#include <memory>

class MStlBase;

/// Common interfaces of the mesh SDK.
namespace NoxSDK::Common {
/// Receives the progress of a long operation.
class IProgressDelegate {
public:
    virtual ~IProgressDelegate();
    /// The fraction done, from 0 to 1, on the working thread. May throw to abandon the operation.
    virtual void Progress(double fraction) = 0;
};
}  // namespace NoxSDK::Common

/// Hybrid states of a mesh.
namespace MStlHybrid {
/// A mesh's representation state.
enum MState : int {
    TriangleLists = 0,  ///< the triangle lists are authoritative: what readers of triangles need
    Idle = 1,           ///< nobody holds the mesh in a state
};
}

/// Holds a mesh in one hybrid state for its lifetime. Thread-safe: any number of switches on the
/// same mesh, from any threads, as long as they ask for the same state.
class MStlHybridTemporaryStateSwitch {
public:
    /// Puts `mesh` in `state` until destroyed, then restores the state before the first switch still
    /// held. A progress delegate, if given, hears Progress(1.0) (and may throw; the mesh is then
    /// not held). Throws std::logic_error when another switch holds the mesh in a different state,
    /// std::invalid_argument for a null mesh or an unknown state.
    MStlHybridTemporaryStateSwitch(MStlBase* mesh, MStlHybrid::MState state,
                                   std::shared_ptr<NoxSDK::Common::IProgressDelegate> progress);
    /// Releases the mesh.
    ~MStlHybridTemporaryStateSwitch();
    MStlHybridTemporaryStateSwitch(const MStlHybridTemporaryStateSwitch&) = delete;
    MStlHybridTemporaryStateSwitch& operator=(const MStlHybridTemporaryStateSwitch&) = delete;

private:
    MStlBase* mesh;
};
