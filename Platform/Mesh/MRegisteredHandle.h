#pragma once
// Registered handles: a handle points to a registry record whose first member is the object, so a
// handle to a destroyed object reads null instead of dangling.

#include <cstdint>

template <class T>
struct MRegisteredID {
    T* object = nullptr;  // first member: what a handle resolves to; null once the object is gone
    std::uint64_t serial = 0;
};

template <class ID, class T>
class MRegisteredHandle {
public:
    MRegisteredHandle() = default;
    explicit MRegisteredHandle(ID* r) : record(r) {}

    // Null for a null handle, otherwise the object at the start of the record. The specialisation
    // for meshes is defined (and exported) by ObjectsZorbel.BL.
    operator T*();
    operator T*() const;

    ID* GetRecord() const { return record; }

private:
    ID* record = nullptr;
};

class MStlBase;
using MStlHandle = MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>;
template <> MStlHandle::operator MStlBase*();
template <> MStlHandle::operator MStlBase*() const;
