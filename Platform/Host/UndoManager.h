#pragma once
/// @file
/// The host's undo manager: undo steps made of performed actions, named transactions that group
/// actions into one step, undo and redo.
///
/// Behaviour the stand-in documents:
////   runs the action's _Perform. A refusal (false) deletes the action and returns false; an
///   exception deletes it and propagates. An accepted action joins the innermost open transaction,
///   or becomes an undo step of its own when none is open. Any accepted action clears the redo list.
/// - A transaction is committed by its scope's try-commit. A transaction holding actions becomes one
///   undo step with its name (or joins the enclosing transaction when nested); an empty one leaves
///   nothing behind. A transaction interrupted by an exception is committed all the same, so that
///   what was performed stays undoable.
///
/// Threading: an undo manager is used from its document's thread only.

#include <memory>
#include <vector>

#include <QString>

#include "Platform/Host/Actions.h"

/// The host's undo framework.
namespace NMF::Undo {

class Manager;
class ScopedTransactionBase;

/// A named group of actions that becomes one undo step. Owned by its manager; a pointer to it is
/// valid until it is committed.
class Transaction {
public:
    /// The name the step gets (as the user sees it).
    const QString& GetName() const { return name; }
    /// Number of actions performed inside it so far.
    std::size_t GetNumberOfActions() const { return actions.size(); }
    /// True until committed.
    bool IsOpen() const { return open; }

private:
    friend class UndoManager;
    friend class ScopedTransactionBase;
    QString name;
    std::vector<std::unique_ptr<NMF::IAction>> actions;
    Manager* manager = nullptr;
    bool open = true;
};

/// The transaction interface of an undo manager.
class Manager {
public:
    virtual ~Manager();
    /// Opens a transaction named `name` (nested inside any open one); `id` is unused. The manager
    /// keeps ownership. Throws std::bad_alloc.
    virtual Transaction* BeginRawPtrTransaction(const QString& name, const char* id) = 0;
    /// Commits `transaction` (and first, into it, the transactions opened inside it and still
    /// open). Throws std::invalid_argument when it is not open.
    virtual void TryCommit(Transaction* transaction) = 0;
};

/// The performing interface of an undo manager.
class ManagerEx {
public:
    virtual ~ManagerEx();
    /// Performs `action` (null answers false), taking ownership of it in every case; `id` is
    /// unused. True when the action was performed and recorded. An exception of the action's
    /// _Perform propagates after the action is deleted.
    virtual bool Perform(Vantor::IActionAbstract* action, const char* id) = 0;
};

/// One object serving as both Manager and ManagerEx, with undo and redo lists.
class UndoManager final : public Manager, public ManagerEx {
public:
    /// An empty history.
    UndoManager();
    /// Discards every action still held (each hears _Discard), open transactions included.
    ~UndoManager() override;

    /// See Manager::BeginRawPtrTransaction.
    Transaction* BeginRawPtrTransaction(const QString& name, const char* id) override;
    /// See Manager::TryCommit.
    void TryCommit(Transaction* transaction) override;
    /// See ManagerEx::Perform.
    bool Perform(Vantor::IActionAbstract* action, const char* id) override;

    /// True when there is a step to undo.
    bool CanUndo() const { return !undoSteps.empty(); }
    /// True when there is a step to redo.
    bool CanRedo() const { return !redoSteps.empty(); }
    /// Undoes the last step (its actions in reverse order); false when there is nothing to undo.
    /// Throws std::logic_error while a transaction is open.
    bool Undo();
    /// Redoes the last undone step (its actions in order); false when there is nothing to redo.
    /// Throws std::logic_error while a transaction is open.
    bool Redo();
    /// Number of steps that can be undone.
    std::size_t GetUndoCount() const { return undoSteps.size(); }
    /// Number of steps that can be redone.
    std::size_t GetRedoCount() const { return redoSteps.size(); }
    /// Name of the i-th undo step from the oldest; an action performed alone has an empty name.
    /// Throws std::out_of_range for i >= GetUndoCount().
    QString GetUndoName(std::size_t i) const;
    /// Number of actions in the i-th undo step. Throws std::out_of_range as GetUndoName.
    std::size_t GetUndoStepSize(std::size_t i) const;
    /// Number of transactions open now.
    std::size_t GetNumberOfOpenTransactions() const { return open.size(); }
    /// Number of Perform calls so far, accepted or not.
    std::size_t GetPerformCount() const { return performCount; }
    /// The actions of the i-th undo step, in the order performed. Throws std::out_of_range as
    /// GetUndoName.
    std::vector<const NMF::IAction*> GetUndoStepActions(std::size_t i) const;

private:
    std::vector<std::unique_ptr<Transaction>> undoSteps;
    std::vector<std::unique_ptr<Transaction>> redoSteps;
    std::vector<std::unique_ptr<Transaction>> open;  // innermost last
    std::size_t performCount = 0;
};

/// Commits its transaction when the scope ends, normally or by an exception.
class ScopedTransactionBase {
public:
    /// Takes charge of committing `transaction` (null: nothing to commit).
    explicit ScopedTransactionBase(Transaction* transaction);
    /// Commits the transaction, if not yet committed.
    ~ScopedTransactionBase();
    ScopedTransactionBase(const ScopedTransactionBase&) = delete;
    ScopedTransactionBase& operator=(const ScopedTransactionBase&) = delete;

protected:
    /// Commits the transaction now (once; later calls do nothing).
    void _ProcessTryCommit();

private:
    Transaction* transaction;
};

}  // namespace NMF::Undo
