/*
 * Counts the storage of actions as it is taken and released, and implements the action that
 * changes which object a point follows. The allocation total only grows while the live count also
 * falls, so their difference is the number released. _Perform saves the old link that _Undo puts
 * back, so an _Undo without a successful _Perform would clear the link.
 */
#include "Platform/Host/Actions.h"

#include <atomic>
#include <new>

#include "Platform/Host/UIZorbelPointBase.h"

namespace NMF {

namespace {
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> live{0};
}  // namespace

void* IAction::operator new(std::size_t size) {
    void* p = ::operator new(size);
    // Counted after the allocation, so one that throws leaves both counters unchanged.
    allocations.fetch_add(1, std::memory_order_relaxed);
    live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void IAction::operator delete(void* p) noexcept {
    if (p == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(p);
}

IAction::~IAction() = default;
void IAction::_Discard() {}

std::uint64_t IAction::GetAllocationCount() { return allocations.load(std::memory_order_relaxed); }
std::uint64_t IAction::GetLiveCount() { return live.load(std::memory_order_relaxed); }

}  // namespace NMF

namespace Vantor::Actions {

ChangePointFollowPositionObject::ChangePointFollowPositionObject(UIZorbelPointBase& p, NAF::IObject* t)
    : point(p), target(t) {}

ChangePointFollowPositionObject::~ChangePointFollowPositionObject() = default;

bool ChangePointFollowPositionObject::_Perform() {
    if (!point.IsAllowedToChangeFollowPosition()) return false;
    // Must be read before the next line overwrites it.
    previous = point.GetFollowPositionObject();
    point.SetFollowPositionObject(target);
    return true;
}

void ChangePointFollowPositionObject::_Undo() { point.SetFollowPositionObject(previous); }
void ChangePointFollowPositionObject::_Redo() { point.SetFollowPositionObject(target); }

}  // namespace Vantor::Actions
