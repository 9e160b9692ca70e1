/*
 * Reads the start of a file to settle its format, then either hands the path to the STL reader or
 * loads the whole file and passes the bytes to ImportWithAssimp. Trouble met while looking at the
 * start is held back until the format is known, so that an STL path gets the STL reader's own
 * errors.
 */
#include "tools/meshfiles/MeshFileImport.h"

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Stl/StlImport.h"
#include "tools/meshfiles/AssimpImport.h"
#include "tools/meshfiles/MeshFileError.h"
#include "tools/meshfiles/MeshFileFormat.h"

namespace MeshFiles {

namespace {

// Enough of a file's beginning to tell its format.
constexpr std::size_t kHeadBytes = 4096;

}  // namespace

std::unique_ptr<MStlBase> ImportMeshFile(const std::filesystem::path& path, std::int32_t ie) {
    const std::string source = path.string();
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    std::ifstream in;
    if (regular && !ec) in.open(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    if (in) head.resize(static_cast<std::size_t>(in.read(head.data(), kHeadBytes).gcount()));
    // A file shorter than the buffer leaves eofbit and failbit set, so only badbit counts here and
    // the length is compared: a 100-byte file passes with a head of 100 bytes.
    const bool readable = regular && !ec && !in.bad() && (head.size() == kHeadBytes || head.size() == size);

    const MeshFileFormat format = DetectMeshFileFormat(path, readable ? head : std::string(), size);
    // The STL reader reads on all threads and names its own problems, unreadable files included.
    if (format == MeshFileFormat::Stl) return StlIo::ImportFile(path, ie);

    if (!regular) {
        throw MeshFileError(source + (std::filesystem::exists(path, ec) ? ": not a regular file" : ": no such file"));
    }
    if (!readable) throw MeshFileError(source + ": cannot read the file");
    if (size == 0) throw MeshFileError(source + ": the file is empty");
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    // Reading the head of a file under 4096 bytes left failbit set, and seekg and read do nothing
    // while it is.
    in.clear();
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        throw MeshFileError(source + ": cannot read the file");
    return ImportWithAssimp(data.data(), data.size(), format, source, ie);
}

}  // namespace MeshFiles
