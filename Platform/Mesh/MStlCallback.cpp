/*
 * Links a callback to its mesh through the mesh's own Attach and Detach; nothing here writes
 * `mesh` directly.
 */
#include "Platform/Mesh/MStlCallback.h"

#include <stdexcept>

#include "Platform/Mesh/MStlBase.h"

MStlCallback::MStlCallback(MStlBase* m) {
    if (m != nullptr) m->Attach(this);
}

MStlCallback::~MStlCallback() {
    if (mesh != nullptr) mesh->Detach(this);
}

void MStlCallback::OnStlEvent(MStlCallBackEventID, MStlBase*) {}

void MStlCallback::_Initialise(MStlBase* m) {
    if (mesh != nullptr) mesh->Detach(this);
    if (m != nullptr) m->Attach(this);
}

void MStlCallback::_EnableEvent(MStlCallBackEventID event) {
    const int id = static_cast<int>(event);
    // The identifier becomes a shift count into 32 bits: 14 sets 0x4000, while 32 would be
    // undefined.
    if (id < 0 || id > kMaxStlEventId) throw std::invalid_argument("MStlCallback::_EnableEvent: unknown event identifier");
    enabled |= 1u << id;
}
