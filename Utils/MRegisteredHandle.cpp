#include "Platform/Mesh/MRegisteredHandle.h"

#include "Utils/Export.h"

namespace {

// A handle resolves to the object at the start of its record; a null handle, or the record of a
// destroyed object, gives null.
MStlBase* Resolve(const MRegisteredID<MStlBase>* record) { return record != nullptr ? record->object : nullptr; }

}  // namespace

template <>
OZBL_EXPORT MStlHandle::operator MStlBase*() {
    return Resolve(GetRecord());
}

template <>
OZBL_EXPORT MStlHandle::operator MStlBase*() const {
    return Resolve(GetRecord());
}
