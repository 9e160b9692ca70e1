// Mesh files of every format: the same triangles give the same mesh whichever format holds them,
// and a file that cannot be read is refused with its name and the reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Stl/StlImport.h"
#include "tools/meshfiles/MeshFileError.h"
#include "tools/meshfiles/MeshFileImport.h"

namespace {

namespace fs = std::filesystem;
using Vertex = std::array<float, 3>;
using Face = std::vector<std::uint32_t>;

// A mesh as the queries see it: its surfaces' names and, triangle by triangle in mesh order, each
// corner's integer coordinates and the number of its vertex record (records numbered as first met).
struct MeshLayout {
    std::vector<std::wstring> surfaces;
    // Corner k fills places 4k to 4k + 3: x, y, z, then its record number. Comparing triangles
    // therefore also compares which corners share a vertex record.
    std::vector<std::array<std::int64_t, 12>> triangles;
    // Taken from the mesh's own count and not from the records met, so a record that no triangle
    // uses still shows up as a difference.
    std::size_t vertexRecords = 0;
    // Equality covers the surface names too. Tests whose files name their surfaces differently
    // compare single members instead.
    bool operator==(const MeshLayout&) const = default;
};

// Walks surfaces in order and each surface's triangle list from its head. Record addresses differ
// from mesh to mesh, so they are replaced by numbers that depend only on the walk; two meshes
// built alike then give equal layouts.
MeshLayout Layout(const MStlBase& mesh) {
    MeshLayout layout;
    std::map<const MStlVertex*, std::int64_t> numbers;
    const MStlFeature& feature = *mesh.GetFeature();
    for (std::size_t s = 0; s < feature.GetNumberOfSurfaces(); ++s) {
        const MStlSurface& surface = *feature.GetSurface(s);
        layout.surfaces.push_back(surface.GetName());
        for (auto* e = surface.GetFirstTriangle(); e != nullptr; e = e->next) {
            std::array<std::int64_t, 12> t{};
            for (int k = 0; k < 3; ++k) {
                const MStlVertex* v = e->data.GetVertexPtr(k);
                // The size is taken before the insertion, so the first record met gets 0, the next
                // new one 1, and a record met again keeps its number.
                const auto [it, added] = numbers.try_emplace(v, static_cast<std::int64_t>(numbers.size()));
                t[4 * k] = v->x, t[4 * k + 1] = v->y, t[4 * k + 2] = v->z, t[4 * k + 3] = it->second;
            }
            layout.triangles.push_back(t);
        }
    }
    layout.vertexRecords = mesh.GetNumberOfVertices();
    return layout;
}

// Nine significant digits are enough for any finite float to come back unchanged from text, so the
// text formats carry the same values as the binary ones. The sign of -0 is kept as well.
std::string Float(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(f));
    return text;
}

// Polygons with their vertices, written out in each format. Faces of more than three corners go
// to the formats that hold polygons; STL gets triangles only.
struct Polygons {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
};

// Each pair becomes one named solid, in order. The corner count is not checked: callers must pass
// triangles, since a longer face would be written as a longer loop.
std::string AsciiStl(const std::vector<std::pair<std::string, Polygons>>& solids) {
    std::string text;
    for (const auto& [name, p] : solids) {
        text += "solid " + name + "\n";
        for (const Face& f : p.faces) {
            text += " facet normal 0 0 0\n  outer loop\n";
            for (const std::uint32_t i : f)
                text += "   vertex " + Float(p.vertices[i][0]) + " " + Float(p.vertices[i][1]) + " " + Float(p.vertices[i][2]) + "\n";
            text += "  endloop\n endfacet\n";
        }
        text += "endsolid " + name + "\n";
    }
    return text;
}

// Each face must have exactly three corners, for the records have a fixed size: 12 bytes of
// normal, 36 of corners and 2 of attribute make 50. The solid's name has no place here.
std::string BinaryStl(const Polygons& p) {
    std::string bytes(80, ' ');
    const auto count = static_cast<std::uint32_t>(p.faces.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const Face& f : p.faces) {
        // The normal is left zero, as in the ASCII form.
        bytes.append(12, '\0');
        for (const std::uint32_t i : f) bytes.append(reinterpret_cast<const char*>(p.vertices[i].data()), 12);
        bytes.append(2, '\0');
    }
    return bytes;
}

// The header fixes what the bodies must hold: three floats per vertex, then for each face a
// one-byte count and 32-bit signed indices. AsciiPly and BinaryPly both rely on it, so a changed
// property needs a change in both.
std::string PlyHeader(const Polygons& p, const char* format) {
    return std::string("ply\nformat ") + format + " 1.0\ncomment written by a test\nelement vertex " +
           std::to_string(p.vertices.size()) + "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
           std::to_string(p.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

std::string AsciiPly(const Polygons& p) {
    std::string text = PlyHeader(p, "ascii");
    for (const Vertex& v : p.vertices) text += Float(v[0]) + " " + Float(v[1]) + " " + Float(v[2]) + "\n";
    for (const Face& f : p.faces) {
        text += std::to_string(f.size());
        for (const std::uint32_t i : f) text += " " + std::to_string(i);
        text += "\n";
    }
    return text;
}

template <class T>
void Append(std::string& bytes, T value, bool bigEndian) {
    // The bytes start in the machine's own order and are reversed for big endian, which is right
    // on a little-endian machine: 1.5f, 00 00 C0 3F in memory, is written as 3F C0 00 00.
    auto raw = std::bit_cast<std::array<char, sizeof(T)>>(value);
    if (bigEndian) std::reverse(raw.begin(), raw.end());
    bytes.append(raw.data(), raw.size());
}

std::string BinaryPly(const Polygons& p, bool bigEndian) {
    std::string bytes = PlyHeader(p, bigEndian ? "binary_big_endian" : "binary_little_endian");
    for (const Vertex& v : p.vertices)
        for (const float c : v) Append(bytes, c, bigEndian);
    for (const Face& f : p.faces) {
        // The count is a single byte, so byte order does not touch it, and a face can have at most
        // 255 corners.
        bytes.push_back(static_cast<char>(f.size()));
        for (const std::uint32_t i : f) Append(bytes, static_cast<std::int32_t>(i), bigEndian);
    }
    return bytes;
}

// One object per solid; `relative` writes each face's corners as negative indices, counted back
// from the last vertex so far.
std::string Obj(const std::vector<std::pair<std::string, Polygons>>& objects, bool relative) {
    std::string text = "# written by a test\n";
    // OBJ numbers vertices from 1 through the whole file, not per object. This counts the vertices
    // of the objects already written: after an object of three, corner 0 of the next is written as
    // 0 + 3 + 1 = 4.
    std::size_t before = 0;
    for (const auto& [name, p] : objects) {
        text += "o " + name + "\n";
        for (const Vertex& v : p.vertices) text += "v " + Float(v[0]) + " " + Float(v[1]) + " " + Float(v[2]) + "\n";
        const std::size_t after = before + p.vertices.size();
        for (const Face& f : p.faces) {
            text += "f";
            // A negative index counts back from the last vertex written. All vertices of this
            // object precede its faces, so its own size is enough: with 7 vertices, corner 0
            // becomes -7 and corner 6 becomes -1, whatever objects came before.
            for (const std::uint32_t i : f)
                text += " " + (relative ? "-" + std::to_string(p.vertices.size() - i) : std::to_string(before + i + 1));
            text += "\n";
        }
        before = after;
    }
    return text;
}

std::string Off(const Polygons& p) {
    // The third number is the edge count, written as 0 whatever the faces are.
    std::string text = "OFF\n" + std::to_string(p.vertices.size()) + " " + std::to_string(p.faces.size()) + " 0\n";
    for (const Vertex& v : p.vertices) text += Float(v[0]) + " " + Float(v[1]) + " " + Float(v[2]) + "\n";
    for (const Face& f : p.faces) {
        text += std::to_string(f.size());
        for (const std::uint32_t i : f) text += " " + std::to_string(i);
        text += "\n";
    }
    return text;
}

// A closed octahedron with coordinates that every format writes exactly, -0 among them, and one
// vertex listed twice (both rows are one vertex once in integer units).
Polygons Octahedron() {
    // Rows 1 and 6 are the same point, and the faces use both: {0, 4, 6} closes the ring that {0,
    // 1, 2} begins. If the two were not merged, the mesh would have 7 vertex records instead of 6.
    return {{{0, 0, 1.5f}, {1.25f, 0, 0}, {0, 1.25f, 0}, {-1.25f, -0.0f, 0}, {0, -1.25f, 0}, {0, 0, -1.5f}, {1.25f, 0, 0}},
            {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 6}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}}};
}

class MeshFileImport : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves before `dir` is set, and TearDown still runs afterwards; that is why it
        // tests for an empty path.
        if (!OZBL_READS_MESH_FILES) GTEST_SKIP() << "built without the Open Asset Import Library";
        // The process number and the test's name keep tests that run at the same time in separate
        // processes out of each other's files.
        dir = fs::temp_directory_path() /
              ("ozbl-meshfiles-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run under the same name is cleared, so a test sees only
        // the files it writes.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    fs::path Write(const std::string& name, const std::string& content) const {
        // Binary mode keeps line ends and binary bodies as they are. The stream is a temporary,
        // destroyed at the end of this statement, so the file is flushed and closed before its
        // path is handed out.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }

    // The layout holds copies and no pointers into the mesh, so it can outlive the mesh it was
    // taken from.
    static MeshLayout Read(const fs::path& path, std::int32_t ie = 1000) { return Layout(*MeshFiles::ImportMeshFile(path, ie)); }

    fs::path dir;
};

TEST_F(MeshFileImport, EveryFormatGivesTheMeshOfTheSameTrianglesInStl) {
    const Polygons octahedron = Octahedron();
    // ASCII STL is the reference for all other formats. The two assertions below stop the test if
    // it is wrong itself: 8 faces, and 6 records from 7 vertex rows.
    const MeshLayout stl = Read(Write("octahedron.stl", AsciiStl({{"", octahedron}})));
    ASSERT_EQ(stl.triangles.size(), 8u);
    ASSERT_EQ(stl.vertexRecords, 6u);
    // STL repeats each corner's coordinates, so equal triangles, record numbers included, show
    // that shared corners were joined in the same way.
    EXPECT_EQ(Read(Write("octahedron-binary.stl", BinaryStl(octahedron))).triangles, stl.triangles);

    struct Case {
        std::string name;
        std::string content;
    };
    // The last four rows have an extension that contradicts the content, or none, so they also
    // check that the import goes by the detected format.
    const Case cases[] = {
        {"ascii.ply", AsciiPly(octahedron)},
        {"little.ply", BinaryPly(octahedron, false)},
        {"big.ply", BinaryPly(octahedron, true)},
        {"absolute.obj", Obj({{"", octahedron}}, false)},
        {"relative.obj", Obj({{"", octahedron}}, true)},
        {"octahedron.off", Off(octahedron)},
        {"ply-named.stl", AsciiPly(octahedron)},
        {"off-named.obj", Off(octahedron)},
        {"obj-named.ply", Obj({{"", octahedron}}, false)},
        {"no-extension", BinaryPly(octahedron, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshLayout layout = Read(Write(c.name, c.content));
        // The members are compared one by one because surface names may differ between formats;
        // only the number of surfaces is required to be one.
        EXPECT_EQ(layout.triangles, stl.triangles);
        EXPECT_EQ(layout.vertexRecords, stl.vertexRecords);
        EXPECT_EQ(layout.surfaces.size(), 1u);
    }
    // Another unit scales every format alike.
    EXPECT_EQ(Read(Write("unit.off", Off(octahedron)), 8).triangles, Read(dir / "octahedron.stl", 8).triangles);
}

// Polygons are split into triangles; objects become surfaces in their order, as solids do.
TEST_F(MeshFileImport, PolygonsBecomeTrianglesAndObjectsSurfaces) {
    const Polygons square{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2, 3}}};
    // The expected split is a fan from corner 0: {0, 1, 2}, then {0, 2, 3}. Since triangles are
    // compared in order, the other diagonal or the reverse order would fail.
    const Polygons halves{square.vertices, {{0, 1, 2}, {0, 2, 3}}};
    const MeshLayout stl = Read(Write("halves.stl", AsciiStl({{"", halves}})));
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"square.obj", Obj({{"", square}}, false)}, {"square.off", Off(square)}, {"square.ply", AsciiPly(square)}}) {
        EXPECT_EQ(Read(Write(name, content)).triangles, stl.triangles) << name;
    }

    // The objects have different vertex counts, 3 and 4, so a mistake in the running OBJ numbering
    // would give the second one wrong corners.
    const Polygons low{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
    const Polygons high{{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 5}}, {{0, 1, 3}, {0, 3, 2}}};
    const MeshLayout solids = Read(Write("two.stl", AsciiStl({{"low", low}, {"high", high}})));
    ASSERT_EQ(solids.surfaces, (std::vector<std::wstring>{L"low", L"high"}));
    // Here whole layouts are compared, so the surface names must agree as well as the triangles
    // and vertex records.
    EXPECT_EQ(Read(Write("two.obj", Obj({{"low", low}, {"high", high}}, false))), solids);
}

// The scanned bunny (69k triangles) as binary PLY, its vertices listed once each, is the bunny of
// the STL file: same corners, same triangles in the same order, same vertex records.
TEST_F(MeshFileImport, TheBunnyAsPlyIsTheBunnyAsStl) {
    const fs::path stlPath = fs::path(OZBL_TEST_DATA_DIR) / "stl" / "bunny.bin.stl";
    std::ifstream in(stlPath, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::uint32_t count = 0;
    // The count lies at byte 80, after the header; copying it out avoids reading an integer
    // through a pointer of another type.
    std::memcpy(&count, bytes.data() + 80, 4);
    // This check must come before the loop: it guarantees that every offset computed from the
    // count lies inside the bytes read.
    ASSERT_EQ(bytes.size(), 84 + 50 * std::size_t{count});
    Polygons bunny;
    // Bits compare exactly, so each corner is written to the PLY file just as the STL file has it;
    // 0 and -0 count as different keys and get separate rows.
    std::map<std::array<std::uint32_t, 3>, std::uint32_t> index;  // by the floats' bits
    for (std::uint32_t f = 0; f < count; ++f) {
        Face face;
        for (int k = 0; k < 3; ++k) {
            std::array<std::uint32_t, 3> bits{};
            // The offset skips 84 bytes of header and count, 50 per earlier facet, 12 of normal
            // and 12 per earlier corner: corner 2 of facet 1 is at 84 + 50 + 12 + 24 = 170.
            std::memcpy(bits.data(), bytes.data() + 84 + 50 * std::size_t{f} + 12 + 12 * k, 12);
            // A new corner's number is the row it is about to take in the vertex list, so the two
            // must grow together; a known corner returns its old row.
            const auto [it, added] = index.try_emplace(bits, static_cast<std::uint32_t>(bunny.vertices.size()));
            if (added) bunny.vertices.push_back(std::bit_cast<Vertex>(bits));
            face.push_back(it->second);
        }
        bunny.faces.push_back(face);
    }
    const MeshLayout stl = Read(stlPath, 20000);
    // The expected layout takes triangles and record count from the STL mesh but an empty surface
    // name, since the PLY file written here names no object.
    EXPECT_EQ(Read(Write("bunny.ply", BinaryPly(bunny, false)), 20000), (MeshLayout{{L""}, stl.triangles, stl.vertexRecords}));
}

TEST_F(MeshFileImport, UnreadableFilesAreRefusedWithTheFileAndTheReason) {
    const std::string plyHead =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // A directory with a mesh file's extension, made here because its row has "-" and the loop
    // writes nothing for it.
    fs::create_directories(dir / "folder.obj");
    struct Case {
        std::string name;
        std::string content;  // "-" for no file written
        std::string message;  // what follows "<path>: "
    };
    // Some rows turn on sizes. In far.obj, 3000000 at 1000 units per length unit is 3000000000,
    // above the 32-bit limit of 2147483647. In binary.ply, three bytes follow the header where one
    // float needs four. In vertices.off, the promised count is far beyond the single vertex
    // present.
    const Case cases[] = {
        // The readers' own reasons.
        {"index.ply", plyHead + "0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n",
         "cannot read as PLY: Validation failed: aiMesh::mFaces[0]::mIndices[2] is out of range"},
        {"index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "cannot read as OBJ: OBJ: vertex index out of range"},
        // An error the reader only logs: it would drop the face of ten corners.
        {"ten.off", "OFF\n10 1 0\n0 0 0\n1 0 0\n2 1 0\n2 2 0\n1 3 0\n0 3 0\n-1 2 0\n-1 1 0\n-1 0 0\n0 -1 0\n10 0 1 2 3 4 5 6 7 8 9\n",
         "cannot read as OFF: OFF: Faces with zero indices aren't allowed"},
        // Broken structure, which would make a reader hang, stop the process, or make up corners.
        {"magic.ply", "garbage\n", "cannot read as PLY: the first line is not ply"},
        {"header.ply", "ply\nformat ascii 1.0\nelement vertex 3\n", "cannot read as PLY: the header has no end_header"},
        {"count.ply", "ply\nformat ascii 1.0\nelement vertex x\nend_header\n",
         "cannot read as PLY: header line 3: the count of element vertex is not a number"},
        {"cut.ply", plyHead + "0 0 0\n1 0 0\n0 1 0\n", "cannot read as PLY: the file ends before element face 0"},
        {"long.ply", plyHead + "0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
         "cannot read as PLY: line 13 (element face 0): fewer numbers than its properties ask for"},
        {"extra.ply", plyHead + "0 0 0\n1 0 0 0\n0 1 0\n3 0 1 2\n",
         "cannot read as PLY: line 11 (element vertex 1): more numbers than its properties ask for"},
        {"binary.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nend_header\n" + std::string(3, '\0'),
         "cannot read as PLY: the file ends inside element vertex 0"},
        {"short.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n", "cannot read as OFF: line 6: face 0 has fewer indices than its count"},
        {"negative.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 -1 1 2\n",
         "cannot read as OFF: line 6: face 0: '-1' is not a vertex index below 3"},
        {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", "cannot read as OFF: line 6: face 0: '7' is not a vertex index below 3"},
        {"zero.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n0\n3 0 1 2\n", "cannot read as OFF: line 6: face 0 has no corner count from 1"},
        {"faces.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "cannot read as OFF: the file ends before face 1 of 2"},
        {"vertices.off", "OFF\n3000000000 1 0\n0 0 0\n", "cannot read as OFF: the file ends before vertex 1 of 3000000000"},
        // Read, but not a mesh the library can take.
        {"points.ply", plyHead.substr(0, plyHead.find("element face")) + "end_header\n0 0 0\n1 0 0\n0 1 0\n",
         "cannot read as PLY: Validation failed: Mesh  contains no faces"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n", "the OBJ file has no triangles"},
        {"far.obj", "v 0 0 0\nv 3000000 0 0\nv 0 1 0\nf 1 2 3\n", "a vertex coordinate does not fit in 32 bits in the integer unit"},
        {"infinite.off", "OFF\n3 1 0\n0 0 0\ninf 0 0\n0 1 0\n3 0 1 2\n", "a vertex coordinate is not a finite number"},
        // No file to read.
        {"empty.ply", "", "the file is empty"},
        {"absent.off", "-", "no such file"},
        {"folder.obj", "-", "not a regular file"},
    };
    for (const Case& c : cases) {
        const fs::path path = c.content == "-" ? dir / c.name : Write(c.name, c.content);
        // Only MeshFileError is caught. Another exception type leaves the test body and GoogleTest
        // reports it as a failure, so the type of the error is checked along with its text.
        try {
            MeshFiles::ImportMeshFile(path, 1000);
            ADD_FAILURE() << c.name << " was read";
        } catch (const MeshFiles::MeshFileError& e) {
            // The whole message is compared, so the path in front and the exact wording of the
            // reason are both part of what the import promises.
            EXPECT_EQ(std::string(e.what()), path.string() + ": " + c.message) << c.name;
        }
    }
}

// STL files, whatever their extension, keep the project's own reader: its errors, and its rule
// that a solid without facets is a mesh without triangles.
TEST_F(MeshFileImport, StlFilesKeepTheirOwnReader) {
    const fs::path data = fs::path(OZBL_TEST_DATA_DIR) / "stl";
    for (const char* file : {"broken/empty.stl", "broken/incorrectFaceCounter.bin.stl", "broken/missingEndsolid.ascii.stl",
                             "broken/quad.ascii.stl", "broken/twoVertices.ascii.stl"}) {
        // Each file is read twice, directly by the STL importer and through the mesh import. A
        // reader that does not throw leaves its string empty.
        std::string expected, got;
        try {
            StlIo::ImportFile(data / file, 1000);
        } catch (const StlIo::StlImportError& e) {
            expected = e.what();
        }
        try {
            MeshFiles::ImportMeshFile(data / file, 1000);
        } catch (const StlIo::StlImportError& e) {
            got = e.what();
        }
        // Without this check, two readers that both accepted the broken file would leave two empty
        // strings and pass as equal.
        EXPECT_FALSE(expected.empty()) << file;
        EXPECT_EQ(got, expected) << file;
    }
    EXPECT_EQ(MeshFiles::ImportMeshFile(data / "misc" / "faceless.ascii.stl", 1000)->GetNumberOfTriangles(), 0u);
    // Read uses its default unit of 1000, the same as the direct import beside it; the two layouts
    // could not be compared otherwise.
    EXPECT_EQ(Read(data / "polytopes" / "cube.bin.stl"), Layout(*StlIo::ImportFile(data / "polytopes" / "cube.bin.stl", 1000)));
    // An absent file has no content to go by, so .stl or no extension leads to the STL reader and
    // its error type. An absent .off file, in the test above, gives a MeshFileError instead.
    EXPECT_THROW(MeshFiles::ImportMeshFile(dir / "absent.stl", 1000), StlIo::StlImportError);
    EXPECT_THROW(MeshFiles::ImportMeshFile(dir / "absent", 1000), StlIo::StlImportError);
}

// The errors a reader logs are told to the import on the thread that logged them: imports of good
// and bad files on many threads at once each get their own answer.
TEST_F(MeshFileImport, ImportsOnManyThreadsEachGetTheirOwnErrors) {
    const fs::path good = Write("good.off", Off(Octahedron()));
    // Well formed, but the reader logs an error for a face of more than nine corners.
    const fs::path bad = Write("bad.off", "OFF\n10 1 0\n0 0 0\n1 0 0\n2 1 0\n2 2 0\n1 3 0\n0 3 0\n-1 2 0\n-1 1 0\n-1 0 0\n"
                                          "0 -1 0\n10 0 1 2 3 4 5 6 7 8 9\n");
    // Read once before the threads start; afterwards they only compare with it, so it needs no
    // lock.
    const MeshLayout expected = Read(good);
    // The threads count wrong answers here, and the one assertion is made after they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Neighbouring threads start on different files: thread 0 with the good one,
                // thread 1 with the bad one. Each then alternates, making 20 imports of either
                // kind, 320 in all, so logged errors and clean imports overlap.
                const bool readGood = (i + t) % 2 == 0;
                try {
                    const MeshLayout layout = Read(readGood ? good : bad);
                    // Two answers are wrong here: the bad file was read at all, or the good one
                    // gave another mesh. An error meant for another thread shows up in the handler
                    // below, as a good file refused.
                    if (!readGood || !(layout == expected)) ++wrong;
                } catch (const MeshFiles::MeshFileError&) {
                    if (readGood) ++wrong;
                }
            }
        });
    }
    // All threads must end before the count is read and before the paths and layout they refer to
    // go out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
