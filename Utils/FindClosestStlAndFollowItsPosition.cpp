#include <cstdint>
#include <limits>
#include <memory>

#include "Platform/Host/Actions.h"
#include "Platform/Host/BaseObject.h"
#include "Platform/Host/Document.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Host/UndoManager.h"
#include "Utils/PointUtils.h"

namespace Vantor::Utils {

namespace {
// How far, in the host's length unit, a point looks for an object to follow (exclusive).
constexpr double kFollowSearchBound = 3.0;
}  // namespace

bool FindClosestStlAndFollowItsPosition(UIZorbelPointBase& point) {
    if (!point.IsAllowedToChangeFollowPosition()) return false;

    const ObjectFilterVisible visible;
    Vantor::IObjectList& list = Vantor::GetActiveDocument().GetObjectList();

    double bestDistance = std::numeric_limits<double>::infinity();
    Vantor::DataPolymorphism::IHasStlRepresentation* best = nullptr;
    // The count is read before every step: the list may change while distances are measured.
    for (std::uint64_t i = 0; i < list.GetNumberOfObjects(); ++i) {
        BaseObject* object = list.GetObjectAt(i);
        auto* candidate = dynamic_cast<Vantor::DataPolymorphism::IHasStlRepresentation*>(object);
        // The filter is only asked about objects that can give a mesh.
        if (candidate == nullptr || !visible.IsAccepted(object)) continue;
        const std::optional<double> distance = GetDistanceToStl(point, *candidate, kFollowSearchBound);
        // Strictly closer only, so the lower index wins a tie.
        if (distance && *distance < bestDistance) {
            best = candidate;
            bestDistance = *distance;
        }
    }

    // Allocated through the action framework's operator new; until Perform takes it, this function
    // owns it and deletes it (through its virtual destructor) if anything throws.
    std::unique_ptr<Vantor::Actions::ChangePointFollowPositionObject> action(
        new Vantor::Actions::ChangePointFollowPositionObject(point, dynamic_cast<NAF::IObject*>(best)));
    NMF::Undo::ManagerEx& performer = Vantor::GetActiveDocument().GetUndoManager();
    return performer.Perform(static_cast<Vantor::IActionAbstract*>(action.release()), nullptr);
}

}  // namespace Vantor::Utils
