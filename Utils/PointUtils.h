#pragma once
// The operations ObjectsZorbel.BL offers its host for landmark points.

#include <optional>
#include <vector>

#include "Utils/Export.h"

class UIZorbelPointBase;
namespace Vantor::DataPolymorphism { class IHasStlRepresentation; }

namespace Vantor::Utils {

// Distance, in the host's length unit, from the point to the nearest triangle of the object's mesh,
// when one lies strictly closer than |maxDistance|; empty otherwise (no mesh, no triangles, nothing
// within the bound). Builds and caches the mesh's triangle tree on first use.
OZBL_EXPORT std::optional<double> GetDistanceToStl(const UIZorbelPointBase& point,
                                                   const Vantor::DataPolymorphism::IHasStlRepresentation& object,
                                                   double maxDistance);

// Links each point to its nearest candidate within the bound (or to nothing), as one undo
// transaction named "Relink Points To Closest Object". False when no link needed to change. A null
// point or object in the lists throws std::invalid_argument before anything is measured or changed.
OZBL_EXPORT bool RelinkToClosestObjects(const std::vector<UIZorbelPointBase*>& points,
                                        const std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*>& objects,
                                        double maxDistance);

// Links the point to the nearest visible mesh object of the active document within 3.0 units (or to
// nothing) by one undoable action. False when the point may not change its link; otherwise what the
// undo manager's Perform answered.
OZBL_EXPORT bool FindClosestStlAndFollowItsPosition(UIZorbelPointBase& point);

}  // namespace Vantor::Utils
