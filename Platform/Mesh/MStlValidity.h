#pragma once
/// @file
/// Validity bits: flags that a cache owner registers on a mesh's validity field, and that the mesh
/// clears whenever an edit invalidates that field.
///
/// Threading: a bit may be read and set from any thread (atomic, acquire/release); registering and
/// invalidating take the field's mutex.

#include <atomic>
#include <mutex>
#include <vector>

/// The kinds of change a mesh reports to validity bits.
enum class ValidityField : int {
    Geometry = 0,    ///< vertex positions or the set of triangles changed
    Topology = 1,    ///< triangle or surface structure changed
    Appearance = 2,  ///< names, colours, visibility
};
/// Number of ValidityField values.
inline constexpr int kValidityFieldCount = 3;

class MValidityField;

/// A flag saying whether a cache is up to date with its mesh.
class MValidityBit {
public:
    /// A bit starts not valid. With a field it is registered there at once; `name` (kept, not
    /// copied) is for diagnostics.
    MValidityBit(MValidityField* field, const wchar_t* name);
    /// Unregisters from its field, if any.
    ~MValidityBit();
    MValidityBit(const MValidityBit&) = delete;
    MValidityBit& operator=(const MValidityBit&) = delete;

    /// True while valid.
    explicit operator bool() const { return valid.load(std::memory_order_acquire); }
    /// Marks the cache out of date.
    void Invalidate() { valid.store(false, std::memory_order_release); }
    /// Marks the cache up to date.
    void SetValidated() { valid.store(true, std::memory_order_release); }
    /// The diagnostic name.
    const wchar_t* GetName() const { return name; }

private:
    friend class MValidityField;
    friend class MStlValidity;
    MValidityField* field;
    const wchar_t* name;
    std::atomic<bool> valid{false};
};

/// The bits registered on one field. Invalidating the field clears every one of them.
class MValidityField {
public:
    MValidityField() = default;
    /// Detaches the bits still registered, so none points back here.
    ~MValidityField();
    MValidityField(const MValidityField&) = delete;
    MValidityField& operator=(const MValidityField&) = delete;

    /// Registers `bit` (moving it from any other field). Throws std::bad_alloc.
    void Add(MValidityBit& bit);
    /// Unregisters `bit`, if registered here.
    void Remove(MValidityBit& bit);
    /// Clears every registered bit.
    void Invalidate();
    /// Number of registered bits.
    std::size_t GetNumberOfBits() const;

private:
    mutable std::mutex mutex;
    std::vector<MValidityBit*> bits;
};

/// A mesh's validity registry: one field per kind of change.
class MStlValidity {
public:
    /// Registers `bit` on `field` (moving it from any other field), renaming it `name` unless that
    /// is null. Throws std::invalid_argument for an unknown field, std::bad_alloc.
    void Register(MValidityBit& bit, ValidityField field, const wchar_t* name);
    /// Clears every bit registered on `field`. Throws std::invalid_argument for an unknown field.
    void Invalidate(ValidityField field);
    /// The field of one kind of change.
    MValidityField& GetField(ValidityField field) { return fields[static_cast<int>(field)]; }

private:
    MValidityField fields[kValidityFieldCount];
};
