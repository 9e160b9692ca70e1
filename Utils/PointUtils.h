#pragma once
/// @file
/// The operations ObjectsZorbel.BL offers its host for landmark points.
///
/// Units: positions, bounds and distances are in the host's length unit; meshes hold integer
/// coordinates in MUnit::GetIE() units per length unit. The precision of a distance is described
/// in README.md, "Precision of the answers".
///
/// Threading: every operation runs on the caller's thread and takes no lock of its own; any number
/// of threads may call them at once, on the same or different meshes. A mesh must not be edited or
/// destroyed while a call on it runs, and the calls that change links must not overlap other use
/// of the same document's undo manager.

#include <optional>
#include <vector>

#include "Utils/Export.h"

class UIZorbelPointBase;
namespace Vantor::DataPolymorphism { class IHasStlRepresentation; }

/// The exported operations on landmark points.
namespace Vantor::Utils {

/// Distance from the point to the nearest triangle of the object's mesh, when one lies strictly
/// closer than |maxDistance|.
///
/// The point's position is taken from UIZorbelPointBase::GetPosition in the frame of the object's
/// mesh, rounded to float as a float product with IE, and measured against the mesh's triangles.
/// The first call on a mesh builds its triangle tree (in parallel, in the mesh's own task arena)
/// and caches it on the mesh until the mesh reports a change. While the call runs the mesh is held
/// in hybrid state 0 (MStlHybrid::TriangleLists).
///
/// @param point       the landmark point measured.
/// @param object      the object whose mesh is measured.
/// @param maxDistance the bound, in the host's length unit; its sign is ignored, a bound of 0
///                    finds nothing and +infinity finds the nearest triangle of any mesh.
/// @return the distance in the host's length unit, strictly less than |maxDistance|; empty when
///         the object has no mesh, the mesh has no triangles, or no triangle lies within the bound
///         (also for a NaN position).
/// @throws std::runtime_error when the tree cannot be built (more than 4294967295 triangles, or a
///         triangle count that disagrees with the surfaces' lists).
/// @throws std::bad_alloc when memory runs out (std::length_error for a size beyond any vector).
/// @throws std::logic_error when another call holds the mesh in a different hybrid state.
///
/// Exceptions of the host's and the mesh library's calls pass through unchanged. After any of them
/// nothing has changed, except that a failed build is tried again by the next call.
/// @note Thread-safe: any number of threads may measure the same mesh at once; those that arrive
///       while its tree is being built wait for that one build and share its result or its error.
OZBL_EXPORT std::optional<double> GetDistanceToStl(const UIZorbelPointBase& point,
                                                   const Vantor::DataPolymorphism::IHasStlRepresentation& object,
                                                   double maxDistance);

/// Links each point to its nearest candidate object within the bound, or to nothing when none is
/// within it, as one undo step named "Relink Points To Closest Object" (translated through
/// QObject::tr).
///
/// Distances are measured as GetDistanceToStl does; of equally near candidates the first in the
/// list wins. Only points whose link changes get an action
/// (Vantor::Actions::ChangePointFollowPositionObject), performed through the active document's
/// undo manager inside one transaction.
///
/// @param points      the points to relink; none may be null.
/// @param objects     the candidates, in order of preference for ties; none may be null. The link
///                    goes to the candidate as a NAF::IObject (one that is not links to nothing).
/// @param maxDistance the bound, in the host's length unit, as for GetDistanceToStl.
/// @return true when at least one link changed; false when no link needed to change.
/// @throws std::invalid_argument for a null point or object, before anything is measured or
///         changed.
/// @throws std::logic_error when a link must change and the host has no active document.
///
/// What GetDistanceToStl and the undo manager throw passes through. Links changed before an
/// exception stay in the transaction, which is still committed, so one undo restores them.
/// @note Call from one thread per document at a time (it changes the document through its undo
///       manager); the measuring inside may run beside other threads' queries.
OZBL_EXPORT bool RelinkToClosestObjects(const std::vector<UIZorbelPointBase*>& points,
                                        const std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*>& objects,
                                        double maxDistance);

/// Links the point to the nearest visible mesh object of the active document within 3.0 length
/// units, or to nothing when none is that near, by one undoable action.
///
/// Objects are visited in the document's list order (ties go to the first); only visible objects
/// that can give a mesh are candidates.
///
/// @param point the point to link.
/// @return false when the point is not allowed to change its link
///         (UIZorbelPointBase::IsAllowedToChangeFollowPosition); otherwise what the undo manager's
///         Perform answered for the action (true when it was performed).
/// @throws std::logic_error when the host has no active document.
///
/// What GetDistanceToStl and the undo manager throw passes through; the link is then unchanged.
/// @note Call from one thread per document at a time, as RelinkToClosestObjects.
OZBL_EXPORT bool FindClosestStlAndFollowItsPosition(UIZorbelPointBase& point);

}  // namespace Vantor::Utils
