#pragma once
// The host's undo manager: undo steps made of performed actions, named transactions that group
// actions into one step, undo and redo.
//
// Behaviour the stand-in documents:
// - Perform runs the action's _Perform. A refusal (false) deletes the action and returns false; an
//   exception deletes it and propagates. An accepted action joins the innermost open transaction,
//   or becomes an undo step of its own when none is open. Any accepted action clears the redo list.
// - A transaction is committed by its scope's try-commit. A transaction holding actions becomes one
//   undo step with its name (or joins the enclosing transaction when nested); an empty one leaves
//   nothing behind. A transaction interrupted by an exception is committed all the same, so that
//   what was performed stays undoable.

#include <memory>
#include <vector>

#include <QString>

#include "Platform/Host/Actions.h"

namespace NMF::Undo {

class Manager;
class ScopedTransactionBase;

class Transaction {
public:
    const QString& GetName() const { return name; }
    std::size_t GetNumberOfActions() const { return actions.size(); }
    bool IsOpen() const { return open; }

private:
    friend class UndoManager;
    friend class ScopedTransactionBase;
    QString name;
    std::vector<std::unique_ptr<NMF::IAction>> actions;
    Manager* manager = nullptr;
    bool open = true;
};

class Manager {
public:
    virtual ~Manager();
    // Opens a transaction (nested inside any open one). The manager keeps ownership.
    virtual Transaction* BeginRawPtrTransaction(const QString& name, const char* id) = 0;
    // Closes `transaction`, the innermost open one.
    virtual void TryCommit(Transaction* transaction) = 0;
};

class ManagerEx {
public:
    virtual ~ManagerEx();
    // Takes ownership of `action` in every case.
    virtual bool Perform(Vantor::IActionAbstract* action, const char* id) = 0;
};

// One object serving as both Manager and ManagerEx.
class UndoManager final : public Manager, public ManagerEx {
public:
    UndoManager();
    ~UndoManager() override;

    Transaction* BeginRawPtrTransaction(const QString& name, const char* id) override;
    void TryCommit(Transaction* transaction) override;
    bool Perform(Vantor::IActionAbstract* action, const char* id) override;

    bool CanUndo() const { return !undoSteps.empty(); }
    bool CanRedo() const { return !redoSteps.empty(); }
    bool Undo();  // false when there is nothing to undo
    bool Redo();  // false when there is nothing to redo
    std::size_t GetUndoCount() const { return undoSteps.size(); }
    std::size_t GetRedoCount() const { return redoSteps.size(); }
    // Name of the i-th undo step from the oldest; an action performed alone has an empty name.
    QString GetUndoName(std::size_t i) const;
    std::size_t GetUndoStepSize(std::size_t i) const;
    std::size_t GetNumberOfOpenTransactions() const { return open.size(); }
    // Number of Perform calls so far, accepted or not.
    std::size_t GetPerformCount() const { return performCount; }
    // The actions of the i-th undo step, in the order performed.
    std::vector<const NMF::IAction*> GetUndoStepActions(std::size_t i) const;

private:
    std::vector<std::unique_ptr<Transaction>> undoSteps;
    std::vector<std::unique_ptr<Transaction>> redoSteps;
    std::vector<std::unique_ptr<Transaction>> open;  // innermost last
    std::size_t performCount = 0;
};

// Commits its transaction when the scope ends, normally or by an exception.
class ScopedTransactionBase {
public:
    explicit ScopedTransactionBase(Transaction* transaction);
    ~ScopedTransactionBase();
    ScopedTransactionBase(const ScopedTransactionBase&) = delete;
    ScopedTransactionBase& operator=(const ScopedTransactionBase&) = delete;

protected:
    void _ProcessTryCommit();

private:
    Transaction* transaction;
};

}  // namespace NMF::Undo
