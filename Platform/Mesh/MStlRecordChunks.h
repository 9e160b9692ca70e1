#pragma once
/// @file
/// Chunked record storage of a mesh: records are handed out from arrays that never move, so a
/// pointer to a record stays valid until the storage is cleared. Chunks grow geometrically, and
/// Reserve lets a bulk loader get all the room it needs in one allocation.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

/// Storage of trivially destructible records of type T at fixed addresses. Not thread-safe: the
/// owning mesh serialises its edits.
template <class T>
class MStlRecordChunks {
    // Chunks are raw storage: a record is constructed when it is handed out and never destroyed.
    static_assert(std::is_trivially_destructible_v<T>);

public:
    /// A fresh, value-initialised record. Throws std::bad_alloc.
    T* Emplace() {
        if (used == capacity) Grow(std::max(kMinChunk, total));
        T* record = ::new (static_cast<void*>(chunks.back().records.get() + used++)) T{};
        ++total;
        return record;
    }

    /// Storage for `n` consecutive records (null for none), handed out but not constructed: the
    /// caller constructs each one (placement new) before anything reads it, so that a bulk loader
    /// can fill them on many threads. Throws std::bad_alloc.
    T* AllocateRun(std::size_t n) {
        if (n == 0) return nullptr;
        Reserve(n);
        T* first = chunks.back().records.get() + used;
        used += n;
        total += n;
        return first;
    }

    /// Makes room for `n` more records without further allocation. Throws std::bad_alloc.
    void Reserve(std::size_t n) {
        if (capacity - used < n) Grow(n);
    }

    /// Whether `p` points to a record of this storage (handed out or not). Linear in the number
    /// of chunks.
    bool Contains(const T* p) const {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        for (const Chunk& c : chunks) {
            const auto begin = reinterpret_cast<std::uintptr_t>(c.records.get());
            if (address >= begin && address < begin + c.size * sizeof(T) && (address - begin) % sizeof(T) == 0)
                return true;
        }
        return false;
    }

    /// Frees every chunk; every record pointer becomes invalid.
    void Clear() {
        chunks.clear();
        used = capacity = total = 0;
    }

private:
    static constexpr std::size_t kMinChunk = 1024;

    struct Storage {
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    struct Release {
        void operator()(T* p) const { std::allocator<Storage>().deallocate(reinterpret_cast<Storage*>(p), size); }
        std::size_t size;
    };
    struct Chunk {
        std::unique_ptr<T, Release> records;
        std::size_t size;
    };

    void Grow(std::size_t n) {
        T* storage = reinterpret_cast<T*>(std::allocator<Storage>().allocate(n));
        chunks.push_back(Chunk{std::unique_ptr<T, Release>(storage, Release{n}), n});
        used = 0;
        capacity = n;
    }

    std::vector<Chunk> chunks;
    std::size_t used = 0;      // records handed out from the last chunk
    std::size_t capacity = 0;  // size of the last chunk
    std::size_t total = 0;     // records handed out from every chunk
};
