// Which reader a mesh file goes to: its extension, and its content where that says otherwise.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tools/meshfiles/MeshFileFormat.h"

namespace {

using MeshFiles::DetectMeshFileFormat;
using MeshFiles::MeshFileFormat;

// A binary STL file of `facets` facets whose 80-byte header begins with `header`.
std::string BinaryStl(const std::string& header, std::uint32_t facets) {
    // The padding puts the facet count at byte 80 whatever the header's length: "exported" gains
    // 72 spaces, and a header over 80 bytes would be cut.
    std::string bytes = header;
    bytes.resize(80, ' ');
    // The count is copied in the machine's own byte order, which matches the little-endian STL
    // format only on a little-endian machine.
    bytes.append(reinterpret_cast<const char*>(&facets), 4);
    // A facet takes 50 bytes: twelve floats (48) and a two-byte attribute. Two facets thus give 84
    // + 100 = 184 bytes, the size that makes the content consistent as binary STL.
    bytes.append(std::size_t{50} * facets, '\0');
    return bytes;
}

TEST(MeshFileFormat, ExtensionDecidesUnlessTheContentIsPlainlyAnotherFormat) {
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 3\n";
    const std::string obj = "# exported\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        const char* name;
        std::string content;
        MeshFileFormat format;
        const char* why;
    };
    // BinaryStl("ply\n", 3) fits two formats at once: it opens with a PLY line, and its 234 bytes
    // are 84 + 50 * 3. The damaged file keeps its count of 1 but has 100 bytes instead of 134, so
    // the sum fails.
    const Case cases[] = {
        {"a.stl", "solid a\nendsolid a\n", MeshFileFormat::Stl, "extension and content agree"},
        {"a.ply", ply, MeshFileFormat::Ply, ""},
        {"A.PLY", "ply\r\nformat ascii 1.0\r\n", MeshFileFormat::Ply, "extensions in any case, CRLF line ends"},
        {"a.obj", obj, MeshFileFormat::Obj, ""},
        {"a.off", "OFF\n3 1 0\n", MeshFileFormat::Off, ""},
        {"a.stl", ply, MeshFileFormat::Ply, "a PLY file named .stl"},
        {"a.obj", "  solid x\n facet normal 0 0 1\n", MeshFileFormat::Stl, "an ASCII STL file named .obj"},
        {"a.ply", BinaryStl("exported", 2), MeshFileFormat::Stl, "a binary STL file named .ply"},
        {"a.stl", "OFF\n", MeshFileFormat::Off, ""},
        {"a.stl", obj, MeshFileFormat::Obj, "an OBJ file named .stl"},
        {"a.obj", "COFF\n3 1 0\n", MeshFileFormat::Off, "OFF variants"},
        {"a", "NOFF\n", MeshFileFormat::Off, ""},
        {"a", "STCN4nOFF\n", MeshFileFormat::Off, ""},
        {"a", "4OFF 3 1 0\n", MeshFileFormat::Off, ""},
        {"a.stl", BinaryStl("ply\n", 3), MeshFileFormat::Stl, "looks like both: the extension chooses"},
        {"a.ply", BinaryStl("ply\n", 3), MeshFileFormat::Ply, "looks like both: the extension chooses"},
        {"a.ply", "garbage", MeshFileFormat::Ply, "no clear content: the extension's reader says what is wrong"},
        {"a.off", "", MeshFileFormat::Off, ""},
        {"a.obj", "vertex 1 2 3\n", MeshFileFormat::Obj, "not an OBJ statement, but the extension says OBJ"},
        {"a.dat", obj, MeshFileFormat::Obj, "an OBJ file under another extension"},
        {"a.dat", "ply\n", MeshFileFormat::Ply, ""},
        {"a.dat", "OFFICE 1 2\n", MeshFileFormat::Stl, "OFFICE is not an OFF header: as every file before"},
        {"a.dat", "offset\n", MeshFileFormat::Stl, ""},
        {"a.dat", "plywood\n", MeshFileFormat::Stl, ""},
        {"a.dat", "vertex 1 2 3\n", MeshFileFormat::Stl, ""},
        {"a.dat", "v 1 2 3", MeshFileFormat::Stl, "an unfinished line proves nothing"},
        {"a.dat", "# only comments\n# here\n", MeshFileFormat::Stl, ""},
        {"mesh", "", MeshFileFormat::Stl, "an empty file without extension is for the STL reader to refuse"},
        {"a.dat", BinaryStl("", 1).substr(0, 100), MeshFileFormat::Stl, "a damaged binary STL file"},
    };
    // The size passed is that of the content itself, so each row stands for a file seen whole.
    for (const Case& c : cases) {
        EXPECT_EQ(DetectMeshFileFormat(c.name, c.content, c.content.size()), c.format)
            << c.name << " " << c.content.substr(0, 12) << ": " << c.why;
    }
}

// The head may be the first few kilobytes of a larger file: the size comes from the file.
TEST(MeshFileFormat, BinaryStlIsToldByTheSizeOfTheWholeFile) {
    // The whole file would have 50084 bytes. The first 4096 still hold the count at byte 80, so
    // the expected size can be worked out from the head alone.
    const std::string head = BinaryStl("exported", 1000).substr(0, 4096);
    EXPECT_EQ(DetectMeshFileFormat("a.ply", head, 84 + 50 * 1000), MeshFileFormat::Stl);
    // With one byte more, 50085, the count and the size disagree; the content no longer speaks for
    // STL and the .ply extension decides.
    EXPECT_EQ(DetectMeshFileFormat("a.ply", head, 84 + 50 * 1000 + 1), MeshFileFormat::Ply);
    EXPECT_STREQ(MeshFiles::MeshFileFormatName(MeshFileFormat::Off), "OFF");
}

}  // namespace
