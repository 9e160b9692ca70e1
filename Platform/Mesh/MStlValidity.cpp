/*
 * Keeps lists of cache flags, one list per kind of change, and clears a whole list when that kind
 * is invalidated. Bit and field point at each other, so whichever is destroyed first unlinks
 * itself from the other. The registry turns a ValidityField into an array index and forwards to
 * that field.
 */
#include "Platform/Mesh/MStlValidity.h"

#include <algorithm>
#include <stdexcept>

MValidityBit::MValidityBit(MValidityField* f, const wchar_t* bitName) : field(nullptr), name(bitName) {
    if (f != nullptr) f->Add(*this);
}

MValidityBit::~MValidityBit() {
    if (field != nullptr) field->Remove(*this);
}

MValidityField::~MValidityField() {
    std::lock_guard lock(mutex);
    for (MValidityBit* b : bits) b->field = nullptr;
}

void MValidityField::Add(MValidityBit& bit) {
    if (bit.field == this) return;
    // Done before this field's mutex is taken, so the two fields' locks are never held together.
    if (bit.field != nullptr) bit.field->Remove(bit);
    std::lock_guard lock(mutex);
    // Listed before `field` is set: if push_back throws, the bit stays unregistered and its
    // destructor has nothing to undo.
    bits.push_back(&bit);
    bit.field = this;
}

void MValidityField::Remove(MValidityBit& bit) {
    std::lock_guard lock(mutex);
    auto it = std::find(bits.begin(), bits.end(), &bit);
    if (it == bits.end()) return;
    bits.erase(it);
    bit.field = nullptr;
}

void MValidityField::Invalidate() {
    std::lock_guard lock(mutex);
    for (MValidityBit* b : bits) b->Invalidate();
}

std::size_t MValidityField::GetNumberOfBits() const {
    std::lock_guard lock(mutex);
    return bits.size();
}

void MStlValidity::Register(MValidityBit& bit, ValidityField field, const wchar_t* bitName) {
    const int f = static_cast<int>(field);
    if (f < 0 || f >= kValidityFieldCount) throw std::invalid_argument("MStlValidity::Register: unknown validity field");
    if (bitName != nullptr) bit.name = bitName;
    fields[f].Add(bit);
}

void MStlValidity::Invalidate(ValidityField field) {
    const int f = static_cast<int>(field);
    if (f < 0 || f >= kValidityFieldCount) throw std::invalid_argument("MStlValidity::Invalidate: unknown validity field");
    fields[f].Invalidate();
}
