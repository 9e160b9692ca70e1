#pragma once
// Validity bits: flags that a cache owner registers on a mesh's validity field, and that the mesh
// clears whenever an edit invalidates that field.

#include <atomic>
#include <mutex>
#include <vector>

enum class ValidityField : int {
    Geometry = 0,    // vertex positions or the set of triangles changed
    Topology = 1,    // triangle or surface structure changed
    Appearance = 2,  // names, colours, visibility
};
inline constexpr int kValidityFieldCount = 3;

class MValidityField;

class MValidityBit {
public:
    // A bit starts not valid. With a field it is registered there at once; `name` is for diagnostics.
    MValidityBit(MValidityField* field, const wchar_t* name);
    ~MValidityBit();  // unregisters from its field, if any
    MValidityBit(const MValidityBit&) = delete;
    MValidityBit& operator=(const MValidityBit&) = delete;

    explicit operator bool() const { return valid.load(std::memory_order_acquire); }
    void Invalidate() { valid.store(false, std::memory_order_release); }
    void SetValidated() { valid.store(true, std::memory_order_release); }
    const wchar_t* GetName() const { return name; }

private:
    friend class MValidityField;
    friend class MStlValidity;
    MValidityField* field;
    const wchar_t* name;
    std::atomic<bool> valid{false};
};

// The bits registered on one field. Invalidating the field clears every one of them.
class MValidityField {
public:
    MValidityField() = default;
    ~MValidityField();  // detaches the bits still registered, so none points back here
    MValidityField(const MValidityField&) = delete;
    MValidityField& operator=(const MValidityField&) = delete;

    void Add(MValidityBit& bit);
    void Remove(MValidityBit& bit);
    void Invalidate();
    std::size_t GetNumberOfBits() const;

private:
    mutable std::mutex mutex;
    std::vector<MValidityBit*> bits;
};

// A mesh's validity registry: one field per kind of change.
class MStlValidity {
public:
    void Register(MValidityBit& bit, ValidityField field, const wchar_t* name);
    void Invalidate(ValidityField field);
    MValidityField& GetField(ValidityField field) { return fields[static_cast<int>(field)]; }

private:
    MValidityField fields[kValidityFieldCount];
};
