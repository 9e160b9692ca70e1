#pragma once
// Undoable actions of the host. An action is allocated through NMF::IAction's own operator new and,
// once handed to the undo manager, belongs to it.

#include <cstddef>
#include <cstdint>

class UIZorbelPointBase;
namespace NAF { class IObject; }

namespace NMF {

class IAction {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    virtual ~IAction();
    // Called when the manager drops an action that will never be undone or redone again.
    virtual void _Discard();
    virtual void _Undo() = 0;
    virtual void _Redo() = 0;

    // Allocation statistics of the action storage, for tests and diagnostics.
    static std::uint64_t GetAllocationCount();
    static std::uint64_t GetLiveCount();
};

}  // namespace NMF

namespace Vantor {

class IActionAbstract : public NMF::IAction {
public:
    // Carries the action out. False means the action refused; the manager then deletes it.
    virtual bool _Perform() = 0;
};

namespace Actions {

// Sets the object a point follows (null: none). Refuses when the point does not allow changes to
// its link. Undo restores the previous link, redo sets the new one again.
class ChangePointFollowPositionObject : public IActionAbstract {
public:
    ChangePointFollowPositionObject(UIZorbelPointBase& point, NAF::IObject* target);
    ~ChangePointFollowPositionObject() override;

    bool _Perform() override;
    void _Undo() override;
    void _Redo() override;

    UIZorbelPointBase& GetPoint() const { return point; }
    NAF::IObject* GetTarget() const { return target; }
    NAF::IObject* GetPrevious() const { return previous; }

private:
    UIZorbelPointBase& point;
    NAF::IObject* target;
    NAF::IObject* previous = nullptr;
};

}  // namespace Actions
}  // namespace Vantor
