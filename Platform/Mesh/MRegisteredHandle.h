#pragma once
/// @file
/// Registered handles: a handle points to a registry record whose first member is the object, so a
/// handle to a destroyed object reads null instead of dangling. Records are never freed.
///
/// Threading: resolving a handle reads the record; it is safe from any thread as long as the object
/// is not destroyed at the same time.

#include <cstdint>

/// The registry record of one object.
template <class T>
struct MRegisteredID {
    T* object = nullptr;  ///< first member: what a handle resolves to; null once the object is gone
    std::uint64_t serial = 0;  ///< the record's number, from 1, in order of registration
};

/// A handle to a registered object: a copyable value that never dangles.
template <class ID, class T>
class MRegisteredHandle {
public:
    /// A null handle.
    MRegisteredHandle() = default;
    /// A handle to the object of record `r`.
    explicit MRegisteredHandle(ID* r) : record(r) {}

    /// Null for a null handle, otherwise the object at the start of the record (null once it is
    /// gone). The specialisation for meshes is defined (and exported) by ObjectsZorbel.BL.
    operator T*();
    /// As the non-const conversion.
    operator T*() const;

    /// The record, or null for a null handle.
    ID* GetRecord() const { return record; }

private:
    ID* record = nullptr;
};

class MStlBase;
/// The registered handle of a mesh (MStlBase::GetHandle).
using MStlHandle = MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>;
// The conversions of a mesh handle, defined and exported by ObjectsZorbel.BL (documented with the
// class template's conversions).
/// @cond
template <> MStlHandle::operator MStlBase*();
template <> MStlHandle::operator MStlBase*() const;
/// @endcond
