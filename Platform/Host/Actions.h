#pragma once
/// @file
/// Undoable actions of the host. An action is allocated through NMF::IAction's own operator new and,
/// once handed to the undo manager, belongs to it.
///
/// Threading: actions are made, performed, undone and redone on the thread that owns the document.

#include <cstddef>
#include <cstdint>

class UIZorbelPointBase;
namespace NAF { class IObject; }

/// The host's action framework.
namespace NMF {

/// Base of every undoable action.
class IAction {
public:
    /// Allocates an action's storage (counted for diagnostics). Throws std::bad_alloc.
    static void* operator new(std::size_t size);
    /// Releases storage from operator new.
    static void operator delete(void* p) noexcept;

    virtual ~IAction();
    /// Called when the manager drops an action that will never be undone or redone again.
    virtual void _Discard();
    /// Reverts what the action did.
    virtual void _Undo() = 0;
    /// Does again what _Undo reverted.
    virtual void _Redo() = 0;

    /// Number of actions allocated through operator new so far, for tests and diagnostics.
    static std::uint64_t GetAllocationCount();
    /// Number of actions allocated and not yet released.
    static std::uint64_t GetLiveCount();
};

}  // namespace NMF

/// The host application's document model.
namespace Vantor {

/// An action the undo manager can perform.
class IActionAbstract : public NMF::IAction {
public:
    /// Carries the action out. False means the action refused; the manager then deletes it.
    virtual bool _Perform() = 0;
};

/// The host's actions.
namespace Actions {

/// Sets the object a point follows (null: none). Refuses when the point does not allow changes to
/// its link. Undo restores the previous link, redo sets the new one again.
class ChangePointFollowPositionObject : public IActionAbstract {
public:
    /// An action linking `point` to `target` (null: to nothing); nothing changes until performed.
    /// The point must outlive the action.
    ChangePointFollowPositionObject(UIZorbelPointBase& point, NAF::IObject* target);
    ~ChangePointFollowPositionObject() override;

    /// Remembers the current link and sets the new one; false (and no change) when the point does
    /// not allow its link to change.
    bool _Perform() override;
    /// Restores the link from before _Perform.
    void _Undo() override;
    /// Sets the new link again.
    void _Redo() override;

    /// The point whose link changes.
    UIZorbelPointBase& GetPoint() const { return point; }
    /// The object the point follows once the action is performed (null: none).
    NAF::IObject* GetTarget() const { return target; }
    /// The object the point followed before the action was performed (null: none).
    NAF::IObject* GetPrevious() const { return previous; }

private:
    UIZorbelPointBase& point;
    NAF::IObject* target;
    NAF::IObject* previous = nullptr;
};

}  // namespace Actions
}  // namespace Vantor
