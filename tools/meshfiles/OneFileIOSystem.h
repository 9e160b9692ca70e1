#pragma once
// A file system for the Open Asset Import Library that holds one file, from memory, and nothing
// else: the reader sees the bytes that were sniffed under the name of the format they were taken
// for, and files that a mesh file names (an OBJ file's material library) are not there.

#include <cstdint>
#include <cstring>
#include <string>

#include <assimp/IOSystem.hpp>
#include <assimp/MemoryIOWrapper.h>

namespace MeshFiles {

class OneFileIOSystem final : public Assimp::IOSystem {
public:
    // The file `name` of `size` bytes at `data`, which must outlive the file system.
    OneFileIOSystem(std::string name, const unsigned char* data, std::size_t size)
        : fileName(std::move(name)), bytes(data), length(size) {}

    bool Exists(const char* file) const override { return fileName == file; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (fileName != file || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr) return nullptr;
        return new Assimp::MemoryIOStream(reinterpret_cast<const std::uint8_t*>(bytes), length);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::string fileName;
    const unsigned char* bytes;
    std::size_t length;
};

}  // namespace MeshFiles
