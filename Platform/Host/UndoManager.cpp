/*
 * Keeps performed actions in three stacks of transactions: open ones, steps to undo and steps to
 * redo. Perform runs an action and files it in the innermost open transaction or in a step of its
 * own; TryCommit turns an open transaction into a step or folds it into the one around it. Undo
 * and Redo move whole steps between the other two stacks, and refuse to run while a transaction is
 * open.
 */
#include "Platform/Host/UndoManager.h"

#include <algorithm>
#include <stdexcept>

namespace NMF::Undo {

namespace {

// Tells every action of the steps that it will never run again, then frees them.
void DiscardSteps(std::vector<std::unique_ptr<Transaction>>& steps, auto&& actionsOf) {
    for (auto& step : steps)
        for (auto& action : actionsOf(*step)) action->_Discard();
    steps.clear();
}

}  // namespace

Manager::~Manager() = default;
ManagerEx::~ManagerEx() = default;

UndoManager::UndoManager() = default;

UndoManager::~UndoManager() {
    auto actionsOf = [](Transaction& t) -> auto& { return t.actions; };
    DiscardSteps(open, actionsOf);
    DiscardSteps(redoSteps, actionsOf);
    DiscardSteps(undoSteps, actionsOf);
}

Transaction* UndoManager::BeginRawPtrTransaction(const QString& name, const char* /*id*/) {
    auto t = std::make_unique<Transaction>();
    t->name = name;
    t->manager = this;
    open.push_back(std::move(t));
    return open.back().get();
}

void UndoManager::TryCommit(Transaction* transaction) {
    auto it = std::find_if(open.begin(), open.end(), [transaction](const auto& t) { return t.get() == transaction; });
    if (it == open.end()) throw std::invalid_argument("UndoManager::TryCommit: the transaction is not open");
    // Transactions opened inside this one and still open are committed first, into it.
    while (open.back().get() != transaction) TryCommit(open.back().get());
    // The loop has left this transaction innermost, so the last entry is the one to take.
    std::unique_ptr<Transaction> t = std::move(open.back());
    open.pop_back();
    t->open = false;
    if (t->actions.empty()) return;
    if (!open.empty()) {
        auto& outer = open.back()->actions;
        // Appending keeps the order performed, because Perform adds nothing to the outer
        // transaction while an inner one is open: outer {a, b} and inner {c} give {a, b, c}, and
        // the inner name is dropped.
        for (auto& a : t->actions) outer.push_back(std::move(a));
        return;
    }
    undoSteps.push_back(std::move(t));
}

bool UndoManager::Perform(Vantor::IActionAbstract* action, const char* /*id*/) {
    // Null and refused actions count too.
    ++performCount;
    if (action == nullptr) return false;
    std::unique_ptr<NMF::IAction> owned(action);
    if (!action->_Perform()) return false;
    // Cleared only after acceptance, so a refused action leaves the redo steps usable.
    DiscardSteps(redoSteps, [](Transaction& t) -> auto& { return t.actions; });
    if (!open.empty()) {
        open.back()->actions.push_back(std::move(owned));
        return true;
    }
    auto step = std::make_unique<Transaction>();
    step->manager = this;
    step->open = false;
    step->actions.push_back(std::move(owned));
    undoSteps.push_back(std::move(step));
    return true;
}

bool UndoManager::Undo() {
    // Actions in an open transaction are newer than the last step, so undoing that step now would
    // revert out of order.
    if (!open.empty()) throw std::logic_error("UndoManager::Undo: a transaction is open");
    if (undoSteps.empty()) return false;
    std::unique_ptr<Transaction> step = std::move(undoSteps.back());
    undoSteps.pop_back();
    // Order matters when actions touch the same link: after null to A, then A to B, reverse order
    // restores A and then null, whereas forward order would end at A.
    for (auto a = step->actions.rbegin(); a != step->actions.rend(); ++a) (*a)->_Undo();
    redoSteps.push_back(std::move(step));
    return true;
}

bool UndoManager::Redo() {
    if (!open.empty()) throw std::logic_error("UndoManager::Redo: a transaction is open");
    if (redoSteps.empty()) return false;
    std::unique_ptr<Transaction> step = std::move(redoSteps.back());
    redoSteps.pop_back();
    for (auto& a : step->actions) a->_Redo();
    undoSteps.push_back(std::move(step));
    return true;
}

QString UndoManager::GetUndoName(std::size_t i) const { return undoSteps.at(i)->name; }
std::size_t UndoManager::GetUndoStepSize(std::size_t i) const { return undoSteps.at(i)->actions.size(); }

std::vector<const NMF::IAction*> UndoManager::GetUndoStepActions(std::size_t i) const {
    std::vector<const NMF::IAction*> out;
    for (const auto& a : undoSteps.at(i)->actions) out.push_back(a.get());
    return out;
}

ScopedTransactionBase::ScopedTransactionBase(Transaction* t) : transaction(t) {}

ScopedTransactionBase::~ScopedTransactionBase() {
    // A destructor must not throw; the only failure left is a transaction already committed
    // elsewhere, for which there is nothing to do.
    try {
        _ProcessTryCommit();
    } catch (const std::invalid_argument&) {
    }
}

void ScopedTransactionBase::_ProcessTryCommit() {
    // Emptied before the commit, so even if TryCommit throws, the destructor does not try a second
    // time.
    Transaction* t = std::exchange(transaction, nullptr);
    if (t != nullptr && t->manager != nullptr) t->manager->TryCommit(t);
}

}  // namespace NMF::Undo
