#include "Platform/Host/Document.h"

#include <atomic>
#include <stdexcept>

namespace Vantor {

IObjectList::~IObjectList() = default;
IAbstractDocument::~IAbstractDocument() = default;

Document::Document() = default;

// The undo manager goes first (members die in reverse order), so no action outlives the objects
// it refers to.
Document::~Document() = default;

BaseObject* Document::GetObjectAt(std::uint64_t index) const {
    return index < objects.size() ? objects[index].get() : nullptr;
}

namespace {
std::atomic<IAbstractDocument*> activeDocument{nullptr};
}

IAbstractDocument& GetActiveDocument() {
    IAbstractDocument* d = activeDocument.load(std::memory_order_acquire);
    if (d == nullptr) throw std::logic_error("GetActiveDocument: the host has no active document");
    return *d;
}

void SetActiveDocument(IAbstractDocument* document) { activeDocument.store(document, std::memory_order_release); }

}  // namespace Vantor
