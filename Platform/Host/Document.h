#pragma once
// Host documents: the object list, the undo manager and the active document.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Host/BaseObject.h"
#include "Platform/Host/UndoManager.h"

namespace Vantor {

class IObjectList {
public:
    virtual ~IObjectList();
    virtual std::uint64_t GetNumberOfObjects() const = 0;
    virtual BaseObject* GetObjectAt(std::uint64_t index) const = 0;  // null when out of range
};

class IAbstractDocument {
public:
    virtual ~IAbstractDocument();
    virtual IObjectList& GetObjectList() = 0;
    virtual NMF::Undo::UndoManager& GetUndoManager() = 0;
};

// A document that owns its objects, in insertion order.
class Document : public IAbstractDocument, public IObjectList {
public:
    Document();
    ~Document() override;

    IObjectList& GetObjectList() override { return *this; }
    NMF::Undo::UndoManager& GetUndoManager() override { return undo; }
    std::uint64_t GetNumberOfObjects() const override { return objects.size(); }
    BaseObject* GetObjectAt(std::uint64_t index) const override;

    // Adds an object and returns it, typed as given.
    template <class T>
    T* Add(std::unique_ptr<T> object) {
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }

private:
    std::vector<std::unique_ptr<BaseObject>> objects;
    NMF::Undo::UndoManager undo;
};

// The document the user works in. Throws std::logic_error when the host has set none.
IAbstractDocument& GetActiveDocument();
void SetActiveDocument(IAbstractDocument* document);

}  // namespace Vantor
