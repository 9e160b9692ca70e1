// STL import: the sample files, the malformed ones, and the integer conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "MeshQueries/MeshTriangles.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Stl/StlImport.h"

namespace {

// Checks STL import end to end: sample files and byte buffers built in memory go through
// ImportFile or ImportBuffer, and the resulting mesh or the exact error text is compared with what
// is expected. Tables hold the sample files that must be read and those that must be refused, and
// one test keeps the folder of broken files in step with them. Walk lists triangles in visiting
// order, so a test can set them against the order of facets in the input. The tests share no
// changing state and can run in any order.
const std::filesystem::path kStl = std::filesystem::path(OZBL_TEST_DATA_DIR) / "stl";

// Binary mode keeps line ends and byte offsets as they are on disk. A file that cannot be opened
// gives an empty vector, not an error.
std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pointers refer to triangles inside the mesh, so the result must not outlive it. The position
// in the vector is the visiting order, which the callers compare with the order of facets in the
// input.
std::vector<const MStlTriangle*> Walk(const MStlBase& mesh) {
    std::vector<const MStlTriangle*> out;
    MeshQueries::ForEachMeshTriangle(
        mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) { out.push_back(t.triangle); });
    return out;
}

// Turns a refusal into its message; an empty string means the file was read. Exceptions of other
// types pass through and fail the calling test.
std::string ErrorOf(const std::filesystem::path& p) {
    try {
        StlIo::ImportFile(p, 1000);
    } catch (const StlIo::StlImportError& e) {
        return e.what();
    }
    return "";
}

struct ReadCase {
    const char* file;
    std::uint64_t triangles, vertices, surfaces;
    const wchar_t* firstSurfaceName;
    const char* why;  // for files under broken/: why the format lets us read it
};

TEST(StlImport, ReadsWellFormedAndTolerableFiles) {
    // Vertices are counted after equal corners merge: a tetrahedron has 4 * 3 = 12 corners but 4
    // vertices, a cube 12 * 3 = 36 corners but 8. With one face missing, the 3 remaining triangles
    // still touch all 4 vertices.
    const ReadCase cases[] = {
        {"polytopes/triangle.ascii.stl", 1, 3, 1, L"triangle", ""},
        {"polytopes/triangle.bin.stl", 1, 3, 1, L"triangle", ""},
        {"polytopes/tetrahedron.ascii.stl", 4, 4, 1, L"tetrahedron", ""},
        {"polytopes/tetrahedron.min.ascii.stl", 4, 4, 1, L"tetrahedron", ""},
        {"polytopes/tetrahedron.bin.stl", 4, 4, 1, L"tetrahedron", ""},
        {"polytopes/tetrahedronIrregular.ascii.stl", 4, 4, 1, L"tetrahedron irregular", ""},
        {"polytopes/tetrahedronIrregular.bin.stl", 4, 4, 1, L"tetrahedron irregular", ""},
        {"polytopes/tetrahedronMinusZero.bin.stl", 4, 4, 1, L"tetrahedron", "-0 and 0 are one integer vertex"},
        {"polytopes/cube.ascii.stl", 12, 8, 1, L"cube", ""},
        {"polytopes/cube.bin.stl", 12, 8, 1, L"cube", ""},
        {"polytopes/cubeLarge.ascii.stl", 12, 8, 1, L"unit cube", ""},
        {"polytopes/unitCube.ascii.stl", 12, 8, 1, L"unit cube", ""},
        {"polytopes/unitCube.binary.stl", 12, 8, 1, L"unit cube", ""},
        {"misc/faceless.ascii.stl", 0, 0, 1, L"empty", "a solid without facets"},
        {"misc/multiWordName.ascii.stl", 4, 4, 1, L"Model with a multi word name", ""},
        {"misc/namelessSolid.ascii.stl", 4, 4, 1, L"", ""},
        {"broken/missingFace.ascii.stl", 3, 4, 1, L"tetrahedron", "an open surface is still a valid list of facets"},
        {"broken/singleFace.ascii.stl", 1, 3, 1, L"faceOnly", "one facet is a valid solid"},
        {"broken/notANumberNormal.ascii.stl", 4, 4, 1, L"notANumberNormal", "normals are ignored"},
        {"broken/wrongNormal.ascii.stl", 4, 4, 1, L"tetrahedron", "normals are ignored"},
        {"broken/wrongNormals.ascii.stl", 4, 4, 1, L"tetrahedron", "normals are ignored"},
        {"broken/solidNameMismatch.ascii.stl", 4, 4, 1, L"tetrahedron", "the name after endsolid is not checked"},
        {"broken/wrongHeader.bin.stl", 12, 8, 1, L"solid", "binary despite its 'solid' header: the size fits 84 + 50n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.why);
        std::unique_ptr<MStlBase> mesh;
        // An ASSERT, because the lines below dereference the mesh: on a throw the test ends here
        // instead of using a null pointer.
        ASSERT_NO_THROW(mesh = StlIo::ImportFile(kStl / c.file, 1000));
        EXPECT_EQ(mesh->GetNumberOfTriangles(), c.triangles);
        // The triangle count is asked for in three ways, from the mesh, from its properties and by
        // walking it, and all must agree.
        EXPECT_EQ(mesh->GetProperties().GetNumTriangles(), c.triangles);
        EXPECT_EQ(mesh->GetNumberOfVertices(), c.vertices);
        EXPECT_EQ(mesh->GetFeature()->GetNumberOfSurfaces(), c.surfaces);
        // Surface 0 must exist even for a solid without facets, which gives 0 triangles but still
        // 1 surface.
        EXPECT_EQ(mesh->GetFeature()->GetSurface(0)->GetName(), c.firstSurfaceName);
        EXPECT_EQ(Walk(*mesh).size(), c.triangles);
    }
}

struct RejectCase {
    const char* file;
    // Starts with the colon that follows the path. ASCII errors go on with a line number, binary
    // ones with the problem itself.
    const char* messagePart;  // what the message must say, after the file name
    const char* why;
};

TEST(StlImport, RejectsMalformedFilesWithAClearMessage) {
    // The binary numbers follow from 84 + 50n: 284 = 84 + 4 * 50 leaves room for 4 facets, not 66.
    // 333 = 84 + 4 * 50 + 49 has room for the 4 facets it claims, yet is refused because of the 49
    // bytes left over.
    const RejectCase cases[] = {
        {"broken/empty.stl", ": the file is empty", ""},
        {"broken/fourVertices.ascii.stl", ":7: expected 'endloop' (a facet has three vertices), found 'vertex'", ""},
        {"broken/twoVertices.ascii.stl", ":6: expected 'vertex' (a facet has three), found 'endloop'", ""},
        {"broken/quad.ascii.stl", ":7: expected 'endloop' (a facet has three vertices), found 'vertex'", ""},
        {"broken/missingNormal.ascii.stl", ":24: expected a normal component, found 'outer'", ""},
        {"broken/missingEndsolid.ascii.stl", ":30: the file ends before 'endsolid'",
         "a file cut after a facet looks the same: reading it would lose triangles silently"},
        {"broken/incorrectFaceCounter.bin.stl", ": binary STL facet count 66 disagrees with the file size 284 (room for 4 facets)",
         ""},
        {"misc/multiWordName.bin.stl", ": binary STL facet count 4 disagrees with the file size 333 (room for 4 facets, plus 49 stray bytes)",
         "its float bytes were rewritten by a text conversion, so its coordinates are damaged"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.why);
        const auto path = kStl / c.file;
        // The whole message is compared, path included, so any change of wording in the importer
        // must be made in the table too.
        EXPECT_EQ(ErrorOf(path), path.string() + c.messagePart);
    }
}

// A file added to the broken folder fails here until it is named. The set is a hand-kept copy of
// the names in the two tables above, so a new file needs a row in one of them as well as an entry
// here; a name without a file goes unnoticed by this test.
TEST(StlImport, EveryBrokenFileIsClassified) {
    std::set<std::string> known = {"empty.stl", "fourVertices.ascii.stl", "twoVertices.ascii.stl", "quad.ascii.stl",
                                   "missingNormal.ascii.stl", "missingEndsolid.ascii.stl",
                                   "incorrectFaceCounter.bin.stl", "missingFace.ascii.stl", "singleFace.ascii.stl",
                                   "notANumberNormal.ascii.stl", "wrongNormal.ascii.stl", "wrongNormals.ascii.stl",
                                   "solidNameMismatch.ascii.stl", "wrongHeader.bin.stl"};
    for (const auto& entry : std::filesystem::directory_iterator(kStl / "broken"))
        EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path() << " is in no table";
}

// Every triangle of the binary bunny, in file order, against a direct decoding of the file; the
// vertex count against the number of distinct integer corners.
TEST(StlImport, BinaryTrianglesKeepFileOrderAndMergeEqualCorners) {
    const auto bytes = ReadAll(kStl / "bunny.bin.stl");
    // The coarse unit makes corners merge that differ as floats: 0.01 and 0.02 become 10 and 20 at
    // 1000 per unit, but both round to 0 at 7 per unit.
    for (std::int32_t ie : {1000, 7}) {
        SCOPED_TRACE(ie);
        auto mesh = StlIo::ImportBuffer(bytes.data(), bytes.size(), "bunny", ie);
        const auto walk = Walk(*mesh);
        std::uint32_t n;
        // The count sits after the 80-byte header, and the facets start at 84. Each takes 50
        // bytes, with 12 bytes of normal before the 36 bytes of corners. Copying with memcpy
        // avoids reading through a misaligned pointer.
        std::memcpy(&n, bytes.data() + 80, 4);
        // Must hold before the loop, which indexes the walk by facet number.
        ASSERT_EQ(walk.size(), n);
        std::set<std::tuple<int, int, int>> distinct;
        for (std::uint32_t t = 0; t < n; ++t) {
            float c[9];
            std::memcpy(c, bytes.data() + 84 + 50 * t + 12, sizeof c);
            for (int k = 0; k < 3; ++k) {
                // Widening to double before multiplying avoids rounding the product to float.
                // lround takes halves away from zero, so 0.5 at 7 per unit is 3.5 and becomes 4.
                const auto x = static_cast<int>(std::lround(double(c[3 * k]) * ie));
                const auto y = static_cast<int>(std::lround(double(c[3 * k + 1]) * ie));
                const auto z = static_cast<int>(std::lround(double(c[3 * k + 2]) * ie));
                const MStlVertex& v = walk[t]->GetVertex(k);
                ASSERT_EQ(std::tie(v.x, v.y, v.z), std::tie(x, y, z)) << "triangle " << t << " corner " << k;
                distinct.emplace(x, y, z);
            }
        }
        // The set holds corners after rounding, so equality means that corners meeting in one
        // integer point share a record and that no surplus records exist.
        EXPECT_EQ(mesh->GetNumberOfVertices(), distinct.size());
    }
}

std::unique_ptr<MStlBase> FromText(const std::string& text, std::int32_t ie = 1000) {
    return StlIo::ImportBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), "text", ie);
}

std::string OneFacet(const std::string& x) {
    return "solid s\nfacet normal 0 0 1\nouter loop\nvertex " + x + " 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\nendsolid s\n";
}

TEST(StlImport, AsciiCoordinatesAndStructure) {
    struct Case {
        std::string x;
        std::int32_t ie;
        std::int32_t expected;
    } ok[] = {{"1.5", 1000, 1500}, {"+2", 1000, 2000}, {"-0.0005", 1000, -1}, {"0.0005", 1000, 1}, {"1e-50", 1000, 0},
              {"2147483520", 1, 2147483520}, {"-2147483648", 1, std::numeric_limits<std::int32_t>::min()}};
    // The cases cover halves, which round away from zero in both directions, a value too small for
    // a float, which becomes 0, and the ends of the range: 2147483520 is the largest float below
    // 2^31, and -2^31 is exactly the smallest 32-bit integer.
    for (const Case& c : ok) {
        SCOPED_TRACE(c.x);
        auto mesh = FromText(OneFacet(c.x), c.ie);
        const MStlVertex& v = mesh->GetFeature()->GetSurface(0)->GetFirstTriangle()->GetData().GetVertex(0);
        // The text is read as a float, then widened: std::lround(double(float(text)) * ie).
        EXPECT_EQ(v.x, std::lround(double(std::strtof(c.x.c_str(), nullptr)) * c.ie));
        // The literal value guards against the formula above and the importer being wrong in the
        // same way.
        EXPECT_EQ(v.x, c.expected);
    }
    // 1e39 is beyond the largest float and so counts as not finite. 2147484 * 1000 exceeds
    // 2147483647. Floats near -2147483.6485 are 0.25 apart, so it is read as -2147483.75 and gives
    // -2147483750, below the 32-bit minimum. The last two must be refused as whole tokens, not
    // read up to the first odd character.
    const std::pair<std::string, std::string> bad[] = {
        {"nan", "text:4: a vertex coordinate is not a finite number"},
        {"-inf", "text:4: a vertex coordinate is not a finite number"},
        {"1e39", "text:4: a vertex coordinate is not a finite number"},
        {"2147484", "text:4: a vertex coordinate does not fit in 32 bits in the integer unit"},
        {"-2147483.6485", "text:4: a vertex coordinate does not fit in 32 bits in the integer unit"},
        {"1.0.0", "text:4: expected a vertex coordinate, found '1.0.0'"},
        {"0x10", "text:4: expected a vertex coordinate, found '0x10'"},
    };
    for (const auto& [x, message] : bad) {
        SCOPED_TRACE(x);
        try {
            FromText(OneFacet(x));
            // Without this, input that is wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const StlIo::StlImportError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(StlImport, AsciiSolidsBecomeSurfacesInOrder) {
    // The substr keeps the bare facet by dropping the 8 characters of the solid line and the 11 of
    // the endsolid line, so that it can be wrapped in capital keywords. The blank lines at the end
    // must be ignored.
    auto mesh = FromText("SOLID a\n" + OneFacet("5").substr(8, OneFacet("5").size() - 8 - 11) + "ENDSOLID a\n" +
                         OneFacet("7") + "\n\n");
    ASSERT_EQ(mesh->GetFeature()->GetNumberOfSurfaces(), 2u);
    EXPECT_EQ(mesh->GetFeature()->GetSurface(0)->GetName(), L"a");
    EXPECT_EQ(mesh->GetFeature()->GetSurface(1)->GetName(), L"s");
    const auto walk = Walk(*mesh);
    ASSERT_EQ(walk.size(), 2u);
    EXPECT_EQ(walk[0]->GetVertex(0).x, 5000);
    EXPECT_EQ(walk[1]->GetVertex(0).x, 7000);
    EXPECT_EQ(walk[0]->GetVertexPtr(1), walk[1]->GetVertexPtr(1));  // merged across solids
    EXPECT_THROW(FromText(OneFacet("1") + "garbage"), StlIo::StlImportError);
    try {
        FromText("solid s\nfacet normal 0 0 1\nouter loop\nvertex 1 2");
        ADD_FAILURE() << "accepted";
    } catch (const StlIo::StlImportError& e) {
        EXPECT_EQ(std::string(e.what()), "text:4: expected a vertex coordinate, found the end of the file");
    }
}

TEST(StlImport, BinaryEdgeCases) {
    // The claimed count and the number of records written are separate, so that they can disagree.
    // x becomes the first coordinate of each facet's first corner; all other coordinates stay 0.
    auto binary = [](std::uint32_t count, std::size_t facets, float x = 0) {
        std::vector<unsigned char> b(84 + 50 * facets, 0);
        // The header starts like ASCII text on purpose: these buffers must still be treated as
        // binary.
        std::memcpy(b.data(), "solid binary", 12);
        std::memcpy(b.data() + 80, &count, 4);
        for (std::size_t t = 0; t < facets; ++t) std::memcpy(b.data() + 84 + 50 * t + 12, &x, 4);
        return b;
    };
    auto error = [](const std::vector<unsigned char>& b) -> std::string {
        try {
            StlIo::ImportBuffer(b.data(), b.size(), "bin", 1000);
        } catch (const StlIo::StlImportError& e) {
            return e.what();
        }
        return "";
    };
    // A bare 84-byte header with count 0 is a valid, empty mesh.
    auto header = binary(0, 0);
    EXPECT_EQ(StlIo::ImportBuffer(header.data(), header.size(), "bin", 1000)->GetNumberOfTriangles(), 0u);
    // One byte short of three facets: 84 + 150 - 1 = 233, which is 84 + 2 * 50 + 49.
    auto truncated = binary(3, 3);
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(error(truncated), "bin: binary STL facet count 3 disagrees with the file size 233 (room for 2 facets, plus 49 stray bytes)");
    // 84 + 50 * 4294967295 does not fit in 32 bits and would wrap to 34, so the size check needs
    // wider arithmetic.
    EXPECT_EQ(error(binary(0xffffffffu, 1)), "bin: binary STL facet count 4294967295 disagrees with the file size 134 (room for 1 facets)");
    const std::vector<unsigned char> shortHeader(40, 'x');
    EXPECT_EQ(error(shortHeader), "bin: not ASCII STL, and too short for a binary STL header (40 of 84 bytes)");
    // Both facets are bad, and the first is reported, counted from 0. In the next check 3e6 is
    // finite, but 3e6 * 1000 exceeds the 32-bit range.
    EXPECT_EQ(error(binary(2, 2, std::numeric_limits<float>::infinity())), "bin: facet 0: a vertex coordinate is not a finite number");
    EXPECT_EQ(error(binary(2, 2, 3e6f)), "bin: facet 0: a vertex coordinate does not fit in 32 bits in the integer unit");
    EXPECT_EQ(ErrorOf(kStl / "no-such.stl"), (kStl / "no-such.stl").string() + ": no such file");
    EXPECT_EQ(ErrorOf(kStl), kStl.string() + ": not a regular file");
}

// Every prefix of every small sample file, in a buffer of exactly that size (so that the address
// sanitizer sees any read past the end), is either read or rejected with an import error.
TEST(StlImport, EveryTruncationIsReadOrRejected) {
    for (const char* folder : {"polytopes", "misc", "broken"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kStl / folder)) {
            const auto bytes = ReadAll(entry.path());
            // Runs from the empty buffer up to the whole file. The work grows with the square of
            // the file size, which is why the folders hold small files and the bunny is left out.
            for (std::size_t n = 0; n <= bytes.size(); ++n) {
                auto copy = std::make_unique<unsigned char[]>(n);
                if (n > 0) std::memcpy(copy.get(), bytes.data(), n);
                try {
                    StlIo::ImportBuffer(copy.get(), n, "cut", 1000);
                } catch (const StlIo::StlImportError&) {
                } catch (const std::exception& e) {
                    // Refusals end in the handler before this one; another standard exception is
                    // recorded as a failure, and the loop goes on with the next length.
                    ADD_FAILURE() << entry.path() << " cut at " << n << ": " << e.what();
                }
            }
        }
    }
}

}  // namespace
