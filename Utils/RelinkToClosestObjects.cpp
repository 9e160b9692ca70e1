#include <limits>
#include <stdexcept>
#include <vector>

#include <QObject>
#include <QString>

#include "Platform/Host/Actions.h"
#include "Platform/Host/Document.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Host/UndoManager.h"
#include "Utils/PointUtils.h"
#include "Utils/RelinkDecisions.h"

namespace Vantor::Utils {

namespace {

NAF::IObject* AsObject(Vantor::DataPolymorphism::IHasStlRepresentation* candidate) {
    return dynamic_cast<NAF::IObject*>(candidate);
}

}  // namespace

bool RelinkToClosestObjects(const std::vector<UIZorbelPointBase*>& points,
                            const std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*>& objects,
                            double maxDistance) {
    // A null entry would only be dereferenced deep inside the loops; refuse it before anything has
    // been measured or changed.
    for (const UIZorbelPointBase* point : points) {
        if (point == nullptr) throw std::invalid_argument("RelinkToClosestObjects: null point in the list");
    }
    for (const Vantor::DataPolymorphism::IHasStlRepresentation* object : objects) {
        if (object == nullptr) throw std::invalid_argument("RelinkToClosestObjects: null object in the list");
    }

    std::vector<RelinkEntry> entries;
    entries.reserve(points.size());
    for (UIZorbelPointBase* point : points) {
        entries.push_back({point, nullptr, std::numeric_limits<double>::infinity()});
    }

    // Candidates outside, points inside: all queries against one mesh run back to back on its tree.
    // Only a strictly smaller distance replaces the best, so the first listed candidate wins a tie.
    for (Vantor::DataPolymorphism::IHasStlRepresentation* object : objects) {
        for (RelinkEntry& entry : entries) {
            const std::optional<double> distance = GetDistanceToStl(*entry.point, *object, maxDistance);
            if (distance && *distance < entry.distance) {
                entry.closest = object;
                entry.distance = *distance;
            }
        }
    }

    return PerformRelinkDecisions(entries);
}

bool PerformRelinkDecisions(std::vector<RelinkEntry>& entries) {
    // A point that already follows its closest candidate (or follows nothing and has none) needs
    // no action; a point whose link goes away stays in the list and is unlinked.
    std::erase_if(entries, [](const RelinkEntry& entry) {
        return entry.point->GetFollowPositionObject() == AsObject(entry.closest);
    });
    if (entries.empty()) return false;

    NMF::Undo::UndoManager& undo = Vantor::GetActiveDocument().GetUndoManager();
    NMF::Undo::Manager& manager = undo;
    NMF::Undo::ManagerEx& performer = undo;
    const QString name = QObject::tr("Relink Points To Closest Object", nullptr, -1);
    // The scope's end commits the transaction, also when an exception leaves the loop below.
    NMF::Undo::ScopedTransactionBase transaction(manager.BeginRawPtrTransaction(name, nullptr));

    for (const RelinkEntry& entry : entries) {
        // Allocated through the action framework's operator new; if the constructor throws, the
        // matching operator delete releases the storage.
        auto* action = new Vantor::Actions::ChangePointFollowPositionObject(*entry.point, AsObject(entry.closest));
        // Perform owns the action from here on, whether it accepts it or not. A refusal neither
        // stops the relink nor changes its result.
        performer.Perform(static_cast<Vantor::IActionAbstract*>(action), nullptr);
    }
    return true;
}

}  // namespace Vantor::Utils
