#pragma once
/// @file
/// Host documents: the object list, the undo manager and the active document.
///
/// Threading: a document and its objects are changed on one thread (the host's); the active
/// document is set there too, before other threads use it.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Host/BaseObject.h"
#include "Platform/Host/UndoManager.h"

namespace Vantor {

/// The objects of a document, by index.
class IObjectList {
public:
    virtual ~IObjectList();
    /// Number of objects now in the list.
    virtual std::uint64_t GetNumberOfObjects() const = 0;
    /// The object at `index` (the same one on every call while the list is unchanged); null when
    /// out of range.
    virtual BaseObject* GetObjectAt(std::uint64_t index) const = 0;
};

/// A document: its objects and its undo manager.
class IAbstractDocument {
public:
    virtual ~IAbstractDocument();
    /// The document's objects.
    virtual IObjectList& GetObjectList() = 0;
    /// The document's undo manager.
    virtual NMF::Undo::UndoManager& GetUndoManager() = 0;
};

/// A document that owns its objects, in insertion order.
class Document : public IAbstractDocument, public IObjectList {
public:
    /// An empty document with an empty undo history.
    Document();
    /// Destroys the undo history first (its actions may refer to the objects), then the objects.
    ~Document() override;

    /// This document, as its own object list.
    IObjectList& GetObjectList() override { return *this; }
    /// The document's undo manager.
    NMF::Undo::UndoManager& GetUndoManager() override { return undo; }
    /// Number of objects added.
    std::uint64_t GetNumberOfObjects() const override { return objects.size(); }
    /// The object added `index`-th (from 0); null when out of range.
    BaseObject* GetObjectAt(std::uint64_t index) const override;

    /// Adds an object at the end of the list, takes ownership, and returns it, typed as given.
    /// Throws std::bad_alloc (the object is destroyed then).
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

/// The document the user works in. Throws std::logic_error when the host has set none.
IAbstractDocument& GetActiveDocument();
/// Makes `document` the active one (null: none); the caller keeps ownership and must reset it
/// before destroying the document.
void SetActiveDocument(IAbstractDocument* document);

}  // namespace Vantor
