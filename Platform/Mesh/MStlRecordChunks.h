#pragma once
// Chunked record storage of a mesh: records are handed out from arrays that never move, so a
// pointer to a record stays valid until the storage is cleared. Chunks grow geometrically, and
// Reserve lets a bulk loader get all the room it needs in one allocation.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class MStlRecordChunks {
public:
    // A fresh, value-initialised record.
    T* Emplace() {
        if (used == capacity) Grow(std::max(kMinChunk, total));
        T* record = &chunks.back().records[used++];
        *record = T{};
        ++total;
        return record;
    }

    // Makes room for `n` more records without further allocation.
    void Reserve(std::size_t n) {
        if (capacity - used < n) Grow(n);
    }

    // Whether `p` points to a record of this storage (handed out or not).
    bool Contains(const T* p) const {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        for (const Chunk& c : chunks) {
            const auto begin = reinterpret_cast<std::uintptr_t>(c.records.get());
            if (address >= begin && address < begin + c.size * sizeof(T) && (address - begin) % sizeof(T) == 0)
                return true;
        }
        return false;
    }

    void Clear() {
        chunks.clear();
        used = capacity = total = 0;
    }

private:
    static constexpr std::size_t kMinChunk = 1024;

    struct Chunk {
        std::unique_ptr<T[]> records;
        std::size_t size;
    };

    void Grow(std::size_t n) {
        chunks.push_back(Chunk{std::make_unique_for_overwrite<T[]>(n), n});
        used = 0;
        capacity = n;
    }

    std::vector<Chunk> chunks;
    std::size_t used = 0;      // records handed out from the last chunk
    std::size_t capacity = 0;  // size of the last chunk
    std::size_t total = 0;     // records handed out from every chunk
};
