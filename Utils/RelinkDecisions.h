#pragma once
// The second half of a relink: given each point's nearest candidate, the actions that change the
// links that need changing, handed to the active document's undo manager in one transaction.
// RelinkToClosestObjects measures and then calls this; so may a caller that measured otherwise
// (the zorbel tool measures with the batch form of the closest-point query).

#include <vector>

class UIZorbelPointBase;
namespace Vantor::DataPolymorphism { class IHasStlRepresentation; }

namespace Vantor::Utils {

// One point's decision: its nearest candidate within the bound (null for none) and that distance
// (+infinity while there is none).
struct RelinkEntry {
    UIZorbelPointBase* point;
    Vantor::DataPolymorphism::IHasStlRepresentation* closest;
    double distance;
};

// Drops the entries whose point already follows its closest candidate (or follows nothing and has
// none); false, touching no document, when none is left. Otherwise opens one transaction named
// "Relink Points To Closest Object" on the active document's undo manager, performs one
// ChangePointFollowPositionObject per remaining entry in entry order, commits and returns true.
// Exceptions reach the caller; the transaction's scope still ends. Not exported.
bool PerformRelinkDecisions(std::vector<RelinkEntry>& entries);

}  // namespace Vantor::Utils
