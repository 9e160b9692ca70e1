// Runs the zorbel binary and checks its output contracts, exit codes and help texts.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/meshgen/MeshGenerators.h"

namespace {

namespace fs = std::filesystem;

// Each test writes its input files into a scratch folder, starts the real binary there as a child
// process and compares what comes back. Run does the starting and returns this struct, whose two
// strings hold everything the child wrote to standard output and standard error. Most expected
// outputs are written out in full, so a change to a column, a digit or the order of rows fails a
// test. Status 0 stands for success, 1 for bad input files or failed output, and 2 for a bad
// command line. Fixture meshes come from a data folder, while other meshes are written as text by
// the tests.
struct Outcome {
    int status = -1;  // exit status, or -1 when the process did not exit normally (a crash)
    std::string out;
    std::string err;
};

// Binary mode keeps carriage returns and PNG bytes as they are. A file that cannot be opened reads
// as an empty string, so a missing picture fails the caller's comparison instead of throwing here.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder per test, with the fixtures' paths at hand.
class ZorbelTool : public ::testing::Test {
protected:
    // The folder's name joins the process id and the test's name, so tests running in parallel
    // processes stay apart. Removing it first clears what an earlier process with the same id may
    // have left behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zorbel-test-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Run changes the child's working directory before starting the binary, so a relative data
    // path would be looked up in the scratch folder. ZORBEL_TEST_DATA therefore has to be
    // absolute, and so does ZORBEL_BINARY.
    static std::string Data(const std::string& name) { return std::string(ZORBEL_TEST_DATA) + "/" + name; }

    // Returns the full path for use as an argument. The temporary stream is closed before the
    // return, so the child sees the whole content. Writing the same name again replaces the file,
    // which the loops below use to feed one case after another.
    std::string Write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }

    // Runs zorbel with `arguments` in the scratch folder; its standard output goes to `output`
    // when given (and is then not read back).
    Outcome Run(const std::vector<std::string>& arguments, const fs::path& output = {}) {
        return Finish(Start(arguments, output), output);
    }

    // Starts zorbel as Run does, without waiting for it.
    pid_t Start(const std::vector<std::string>& arguments, const fs::path& output = {}) {
        const fs::path outPath = output.empty() ? dir / ".stdout" : output, errPath = dir / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(ZORBEL_BINARY));
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ZORBEL_BINARY, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for a zorbel that Start started with the same `output`.
    Outcome Finish(pid_t pid, const fs::path& output = {}) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (output.empty()) outcome.out = ReadAll(dir / ".stdout");
        outcome.err = ReadAll(dir / ".stderr");
        return outcome;
    }

    fs::path dir;
};

// Two flat triangles over the origin, at z = 0 (low.stl) and z = 10 (high.stl), in length units.
TEST_F(ZorbelTool, DistanceRowsPerPointAndMesh) {
    // The header, the comment and the blank line get no index, so the four remaining lines are
    // points 0 to 3. One of them ends in a carriage return and line feed, which must not become
    // part of its last number.
    const std::string points = Write("p.csv", "x,y,z\n0,0,1\n# a comment\n\n0,0,0.1\r\n1,1,1.5\n0,0,25\n");
    const Outcome all = Run({"distance", "--points", points, Data("low.stl"), Data("high.stl")});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out,
              "point,mesh,distance\n"
              "0,0,1\n0,1,9\n"
              "1,0,0.10000000000000001\n1,1,9.9000000000000004\n"
              "2,0,1.5\n2,1,8.5\n"
              "3,0,25\n3,1,15\n");
    EXPECT_EQ(all.err, "");

    struct BoundCase {
        std::string max;
        std::string rows;  // the rows of point 3, at 25 and 15
    };
    // Point 3 is 25 from the first mesh and 15 from the second. A bound of 15 drops both, because
    // a distance must be strictly below it; -20 acts like 20; and 1e400, too large for a double,
    // acts as no bound. A row beyond the bound stays, with its distance empty.
    const BoundCase bounds[] = {
        {"20", "3,0,\n3,1,15\n"},  {"-20", "3,0,\n3,1,15\n"}, {"15", "3,0,\n3,1,\n"},
        {"inf", "3,0,25\n3,1,15\n"}, {"1e400", "3,0,25\n3,1,15\n"}, {"0", "3,0,\n3,1,\n"},
    };
    for (const BoundCase& b : bounds) {
        // Here the value is joined to the option with an equals sign; other tests pass it as a
        // separate argument, and both forms must work.
        const Outcome bounded = Run({"distance", "--max=" + b.max, "--points", points, Data("low.stl"), Data("high.stl")});
        EXPECT_EQ(bounded.status, 0) << b.max << ": " << bounded.err;
        EXPECT_TRUE(bounded.out.ends_with(b.rows)) << b.max << ":\n" << bounded.out;
    }
}

TEST_F(ZorbelTool, DistanceHonoursTheUnit) {
    // Another integer unit changes the mesh's and the point's coordinates, not the answer's unit.
    const std::string points = Write("p.csv", "0,0,0.25\n");
    const Outcome r = Run({"distance", "--ie", "10", "--points", points, Data("low.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "point,mesh,distance\n0,0,0.25\n");
    // A points file with nothing but comments is not an error: the header is still printed,
    // without rows.
    const Outcome empty = Run({"distance", "--points", Write("none.csv", "# nothing\n"), Data("low.stl")});
    EXPECT_EQ(empty.out, "point,mesh,distance\n");
}

// The nearest triangle, the point on it and its feature; empty fields beyond the bound.
TEST_F(ZorbelTool, ClosestRowsNameTriangleDistancePointAndFeature) {
    // Point 2 lies beside the triangle: from (20, 0, 0) the nearest place is (8, -6, 0) on the
    // edge between corners 1 and 2, at sqrt(12^2 + 6^2) = 13.416. Point 3 lies past a corner,
    // (-10, -10, 0), at sqrt(100 + 100 + 9) = 14.457. Point 4 is 25 from the first mesh, over the
    // bound of 20, so its six result fields are empty.
    const std::string points = Write("p.csv", "x,y,z\n0,0,1\n0.5,0.5,-2\n20,0,0\n-20,-20,3\n0,0,25\n");
    const Outcome r = Run({"closest", "--max", "20", "--points", points, Data("low.stl"), Data("high.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "point,mesh,distance,triangle,x,y,z,feature\n"
              "0,0,1,0,0,0,0,face\n0,1,9,0,0,0,10,face\n"
              "1,0,2,0,0.5,0.5,0,face\n1,1,12,0,0.5,0.5,10,face\n"
              "2,0,13.416407864998739,0,8,-6,0,edge12\n2,1,16.733200530681511,0,8,-6,10,edge12\n"
              "3,0,14.456832294800961,0,-10,-10,0,vertex0\n3,1,15.779733838059499,0,-10,-10,10,vertex0\n"
              "4,0,,,,,,\n4,1,15,0,0,0,10,face\n");
    EXPECT_EQ(r.err, "");
}

// The triangle is the facet's index in the file, solid after solid, whatever order the tree keeps
// (row.stl's tree holds its five triangles as 0, 1, 2, 4, 3); the feature names the facet's corners.
TEST_F(ZorbelTool, ClosestTriangleIsTheFacetIndexInTheFile) {
    struct Case {
        std::string point;
        std::string row;  // the row after "0,0,"
    };
    // The cases reach a face, two corners and two edges. The first three have their answers on
    // triangles 3 and 4, which the tree stores in swapped order, so printing the position in the
    // tree instead of the facet index would fail them. Edge20 runs from the last corner back to
    // the first.
    const Case cases[] = {
        {"30.25,0.25,2", "2,3,30.25,0.25,0,face"},
        {"41,-1,0", "1,4,41,0,0,vertex1"},
        {"39,2,0", "1.4142135623730951,4,40,1,0,vertex2"},
        {"20.5,-3,0", "3,2,20.5,0,0,edge01"},
        {"8,0.5,0", "2,1,10,0.5,0,edge20"},
    };
    for (const Case& c : cases) {
        const Outcome r = Run({"closest", "--ie", "1", "--points", Write("p.csv", c.point + "\n"), Data("row.stl")});
        EXPECT_EQ(r.status, 0) << c.point << ": " << r.err;
        EXPECT_EQ(r.out, "point,mesh,distance,triangle,x,y,z,feature\n0,0," + c.row + "\n") << c.point;
    }
    // The first solid holds facet 0 at z = 0, the second holds facets 1 and 2 at z = 5 and z = 9.
    // The point at z = 8.5 must name triangle 2; a count restarted for each solid would give 1.
    const std::string solids = Write("two.stl",
                                     "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                                     "   vertex 0 1 0\n  endloop\n endfacet\nendsolid a\n"
                                     "solid b\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 5\n   vertex 1 0 5\n"
                                     "   vertex 0 1 5\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n"
                                     "   vertex 0 0 9\n   vertex 1 0 9\n   vertex 0 1 9\n  endloop\n endfacet\n"
                                     "endsolid b\n");
    const Outcome two = Run({"closest", "--points", Write("q.csv", "0.25,0.25,8.5\n0.25,0.25,-1\n"), solids});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out,
              "point,mesh,distance,triangle,x,y,z,feature\n0,0,0.5,2,0.25,0.25,9,face\n1,0,1,0,0.25,0.25,0,face\n");
}

// --barycentric and --normal append u,v,w and nx,ny,nz after feature, each on its own or both in
// that order, with every row form (per mesh, --nearest, beyond the bound); a degenerate facet's
// normal is 0,0,0.
TEST_F(ZorbelTool, ClosestAppendsBarycentricAndNormalColumns) {
    struct Case {
        std::string point;
        std::string row;          // the row after "0,0," without the flags
        std::string barycentric;  // u,v,w
    };
    const Case cases[] = {
        {"30.25,0.25,2", "2,3,30.25,0.25,0,face", "0.5,0.25,0.25"},
        {"41,-1,0", "1,4,41,0,0,vertex1", "0,1,0"},
        {"39,2,0", "1.4142135623730951,4,40,1,0,vertex2", "0,0,1"},
        {"20.5,-3,0", "3,2,20.5,0,0,edge01", "0.5,0.5,0"},
        {"8,0.5,0", "2,1,10,0.5,0,edge20", "0.5,0,0.5"},
        {"0,0,100", ",,,,,", ",,"},
    };
    std::string points, plain = "point,mesh,distance,triangle,x,y,z,feature\n", both = plain, withU = plain,
                        withN = plain;
    both.insert(both.size() - 1, ",u,v,w,nx,ny,nz");
    withU.insert(withU.size() - 1, ",u,v,w");
    withN.insert(withN.size() - 1, ",nx,ny,nz");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string start = std::to_string(i) + ",0," + c.row;
        const bool beyond = c.barycentric == ",,";
        const std::string normal = beyond ? ",," : "0,0,1";
        points += c.point + "\n";
        plain += start + "\n";
        both += start + "," + c.barycentric + "," + normal + "\n";
        withU += start + "," + c.barycentric + "\n";
        withN += start + "," + normal + "\n";
    }
    const std::string file = Write("p.csv", points);
    const std::string row = Data("row.stl");
    const Outcome r = Run({"closest", "--ie", "1", "--max", "50", "--barycentric", "--normal", "--points", file, row});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, both);
    // The order of the flags does not matter; each one alone adds its own columns.
    EXPECT_EQ(Run({"closest", "--normal", "--ie", "1", "--barycentric", "--max", "50", "--points", file, row}).out, both);
    EXPECT_EQ(Run({"closest", "--ie", "1", "--max", "50", "--barycentric", "--points", file, row}).out, withU);
    EXPECT_EQ(Run({"closest", "--ie", "1", "--max", "50", "--normal", "--points", file, row}).out, withN);
    EXPECT_EQ(Run({"closest", "--ie", "1", "--max", "50", "--points", file, row}).out, plain);
    // --nearest prints the same fields, mesh included, and all empty beyond the bound.
    const Outcome nearest =
        Run({"closest", "--nearest", "--ie", "1", "--max", "50", "--barycentric", "--normal", "--points", file, row});
    EXPECT_EQ(nearest.status, 0) << nearest.err;
    std::string expected = both;
    expected.replace(expected.rfind("5,0,"), 4, "5,,");
    EXPECT_EQ(nearest.out, expected);

    // A facet whose corners lie in a line: measured to its segments, without a normal.
    const std::string line = Write("line.stl",
                                   "solid a\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 4 0 0\n"
                                   "   vertex 2 0 0\n  endloop\n endfacet\nendsolid a\n");
    const Outcome degenerate =
        Run({"closest", "--ie", "1", "--barycentric", "--normal", "--points", Write("q.csv", "3,1,0\n"), line});
    EXPECT_EQ(degenerate.status, 0) << degenerate.err;
    EXPECT_EQ(degenerate.out, "point,mesh,distance,triangle,x,y,z,feature,u,v,w,nx,ny,nz\n"
                              "0,0,1,0,3,0,0,edge01,0.25,0.75,0,0,0,0\n");
}

// Measuring on 1, 2 or all threads changes no byte of any command's output.
TEST_F(ZorbelTool, ThreadCountChangesNoOutput) {
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += std::to_string(i % 47 - 3) + "." + std::to_string(i % 10) + "," + std::to_string((i * 7) % 13 - 6) +
                 ",0." + std::to_string(i % 9 + 1) + "\n";
    }
    const std::string points = Write("p.csv", lines);
    const std::string follow = Write("f.txt", std::string(300, '\n'));
    std::string rayLines;
    for (int i = 0; i < 300; ++i) {
        rayLines += std::to_string(i % 43 - 2) + ".5," + std::to_string(i % 11 - 5) + ",5," +
                    std::to_string(i % 5 - 2) + ",0." + std::to_string(i % 7) + ",-1\n";
    }
    const std::string rays = Write("r.csv", rayLines);
    const std::vector<std::vector<std::string>> commands = {
        {"distance", "--max", "9", "--points", points, Data("row.stl"), Data("low.stl"), Data("high.stl")},
        {"closest", "--ie", "3", "--points", points, Data("row.stl"), Data("low.stl"), Data("high.stl")},
        {"closest", "--nearest", "--max", "4", "--points", points, Data("row.stl"), Data("low.stl"), Data("high.stl")},
        {"ray", "--rays", rays, Data("row.stl"), Data("low.stl"), Data("high.stl")},
        {"relink", "--max", "12", "--points", points, "--follow", follow, "--undo", Data("row.stl"), Data("low.stl")},
    };
    for (const auto& command : commands) {
        const Outcome all = Run(command);
        EXPECT_EQ(all.status, 0) << command[0] << ": " << all.err;
        for (const char* threads : {"1", "2"}) {
            std::vector<std::string> limited = command;
            limited.insert(limited.begin() + 1, {"--threads", threads});
            const Outcome r = Run(limited);
            EXPECT_EQ(r.status, 0) << command[0] << " --threads " << threads << ": " << r.err;
            EXPECT_EQ(r.out, all.out) << command[0] << " --threads " << threads;
        }
    }
}

// Long points files are read in blocks and pieces on several threads: every point in file order,
// and the first bad line named by its number, wherever the block and piece boundaries fall.
TEST_F(ZorbelTool, LongPointsFilesKeepOrderAndLineNumbers) {
    std::string lines = "\n# first\nx,y,z\n";
    std::string expected = "point,mesh,distance\n";
    // Point k lies k above the triangle and has index k - 1, so a lost, doubled or misplaced line
    // shifts the output. Mixed line ends and scattered comments make line lengths uneven, and line
    // numbers run ahead of point indices.
    for (int k = 1; k <= 20000; ++k) {
        lines += "0,0," + std::to_string(k) + (k % 3 == 0 ? "\r\n" : "\n");
        if (k % 1000 == 7) lines += "# comment\n\n";
        expected += std::to_string(k - 1) + ",0," + std::to_string(k) + "\n";
    }
    // 20000 is neither a multiple of 3 nor followed by a comment, so the text ends in a single
    // line feed and removing it leaves the last point whole.
    lines.pop_back();  // no line end after the last point
    const Outcome r = Run({"distance", "--points", Write("long.csv", lines), Data("low.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    // A plain truth check, because EXPECT_EQ would print both texts of 20000 lines on a mismatch.
    EXPECT_TRUE(r.out == expected);

    std::string big;
    for (int k = 0; k < 1'500'000; ++k) big += "0,0,1\n";  // 9 MB: more than one block
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"1,2,3\n" + std::string(100000, '\n') + "1,2\n1,2\n", "bad.csv:100002: "},
        {big + "1,2\n", "bad.csv:1500001: "},
        {big.substr(0, 8 * 1024 * 1024 - 3) + "\n1,2,x\n", "bad.csv:1398102: "},
        {"x,y,z\n" + big + "x,y,z\n", "bad.csv:1500002: "},
    };
    for (const Case& c : cases) {
        const Outcome bad = Run({"distance", "--points", Write("bad.csv", c.text), Data("low.stl")});
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.message << "\n" << bad.err;
    }
}

// A point's fields are numbers as strtof reads them, whichever way they are written.
TEST_F(ZorbelTool, PointFieldsAreReadAsStrtofReadsThem) {
    // Signs, surrounding spaces, hexadecimal and missing digits around the decimal point are all
    // accepted; 0x1p1 is 2. The value 1e-50 is too small for a float and counts as 0, whereas
    // 1e39, too large for one, is refused in BadFilesExitWithStatusOneNamingTheFile.
    const std::string points = Write("p.csv", "+0, -0 ,0x1p1\n.25e1,5.,1E0\n0.0000001,1e-50,3.\n");
    const Outcome r = Run({"distance", "--points", points, Data("low.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "point,mesh,distance\n0,0,2\n1,0,1\n2,0,3\n");
}

TEST_F(ZorbelTool, RelinkPrintsLinksResultAndUndo) {
    // The points start linked to mesh 1, nothing, mesh 0 and mesh 0. Point 0 is nearer to mesh 0,
    // and point 1 gains mesh 1 at distance 1. Point 2 is 5 from both and stays with mesh 0. Point
    // 3, at 50 and 40, exceeds the bound of 20 and loses its link. Undo must bring back the
    // starting column, including the empty entry.
    const std::string points = Write("p.csv", "0,0,1\n0,0,9\n0,0,5\n0,0,50\n");
    const std::string follow = Write("f.txt", "1\n\n0\n0\n");
    const Outcome r = Run({"relink", "--max", "20", "--points", points, "--follow", follow, "--undo", Data("low.stl"),
                           Data("high.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "point,before,after\n0,1,0\n1,,1\n2,0,0\n3,0,\nresult,true\n"
              "point,undone\n0,1\n1,\n2,0\n3,0\n");

    // Nothing to change: the result is false, and undo has nothing to take back.
    const Outcome same = Run({"relink", "--points", points, "--follow", Write("g.txt", "0\n1\n0\n1\n"), "--undo",
                              Data("low.stl"), Data("high.stl")});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out,
              "point,before,after\n0,0,0\n1,1,1\n2,0,0\n3,1,1\nresult,false\n"
              "point,undone\n0,0\n1,1\n2,0\n3,1\n");

    // Without a follow file every point starts unlinked, and without --undo the second table is
    // left out.
    const Outcome unlinked = Run({"relink", "--points", points, Data("low.stl")});
    EXPECT_EQ(unlinked.out, "point,before,after\n0,,0\n1,,0\n2,,0\n3,,0\nresult,true\n");
}

TEST_F(ZorbelTool, FollowPrintsTheFollowedMeshAndResult) {
    struct FollowCase {
        std::vector<std::string> options;
        bool withMeshes;
        std::string out;
    };
    // A mesh is followed only when it is less than 3 away: z = 2.999 follows mesh 0, while exactly
    // 3 follows none. Hiding mesh 0 leaves mesh 1 at distance 9, too far to take its place. The
    // result is false only when following is not allowed; finding no mesh, or being given none,
    // still counts as true.
    const FollowCase cases[] = {
        {{"--point", "0,0,1"}, true, "followed,0\nresult,true\n"},
        {{"--point", "0,0,8"}, true, "followed,1\nresult,true\n"},
        {{"--point", "0,0,5"}, true, "followed,none\nresult,true\n"},
        {{"--point", "0,0,3"}, true, "followed,none\nresult,true\n"},
        {{"--point", "0,0,2.999"}, true, "followed,0\nresult,true\n"},
        {{"--point", "0,0,1", "--hidden", "0"}, true, "followed,none\nresult,true\n"},
        {{"--point", "0,0,8", "--hidden", "0,1"}, true, "followed,none\nresult,true\n"},
        {{"--point", "0,0,1", "--not-allowed"}, true, "followed,none\nresult,false\n"},
        {{"--point", "0,0,1"}, false, "followed,none\nresult,true\n"},
    };
    for (const FollowCase& c : cases) {
        std::vector<std::string> arguments{"follow"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (c.withMeshes) arguments.insert(arguments.end(), {Data("low.stl"), Data("high.stl")});
        const Outcome r = Run(arguments);
        // The second option is the point's coordinates, present in every case, and labels the
        // failure.
        EXPECT_EQ(r.status, 0) << c.options[1] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.options[1];
    }
}

// row.stl: five small triangles ten units apart along x (with one integer unit per length unit).
// Widened boxes split about x = 20 into {0, 1}, {2} and {4, 3}.
TEST_F(ZorbelTool, TreeDumpIsOneLineOfJson) {
    // Each node lists its depth, its half-open range in the order array, the lower and upper
    // corners of its box and a last number that is 0 for the leaves. The leaf ranges 0 to 2, 2 to
    // 3 and 3 to 5 cover the order without gaps, and the last one reads as triangles 4 and 3.
    // Boxes are widened by one unit, so x from 0 to 41 becomes -1 to 42.
    const Outcome r = Run({"tree", "--ie", "1", "--dump", Data("row.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"triangles\":5,\"maxDepth\":1,\"order\":[0,1,2,4,3],\"nodes\":["
              "[0,0,5,-1,-1,-1,42,2,1,3],[1,0,2,-1,-1,-1,12,2,1,0],[1,2,3,19,-1,-1,22,2,1,0],"
              "[1,3,5,29,-1,-1,42,2,1,0]]}\n");

    // At the default unit the corners at -10 and 10 become -10000 and 10000, widened by one. A
    // tree of one triangle is a single node at depth 0.
    const Outcome single = Run({"tree", "--dump", Data("low.stl")});
    EXPECT_EQ(single.out,
              "{\"triangles\":1,\"maxDepth\":0,\"order\":[0],\"nodes\":["
              "[0,0,1,-10001,-10001,-1,10001,10001,1,0]]}\n");

    // An empty mesh still has a root. Its box is inverted, with the largest integer as lower
    // corner and the smallest as upper, so it contains no point.
    const Outcome empty = Run({"tree", "--dump", Data("empty.stl")});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out,
              "{\"triangles\":0,\"maxDepth\":0,\"order\":[],\"nodes\":["
              "[0,0,0,2147483647,2147483647,2147483647,-2147483648,-2147483648,-2147483648,0]]}\n");
}

TEST_F(ZorbelTool, TreeStatsNamesItsFigures) {
    const Outcome r = Run({"tree", "--stats", Data("row.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the triangle count is compared by value. Times and query rates change from run to run,
    // so for the others the label is enough.
    for (const char* figure : {"triangles            5\n", "nodes ", "leaves ", "largest leaf ", "depth ",
                               "memory per triangle ", "build time ", "queries per second "}) {
        EXPECT_NE(r.out.find(figure), std::string::npos) << figure << " in\n" << r.out;
    }
}

TEST_F(ZorbelTool, BadCommandLinesExitWithStatusTwoAndUsage) {
    const std::string points = Write("p.csv", "0,0,1\n");
    const std::string low = Data("low.stl");
    // Each entry breaks one rule: an unknown command or option, a missing, repeated or malformed
    // value, a number out of range, or the wrong number of meshes. The unit 4294967296 is 2^32,
    // which would wrap to 0 if cut to 32 bits. Hiding mesh 1 fails because only mesh 0 is given,
    // and --undo=yes because --undo takes no value.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"distance", low},
        {"distance", "--points", points},
        {"distance", "--points", points, "--ie", "0", low},
        {"distance", "--points", points, "--ie", "-3", low},
        {"distance", "--points", points, "--ie", "2.5", low},
        {"distance", "--points", points, "--ie", "4294967296", low},
        {"distance", "--points", points, "--max", "near", low},
        {"distance", "--points", points, "--max", "", low},
        {"distance", "--points", points, "--bogus", low},
        {"distance", "--points", points, "--points", points, low},
        {"distance", low, "--points"},
        {"distance", "--points", points, "--threads", "0", low},
        {"distance", "--points", points, "--threads", "many", low},
        {"relink", "--points", points, "--threads", "5000", low},
        {"closest", "--points", points, "--threads", "-1", low},
        {"closest", low},
        {"closest", "--points", points},
        {"closest", "--points", points, "--undo", low},
        {"relink", "--points", points, "--undo=yes", low},
        {"follow", low},
        {"follow", "--point", "1,2", low},
        {"follow", "--point", "1,2,3,4", low},
        {"follow", "--point", "1,2,nan", low},
        {"follow", "--point", "0,0,0", "--hidden", "1", low},
        {"follow", "--point", "0,0,0", "--hidden", "0,x", low},
        {"tree", low},
        {"tree", "--dump", "--stats", low},
        {"tree", "--dump"},
        {"tree", "--dump", low, low},
        {"demo", "extra"},
        {"compare", low},
        {"compare", low, low, low},
        {"compare", "--tolerance", "0", low, low},
        {"compare", "--tolerance", "-1", low, low},
        {"compare", "--samples-per-area", "-1", low, low},
        {"compare", "--samples-per-area", "inf", low, low},
        {"compare", "--threads", "0", low, low},
        {"compare", "--threads", "two", low, low},
        {"compare", "--threads", "5000", low, low},
    };
    for (const auto& arguments : cases) {
        const Outcome r = Run(arguments);
        // Joins the arguments, so that a failure shows which of the many command lines caused it.
        std::string shown;
        for (const auto& a : arguments) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: zorbel"), std::string::npos) << shown << "\n" << r.err;
        // The message must come first and the usage text after it, so that the reason is not
        // buried below the help.
        EXPECT_TRUE(r.err.starts_with("zorbel: ")) << shown << "\n" << r.err;
    }
}

TEST_F(ZorbelTool, BadFilesExitWithStatusOneNamingTheFile) {
    const std::string low = Data("low.stl");
    const std::string points = Write("points.csv", "0,0,1\n0,0,2\n");
    struct FileCase {
        std::vector<std::string> arguments;
        std::string message;  // part of the message on standard error
    };
    const std::vector<FileCase> cases = {
        {{"distance", "--points", (dir / "absent.csv").string(), low}, "absent.csv"},
        {{"distance", "--points", dir.string(), low}, "is a directory"},
        {{"distance", "--points", Write("short.csv", "x,y,z\n1,2\n"), low}, "short.csv:2"},
        {{"distance", "--points", Write("word.csv", "0,0,1\n\n1,two,3\n"), low}, "word.csv:3"},
        {{"distance", "--points", Write("tail.csv", "1,2,3x\n"), low}, "tail.csv:1"},
        {{"distance", "--points", Write("late.csv", "1,2,3\nx,y,z\n"), low}, "late.csv:2"},
        {{"closest", "--points", Write("bad.csv", "1,2,3\n\n# fine\n4,5\n"), low}, "bad.csv:4"},
        {{"closest", "--points", points, Write("broken.stl", "solid x\n")}, "broken.stl"},
        {{"distance", "--points", Write("nul.csv", std::string("1,2,\0", 5) + "3\n"), low}, "nul.csv:1"},
        {{"distance", "--points", points, (dir / "absent.stl").string()}, "absent.stl"},
        {{"distance", "--points", points, Write("garbage.stl", "solid x\n facet normal 0 0 1\n bogus\n")}, "garbage.stl"},
        {{"distance", "--points", points, Write("zero.stl", "")}, "zero.stl"},
        {{"relink", "--points", points, "--follow", Write("range.txt", "0\n1\n"), low}, "range.txt:2"},
        {{"relink", "--points", points, "--follow", Write("few.txt", "0\n"), low}, "few.txt"},
        {{"relink", "--points", points, "--follow", Write("many.txt", "0\n0\n0\n"), low}, "many.txt:3"},
        {{"relink", "--points", points, "--follow", Write("word.txt", "zero\n\n"), low}, "word.txt:1"},
        {{"tree", "--dump", Write("bad.stl", "solid\n")}, "bad.stl"},
        {{"compare", low, (dir / "absent.stl").string()}, "absent.stl"},
        {{"compare", Write("garbage.stl", "solid x\n facet normal 0 0 1\n bogus\n"), low}, "garbage.stl"},
        {{"compare", low, Data("empty.stl")}, "empty.stl"},
        {{"compare", "--png", (dir / "no" / "such" / "folder.png").string(), low, Data("high.stl")}, "folder.png"},
    };
    for (const FileCase& c : cases) {
        const Outcome r = Run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.message;
    }
}

TEST_F(ZorbelTool, FollowFileToleratesCommentsAndTrailingBlankLines) {
    const std::string points = Write("p.csv", "0,0,1\n0,0,9\n");
    // The comment takes up no point. Of the three blank lines, the first says that point 1 has no
    // link, and the other two are surplus and ignored.
    const Outcome r = Run({"relink", "--points", points, "--follow", Write("f.txt", "# links\n1\n\n\n\n"), Data("low.stl"),
                           Data("high.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "point,before,after\n0,1,0\n1,,1\nresult,true\n");
}

TEST_F(ZorbelTool, HelpForEveryCommand) {
    for (const char* command :
         {"distance", "closest", "ray", "signed", "inside", "relink", "follow", "tree", "demo", "compare"}) {
        const Outcome r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(r.out.starts_with(std::string("usage: zorbel ") + command)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const Outcome top = Run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(top.out.starts_with("usage: zorbel <command>"));
}

// The figures of `zorbel compare`, in their fixed order.
const std::vector<std::string> kCompareNames = {
    "hausdorff_lower", "hausdorff_upper", "hausdorff_ab_lower", "hausdorff_ab_upper", "hausdorff_ba_lower",
    "hausdorff_ba_upper", "witness_ab_x", "witness_ab_y", "witness_ab_z", "witness_ba_x", "witness_ba_y",
    "witness_ba_z", "mean_ab", "mean_ba", "mean_symmetric", "rms_ab", "rms_ba", "median_ab", "median_ba",
    "p95_ab", "p95_ba", "hd95_pooled", "hd95_max", "masd", "nsd_1", "nsd_2"};

// name,value lines as pairs, in order.
std::vector<std::pair<std::string, std::string>> CsvFigures(const std::string& out) {
    // Values stay text, so callers can compare them digit for digit. A line without a comma
    // becomes a name with an empty value.
    std::vector<std::pair<std::string, std::string>> figures;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t comma = line.find(',');
        figures.push_back({line.substr(0, comma), comma == std::string::npos ? "" : line.substr(comma + 1)});
    }
    return figures;
}

// Two equal triangles 10 apart (low.stl at z = 0, high.stl at z = 10): every point of either is
// exactly 10 from the other, so every figure is 10 (up to the rounding of the distance formula), the
// upper bounds within the tolerance above.
TEST_F(ZorbelTool, CompareNamesEveryFigureInOrder) {
    const Outcome r = Run({"compare", Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto figures = CsvFigures(r.out);
    ASSERT_EQ(figures.size(), kCompareNames.size()) << r.out;
    std::map<std::string, double> value;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        EXPECT_EQ(figures[i].first, kCompareNames[i]);
        value[figures[i].first] = std::stod(figures[i].second);
    }
    for (const char* exact : {"hausdorff_lower", "hausdorff_ab_lower", "hausdorff_ba_lower", "mean_ab", "mean_ba",
                              "mean_symmetric", "rms_ab", "rms_ba", "median_ab", "median_ba", "p95_ab", "p95_ba",
                              "hd95_pooled", "hd95_max", "masd"})
        EXPECT_NEAR(value[exact], 10.0, 1e-9) << exact;  // points inside a triangle carry rounding
    EXPECT_EQ(value["nsd_1"], 0.0);  // nothing within the default tolerances 1 and 2
    EXPECT_EQ(value["nsd_2"], 0.0);
    // Default tolerance: 1e-4 of the diagonal of the box around both, sqrt(20^2 + 20^2 + 10^2) = 30.
    for (const char* upper : {"hausdorff_upper", "hausdorff_ab_upper", "hausdorff_ba_upper"}) {
        EXPECT_GE(value[upper], 10.0) << upper;
        EXPECT_LE(value[upper], 10.0 + 30e-4) << upper;
    }
    EXPECT_EQ(value["witness_ab_z"], 0.0);
    EXPECT_EQ(value["witness_ba_z"], 10.0);

    // The same figures, bit for bit, on one thread, and as one JSON object.
    EXPECT_EQ(Run({"compare", "--threads", "1", Data("low.stl"), Data("high.stl")}).out, r.out);
    const Outcome json = Run({"compare", "--json", Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(json.status, 0) << json.err;
    std::string expected = "{";
    for (std::size_t i = 0; i < figures.size(); ++i)
        expected += (i == 0 ? "\"" : ",\"") + figures[i].first + "\":" + figures[i].second;
    EXPECT_EQ(json.out, expected + "}\n");
}

// --nsd-tolerance names its figures as written, in its order, after the others; the figures before
// them do not change.
TEST_F(ZorbelTool, CompareNsdTolerancesAsGiven) {
    const Outcome plain = Run({"compare", Data("low.stl"), Data("high.stl")});
    const Outcome r = Run({"compare", "--nsd-tolerance", "10.5,0.25,1e3", Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto figures = CsvFigures(r.out), before = CsvFigures(plain.out);
    ASSERT_EQ(figures.size(), kCompareNames.size() + 1) << r.out;
    for (std::size_t i = 0; i + 2 < kCompareNames.size(); ++i) EXPECT_EQ(figures[i], before[i]);
    const std::size_t n = figures.size();
    EXPECT_EQ(figures[n - 3], (std::pair<std::string, std::string>{"nsd_10.5", "1"}));
    EXPECT_EQ(figures[n - 2], (std::pair<std::string, std::string>{"nsd_0.25", "0"}));
    EXPECT_EQ(figures[n - 1], (std::pair<std::string, std::string>{"nsd_1e3", "1"}));
    for (const char* bad : {"-1", "1,,2", "1,x", "inf", "2,2", ""}) {
        const Outcome refused = Run({"compare", "--nsd-tolerance", bad, Data("low.stl"), Data("high.stl")});
        EXPECT_EQ(refused.status, 2) << bad << "\n" << refused.err;
        EXPECT_NE(refused.err.find("--nsd-tolerance"), std::string::npos) << bad << "\n" << refused.err;
    }
}

// --b-to-a places B in A's frame by a 4x4 matrix: the identity (however its numbers are separated)
// changes nothing; high.stl moved down by 10 lies on low.stl, triangle for triangle, so every
// distance is exactly 0 (the witness a point of A, in A's frame); anything that is not a rigid
// motion is refused naming the file, exit 1.
TEST_F(ZorbelTool, CompareInTheFrameOfAMatrix) {
    const Outcome plain = Run({"compare", Data("low.stl"), Data("high.stl")});
    const std::string identity = Write("identity.txt", "# B to A\n1,0,0,0\n0 1 0 0\n0, 0,\t1, 0,\n0 0 0 1\n");
    const Outcome same = Run({"compare", "--b-to-a", identity, Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, plain.out);

    const std::string down = Write("down.txt", "1 0 0 0 0 1 0 0 0 0 1 -10 0 0 0 1");
    const Outcome onto = Run({"compare", "--b-to-a", down, Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(onto.status, 0) << onto.err;
    for (const auto& [name, value] : CsvFigures(onto.out)) {
        if (name.rfind("nsd_", 0) == 0) {
            EXPECT_EQ(value, "1") << name;
        } else if (name.rfind("witness", 0) != 0) {
            EXPECT_EQ(value, "0") << name;
        }
    }
    EXPECT_EQ(CsvFigures(onto.out)[11], (std::pair<std::string, std::string>{"witness_ba_z", "0"}));

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"fifteen.txt", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"},
        {"seventeen.txt", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0"},
        {"word.txt", "1 0 0 x 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"nan.txt", "1 0 0 nan 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"inf.txt", "1 0 0 1e999 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"empty.txt", ""},
        {"lastrow.txt", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1"},
        {"scaled.txt", "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1"},
        {"nearly.txt", "1.00000001 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"mirror.txt", "-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"shear.txt", "1 0.001 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
        {"semicolons.txt", "1;0;0;0 0 1 0 0 0 0 1 0 0 0 0 1"},
    };
    for (const auto& [name, content] : bad) {
        const Outcome r = Run({"compare", "--b-to-a", Write(name, content), Data("low.stl"), Data("high.stl")});
        EXPECT_EQ(r.status, 1) << name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << name;
    }
    const Outcome absent = Run({"compare", "--b-to-a", (dir / "absent.txt").string(), Data("low.stl"), Data("high.stl")});
    EXPECT_EQ(absent.status, 1) << absent.err;
    EXPECT_NE(absent.err.find("absent.txt"), std::string::npos) << absent.err;
}

TEST_F(ZorbelTool, CompareDrawsItsPicture) {
    const Outcome plain = Run({"compare", Data("low.stl"), Data("high.stl")});
    // The picture's name is relative and therefore lands in the scratch folder, where the child
    // runs.
    const Outcome r = Run({"compare", "--png", "c.png", "--tolerance", "0.5", Data("low.stl"), Data("high.stl")});
    ASSERT_EQ(r.status, 0) << r.err;
    // These eight bytes are the signature that opens every PNG file; the picture's content is not
    // compared.
    EXPECT_TRUE(ReadAll(dir / "c.png").starts_with("\x89PNG\r\n\x1a\n"));
    // Only the upper bounds may move with the tolerance; the figures are printed all the same.
    EXPECT_EQ(CsvFigures(r.out).size(), CsvFigures(plain.out).size());
    // The first figure, hausdorff_lower, must match as text even with the much coarser tolerance.
    EXPECT_EQ(CsvFigures(r.out)[0], CsvFigures(plain.out)[0]);
}

// The demo needs no files and ends with the picture's path; without arguments zorbel runs it.
TEST_F(ZorbelTool, DemoRunsAndWritesItsPicture) {
    const Outcome r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a name the demo writes into its working directory, yet it prints the full path.
    const fs::path picture = dir / "zorbel-demo.svg";
    EXPECT_TRUE(r.out.ends_with(picture.string() + "\n")) << r.out;
    EXPECT_TRUE(ReadAll(picture).starts_with("<svg ")) << picture;
    EXPECT_NE(r.out.find("result true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every link as before: yes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every link as after the relink: yes"), std::string::npos) << r.out;

    // The shaded picture and the comparison's beside the outline, as PNG files.
    for (const char* png : {"zorbel-demo.png", "zorbel-demo-compare.png"}) {
        EXPECT_TRUE(ReadAll(dir / png).starts_with("\x89PNG\r\n\x1a\n")) << png;
        EXPECT_NE(r.out.find((dir / png).string() + "\n"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("5. CompareSurfaces(femur, femur with a 2 mm bulge, within 0.001 mm)"), std::string::npos) << r.out;

    // The name given for the outline also sets those of the two PNG files: knee.svg brings
    // knee.png and knee-compare.png.
    const Outcome chosen = Run({"demo", "--svg", "knee.svg"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(fs::exists(dir / "knee.svg"));
    EXPECT_TRUE(fs::exists(dir / "knee.png"));
    EXPECT_TRUE(fs::exists(dir / "knee-compare.png"));
    EXPECT_TRUE(chosen.out.ends_with((dir / "knee.svg").string() + "\n")) << chosen.out;
    EXPECT_EQ(Run({"demo", "--svg", (dir / "no" / "such" / "folder.svg").string()}).status, 1);
}

// The box [0,2]^3 as ASCII STL, facets wound counter-clockwise seen from outside.
std::string CubeStl() {
    // The normals are written as zero, so the order of the corners alone tells outside from
    // inside. Reversing one quad would leave the mesh inconsistently oriented and break the
    // expected signs and the "oriented" line.
    const int quads[6][4][3] = {{{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}}, {{0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}},
                                {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, {{0, 2, 0}, {0, 2, 2}, {2, 2, 2}, {2, 2, 0}},
                                {{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}}, {{2, 0, 0}, {2, 2, 0}, {2, 2, 2}, {2, 0, 2}}};
    std::string stl = "solid cube\n";
    for (const auto& q : quads) {
        // Splits each quad into corners 0, 1, 2 and 0, 2, 3, which keeps its winding and gives
        // twelve facets.
        for (const int first : {1, 2}) {
            stl += " facet normal 0 0 0\n  outer loop\n";
            for (const int corner : {0, first, first + 1})
                stl += "   vertex " + std::to_string(q[corner][0]) + " " + std::to_string(q[corner][1]) + " " +
                       std::to_string(q[corner][2]) + "\n";
            stl += "  endloop\n endfacet\n";
        }
    }
    return stl + "endsolid cube\n";
}

// Inside the cube, outside it, on its surface; the open triangle of low.stl is signed by the
// winding number, which calls every point outside it.
// A point or ray with a coordinate that is not finite is read and answered with empty fields, in
// every command that reads a points or rays file; the other rows stay as they are.
TEST_F(ZorbelTool, NonFinitePointsAndRaysGetEmptyFields) {
    const std::string low = Data("low.stl"), high = Data("high.stl");
    const std::string good = Write("good.csv", "0,0,1\n0,0,25\n");
    const std::string mixed = Write("mixed.csv", "0,0,1\nnan,0,1\n0,0,25\n0,-inf,1\n1e39,0,0\n");
    struct CommandCase {
        std::vector<std::string> arguments;  // before the meshes
        std::string emptyFields;            // after "point,mesh" (or "point") of a row without answer
        bool perMesh;                       // a row per point and mesh, or one per point
    };
    const CommandCase commands[] = {
        {{"distance"}, ",", true},
        {{"closest"}, ",,,,,,", true},
        {{"closest", "--nearest"}, ",,,,,,,", false},
        {{"signed"}, ",", true},
        {{"inside"}, ",", true},
    };
    for (const CommandCase& c : commands) {
        auto run = [&](const std::string& points) {
            std::vector<std::string> arguments = c.arguments;
            for (const std::string& a : {std::string("--points"), points, low, high}) arguments.push_back(a);
            return Run(arguments);
        };
        const Outcome valid = run(good), withBad = run(mixed);
        ASSERT_EQ(valid.status, 0) << c.arguments[0] << ": " << valid.err;
        ASSERT_EQ(withBad.status, 0) << c.arguments[0] << ": " << withBad.err;
        // The rows of the good points, renumbered to their place among the bad ones.
        std::istringstream validRows(valid.out), badRows(withBad.out);
        std::string validLine, badLine;
        std::getline(validRows, validLine);
        std::getline(badRows, badLine);
        EXPECT_EQ(badLine, validLine);
        const int meshes = c.perMesh ? 2 : 1;
        for (int p = 0; p < 5; ++p) {
            for (int m = 0; m < meshes; ++m) {
                ASSERT_TRUE(std::getline(badRows, badLine)) << c.arguments[0];
                const std::string prefix = std::to_string(p) + (c.perMesh ? "," + std::to_string(m) : "");
                if (p == 0 || p == 2) {
                    ASSERT_TRUE(std::getline(validRows, validLine));
                    EXPECT_EQ(badLine, std::to_string(p) + validLine.substr(validLine.find(','))) << c.arguments[0];
                } else {
                    EXPECT_EQ(badLine, prefix + c.emptyFields) << c.arguments[0];
                }
            }
        }
    }
    const Outcome rays = Run({"ray", "--rays", Write("r.csv", "0,0,20,0,0,-1\nnan,0,20,0,0,-1\n0,0,20,0,inf,-1\n"), low});
    EXPECT_EQ(rays.status, 0) << rays.err;
    EXPECT_TRUE(rays.out.ends_with("1,0,,,,,,\n2,0,,,,,,\n")) << rays.out;
}

// classify says surface exactly where 'distance --max T' finds a distance, and otherwise what
// 'inside' says.
TEST_F(ZorbelTool, ClassifyAgreesWithDistanceAndInside) {
    const std::string cube = Write("cube.stl", CubeStl()), low = Data("low.stl");
    const std::string points =
        Write("p.csv", "1,1,1\n1,1,2\n1,1,2.04\n1,1,2.06\n0.5,1.5,0.25\n1,1,-0.01\n5,5,5\nnan,1,1\n");
    const Outcome sides = Run({"classify", "--tolerance", "0.05", "--points", points, cube, low});
    const Outcome near = Run({"distance", "--max", "0.05", "--points", points, cube, low});
    const Outcome inside = Run({"inside", "--points", points, cube, low});
    ASSERT_EQ(sides.status, 0) << sides.err;
    std::istringstream s(sides.out), d(near.out), i(inside.out);
    std::string side, distance, in;
    std::getline(s, side);
    std::getline(d, distance);
    std::getline(i, in);
    EXPECT_EQ(side, "point,mesh,side");
    int surfaces = 0, insides = 0;
    while (std::getline(s, side) && std::getline(d, distance) && std::getline(i, in)) {
        const std::string key = side.substr(0, side.rfind(',') + 1);
        const std::string answer = side.substr(key.size());
        if (key.starts_with("7,")) {
            EXPECT_EQ(answer, "") << side;
            continue;
        }
        const bool within = distance.size() > key.size();
        EXPECT_EQ(answer == "surface", within) << side << " / " << distance;
        if (!within) {
            EXPECT_EQ(answer, in.ends_with("true") ? "inside" : "outside") << side << " / " << in;
        }
        surfaces += answer == "surface";
        insides += answer == "inside";
    }
    EXPECT_GT(surfaces, 0);
    EXPECT_GT(insides, 0);
    EXPECT_EQ(Run({"classify", "--points", points, cube}).status, 2) << "--tolerance is required";
}

// Inside the cube, outside it, on its surface; the open triangle of low.stl is signed by the
// winding number, which calls every point outside it.
TEST_F(ZorbelTool, SignedAndInsideRowsPerPointAndMesh) {
    const std::string cube = Write("cube.stl", CubeStl());
    // For the cube these are the centre at -1, a point 1 above the top, one on the top face at 0,
    // and one 0.25 above the bottom face, inside, at -0.25.
    const std::string points = Write("p.csv", "x,y,z\n1,1,1\n1,1,3\n1,1,2\n0.5,1.5,0.25\n");
    const Outcome r = Run({"signed", "--points", points, cube, Data("low.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "point,mesh,signed_distance\n0,0,-1\n0,1,1\n1,0,1\n1,1,3\n2,0,0\n2,1,2\n3,0,-0.25\n3,1,0.25\n");
    // The magnitudes are the distances that 'zorbel distance' prints.
    const Outcome d = Run({"distance", "--points", points, cube, Data("low.stl")});
    std::string unsigned_ = r.out;
    // Each pass removes one minus sign after a comma, until none is left.
    for (std::size_t at; (at = unsigned_.find(",-")) != std::string::npos;) unsigned_.erase(at + 1, 1);
    // The comparison starts at the first line end, because the two header lines differ.
    EXPECT_EQ(unsigned_.substr(unsigned_.find('\n')), d.out.substr(d.out.find('\n')));

    // Both points at distance 1 fall outside the bound and get an empty field, whether inside or
    // outside; 0 and 0.25 stay.
    const Outcome bounded = Run({"signed", "--max", "0.5", "--threads", "1", "--sign", "winding", "--points", points, cube});
    EXPECT_EQ(bounded.status, 0) << bounded.err;
    EXPECT_EQ(bounded.out, "point,mesh,signed_distance\n0,0,\n1,0,\n2,0,0\n3,0,-0.25\n");

    // The point on the cube's surface, point 2, counts as inside.
    const Outcome inside = Run({"inside", "--points", points, cube, Data("low.stl")});
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out,
              "point,mesh,inside\n0,0,true\n0,1,false\n1,0,false\n1,1,false\n2,0,true\n2,1,false\n3,0,true\n"
              "3,1,false\n");

    // Closed means that no edge belongs to just one triangle. The cube's shared corners must be
    // joined for that, while the lone triangle has its three edges open.
    const Outcome stats = Run({"tree", "--stats", cube});
    EXPECT_EQ(stats.status, 0) << stats.err;
    for (const char* line : {"\nclosed               yes\n", "\noriented             yes\n", "\nboundary edges       0\n",
                             "\nnon-manifold edges   0\n"})
        EXPECT_NE(stats.out.find(line), std::string::npos) << line << stats.out;
    const Outcome open = Run({"tree", "--stats", Data("low.stl")});
    EXPECT_NE(open.out.find("\nclosed               no\n"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find("\nboundary edges       3\n"), std::string::npos) << open.out;
}

// The cube of CubeStl with its six faces as quads, in the formats that hold polygons.
std::vector<std::pair<std::string, std::string>> CubeAsPolygons() {
    const char* corners[8] = {"0 0 0", "2 0 0", "2 2 0", "0 2 0", "0 0 2", "2 0 2", "2 2 2", "0 2 2"};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    std::string off = "OFF\n8 6 0\n", obj = "# cube\n", ply =
        "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
    for (const char* c : corners) {
        off += std::string(c) + "\n";
        obj += "v " + std::string(c) + "\n";
        ply += std::string(c) + "\n";
    }
    for (const auto& q : quads) {
        off += "4", obj += "f", ply += "4";
        for (const int i : q) {
            off += " " + std::to_string(i), ply += " " + std::to_string(i);
            obj += " " + std::to_string(i + 1);
        }
        off += "\n", obj += "\n", ply += "\n";
    }
    return {{"cube.off", off}, {"cube.obj", obj}, {"cube.ply", ply}, {"ply-inside.stl", ply}};
}

// Every command reads PLY, OBJ and OFF files (by extension, or by content where the extension
// says otherwise) and answers as for the same triangles in STL, to the byte.
TEST_F(ZorbelTool, MeshFilesOfEveryFormatAnswerAsTheirStl) {
    if (!ZORBEL_READS_MESH_FILES) GTEST_SKIP() << "built without the Open Asset Import Library";
    const std::string cube = Write("cube.stl", CubeStl());
    const std::string points = Write("p.csv", "x,y,z\n1,1,1\n1,1,3\n1,1,2\n0.5,1.5,0.25\n-1,3,0.5\n");
    const std::vector<std::vector<std::string>> commands = {
        {"distance", "--max", "2", "--points", points},
        {"closest", "--points", points},
        {"signed", "--points", points},
        {"inside", "--points", points},
        {"relink", "--points", points},
        {"tree", "--dump"},
        {"compare", Data("low.stl")},
    };
    for (const auto& [name, content] : CubeAsPolygons()) {
        const std::string file = Write(name, content);
        for (const auto& command : commands) {
            std::vector<std::string> withStl = command, withOther = command;
            withStl.insert(command[0] == "compare" ? withStl.begin() + 1 : withStl.end(), cube);
            withOther.insert(command[0] == "compare" ? withOther.begin() + 1 : withOther.end(), file);
            const Outcome expected = Run(withStl), got = Run(withOther);
            EXPECT_EQ(got.status, 0) << name << " " << command[0] << ": " << got.err;
            EXPECT_EQ(got.out, expected.out) << name << " " << command[0];
        }
    }

    struct FileCase {
        std::string name, content, message;
    };
    const FileCase cases[] = {
        {"bad.ply", "ply\nformat ascii 1.0\nelement vertex x\n", "bad.ply: cannot read as PLY: "},
        {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", "index.off: cannot read as OFF: "},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", "lines.obj: the OBJ file has no triangles"},
    };
    for (const FileCase& c : cases) {
        const std::string file = Write(c.name, c.content);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"distance", "--points", points, file}, std::vector<std::string>{"compare", cube, file}}) {
            const Outcome r = Run(arguments);
            EXPECT_EQ(r.status, 1) << c.name << " " << arguments[0];
            EXPECT_TRUE(r.err.starts_with("zorbel: " + file.substr(0, file.size() - c.name.size()) + c.message)) << r.err;
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

// reversedCube.stl is the same cube written with its winding reversed, every facet facing into it,
// as some exporters write: it bounds the same solid, so every rule answers as for the cube, and the
// statistics name the one surface the sign turns around.
TEST_F(ZorbelTool, ReversedCubeIsTheSolidItBounds) {
    const std::string cube = Write("cube.stl", CubeStl());
    const std::string reversed = Data("reversedCube.stl");
    const std::string points = Write("p.csv", "x,y,z\n1,1,1\n1,1,3\n1,1,2\n0.5,1.5,0.25\n3,3,3\n");
    for (const char* rule : {"auto", "normal", "winding"}) {
        SCOPED_TRACE(rule);
        const Outcome distances = Run({"signed", "--sign", rule, "--points", points, reversed});
        EXPECT_EQ(distances.status, 0) << distances.err;
        EXPECT_EQ(distances.out, "point,mesh,signed_distance\n0,0,-1\n1,0,1\n2,0,0\n3,0,-0.25\n4,0,1.7320508075688772\n");
        EXPECT_EQ(distances.out, Run({"signed", "--sign", rule, "--points", points, cube}).out);
        const Outcome inside = Run({"inside", "--sign", rule, "--points", points, reversed});
        EXPECT_EQ(inside.status, 0) << inside.err;
        EXPECT_EQ(inside.out, "point,mesh,inside\n0,0,true\n1,0,false\n2,0,true\n3,0,true\n4,0,false\n");
    }
    const Outcome stats = Run({"tree", "--stats", reversed});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_NE(stats.out.find("\noriented             yes\ninward components    1\nboundary edges "), std::string::npos)
        << stats.out;
    EXPECT_NE(Run({"tree", "--stats", cube}).out.find("\ninward components    0\n"), std::string::npos);
}

// More points than one block holds: every row keeps its point's number and answer across the
// blocks, for each command that prints a row per point and mesh.
TEST_F(ZorbelTool, RowsOfManyPointsCrossBlocksInOrder) {
    const std::string cube = Write("cube.stl", CubeStl());
    const std::size_t count = (std::size_t{1} << 20) + 5;
    std::string lines;
    lines.reserve(count * 6);
    for (std::size_t k = 0; k < count; ++k) lines += k % 3 == 0 ? "1,1,1\n" : "1,1,3\n";
    const std::string points = Write("p.csv", lines);
    struct Case {
        const char* command;
        const char* header;
        const char* inner[2];  // the fields of the rows against the cube and low.stl, for 1,1,1
        const char* outer[2];  // ... for 1,1,3
    };
    const Case cases[] = {
        {"distance", "point,mesh,distance", {"1", "1"}, {"1", "3"}},
        {"signed", "point,mesh,signed_distance", {"-1", "1"}, {"1", "3"}},
        {"inside", "point,mesh,inside", {"true", "false"}, {"false", "false"}},
    };
    for (const Case& c : cases) {
        std::string expected = std::string(c.header) + "\n";
        for (std::size_t k = 0; k < count; ++k) {
            const char* const* fields = k % 3 == 0 ? c.inner : c.outer;
            for (int m = 0; m < 2; ++m) expected += std::to_string(k) + "," + std::to_string(m) + "," + fields[m] + "\n";
        }
        const Outcome r = Run({c.command, "--points", points, cube, Data("low.stl")});
        EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
        EXPECT_TRUE(r.out == expected) << c.command;
    }
}

// A standard output that takes nothing (a full disk) fails the command, however it writes: rows
// through its own buffer, one long text at once, or short lines.
TEST_F(ZorbelTool, FullStandardOutputIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A row of 3000 triangles: its tree dump is longer than the standard output's buffer.
    std::string row = "solid row\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string x = std::to_string(2 * i);
        row += " facet normal 0 0 1\n  outer loop\n   vertex " + x + " 0 0\n   vertex " + x + ".5 0 0\n   vertex " + x +
               " 1 0\n  endloop\n endfacet\n";
    }
    const std::string many = Write("many.stl", row + "endsolid row\n");
    const std::string points = Write("p.csv", "0,0,1\n0,0,9\n");
    const std::vector<std::vector<std::string>> cases = {
        {"tree", "--dump", many},
        {"tree", "--stats", Data("row.stl")},
        {"distance", "--points", points, Data("low.stl")},
        {"inside", "--points", points, Data("low.stl")},
        {"relink", "--points", points, Data("low.stl")},
        {"follow", "--point", "0,0,1"},
        {"compare", "--json", Data("low.stl"), Data("high.stl")},
    };
    for (const auto& arguments : cases) {
        const Outcome r = Run(arguments, "/dev/full");
        EXPECT_EQ(r.status, 1) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(r.err, "zorbel: cannot write to standard output\n") << arguments[0] << " " << arguments[1];
    }
}

TEST_F(ZorbelTool, SignedByNormalsNeedsAClosedMesh) {
    const std::string points = Write("p.csv", "0,0,1\n");
    const std::string cube = Write("cube.stl", CubeStl());
    for (const char* command : {"signed", "inside"}) {
        // The cube comes first and is closed, but no row may be printed for it: one unsuitable
        // mesh fails the whole command before any output. The message gives the index on the
        // command line, 1, along with the path.
        const Outcome r = Run({command, "--sign", "normal", "--points", points, cube, Data("low.stl")});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zorbel: mesh 1 (" + Data("low.stl") + "): the mesh is not closed (3 boundary edges, 0 non-manifold edges)\n");
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"signed", "--sign", "sometimes", "--points", points, cube},
          std::vector<std::string>{"signed", "--threads", "0", "--points", points, cube},
          std::vector<std::string>{"inside", "--threads", "many", "--points", points, cube},
          std::vector<std::string>{"inside", "--max", "2", "--points", points, cube},
          std::vector<std::string>{"inside", "--points", points}}) {
        // An unknown sign method, bad thread counts, a bound that inside does not take and a
        // missing mesh are command line errors, unlike the open mesh above. The usage shown is
        // that of the command itself.
        const Outcome r = Run(arguments);
        EXPECT_EQ(r.status, 2) << arguments[1] << " " << arguments[2];
        EXPECT_TRUE(r.err.starts_with("zorbel: ")) << r.err;
        EXPECT_NE(r.err.find("usage: zorbel " + arguments[0]), std::string::npos) << r.err;
    }
}

// The first triangle each ray meets in the outward cube of CubeStl (side 2): straight down onto a
// corner of the top (the side faces stand parallel to the ray and are not met; of the top's two
// triangles the lower index), from inside up through the top's diagonal (its back), slanted through
// the edge between the top and the front, along the top's plane onto the left face's edge, with a
// zero direction and missing; the bound is exclusive.
TEST_F(ZorbelTool, RayRowsNameTheFirstHitAndItsFace) {
    const std::string cube = Write("cube.stl", CubeStl());
    const std::string rays = Write("r.csv",
                                   "# origin, direction\nox,oy,oz,dx,dy,dz\n0,0,5,0,0,-1\n1,1,1,0,0,1\n\n1,-1,3,0,1,-1\n"
                                   "-1,1,2,1,0,0\n1,1,1,0,0,0\n1,1,5,0,0,-2\n3,3,3,1,1,1\n");
    const Outcome r = Run({"ray", "--rays", rays, cube});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ray,mesh,t,triangle,x,y,z,side\n"
              "0,0,3,2,0,0,2,front\n1,0,1,2,1,1,2,back\n2,0,1,2,1,0,2,front\n3,0,1,8,0,1,2,front\n"
              "4,0,,,,,,\n5,0,1.5,2,1,1,2,front\n6,0,,,,,,\n");
    EXPECT_EQ(r.err, "");
    const Outcome bounded = Run({"ray", "--max", "1.5", "--rays", rays, cube});
    EXPECT_EQ(bounded.status, 0) << bounded.err;
    EXPECT_EQ(bounded.out,
              "ray,mesh,t,triangle,x,y,z,side\n"
              "0,0,,,,,,\n1,0,1,2,1,1,2,back\n2,0,1,2,1,0,2,front\n3,0,1,8,0,1,2,front\n"
              "4,0,,,,,,\n5,0,,,,,,\n6,0,,,,,,\n");

    // Rays against every mesh, meshes inside; the integer unit changes no answer here.
    const std::string down = Write("d.csv", "0,0,20,0,0,-1\n5,-5,-1,0,0,0.5\n");
    const std::string expected = "ray,mesh,t,triangle,x,y,z,side\n"
                                 "0,0,20,0,0,0,0,front\n0,1,10,0,0,0,10,front\n"
                                 "1,0,2,0,5,-5,0,back\n1,1,22,0,5,-5,10,back\n";
    for (const char* ie : {"1000", "8"}) {
        const Outcome two = Run({"ray", "--ie", ie, "--rays", down, Data("low.stl"), Data("high.stl")});
        EXPECT_EQ(two.status, 0) << two.err;
        EXPECT_EQ(two.out, expected) << ie;
    }
}

// One row per point for its nearest mesh: the lower distance, the first listed of two equally near
// meshes, nothing beyond the bound; the rows of the points are those of plain 'closest'.
TEST_F(ZorbelTool, ClosestNearestPrintsOneRowPerPointForItsNearestMesh) {
    const std::string points = Write("p.csv", "x,y,z\n0,0,1\n0,0,9\n0,0,5\n0,0,25\n20,0,0\n");
    const Outcome r = Run({"closest", "--nearest", "--max", "12", "--points", points, Data("low.stl"), Data("high.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "point,mesh,distance,triangle,x,y,z,feature\n"
              "0,0,1,0,0,0,0,face\n1,1,1,0,0,0,10,face\n2,0,5,0,0,0,0,face\n3,,,,,,,\n"
              "4,,,,,,,\n");
    EXPECT_EQ(r.err, "");
    const Outcome swapped = Run({"closest", "--nearest", "--points", points, Data("high.stl"), Data("low.stl")});
    EXPECT_EQ(swapped.status, 0) << swapped.err;
    EXPECT_EQ(swapped.out,
              "point,mesh,distance,triangle,x,y,z,feature\n"
              "0,1,1,0,0,0,0,face\n1,0,1,0,0,0,10,face\n2,0,5,0,0,0,10,face\n3,0,15,0,0,0,10,face\n"
              "4,1,13.416407864998739,0,8,-6,0,edge12\n");
    const Outcome none = Run({"closest", "--nearest", "--points", Write("none.csv", "# nothing\n"), Data("low.stl")});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "point,mesh,distance,triangle,x,y,z,feature\n");
}

// Bad rays files and command lines of the new command and flag.
TEST_F(ZorbelTool, RayAndNearestRefuseBadInput) {
    const std::string low = Data("low.stl");
    const std::string rays = Write("r.csv", "0,0,1,0,0,-1\n");
    const std::string points = Write("p.csv", "0,0,1\n");
    struct FileCase {
        std::string text;
        std::string message;
    };
    const FileCase files[] = {
        {"0,0,1,0,0\n", "bad.csv:1: expected a ray ox,oy,oz,dx,dy,dz of six numbers, got '0,0,1,0,0'"},
        {"# c\n0,0,1,0,0,-1\n0,0,1,0,0,x\n", "bad.csv:3: "},
        {"0,0,1,0,0,-1,7\n", "bad.csv:1: "},
        {"0,0,1,0,0,-1\nox,oy,oz,dx,dy,dz\n", "bad.csv:2: "},
        {"x,y,z\n", "bad.csv:1: "},
    };
    for (const FileCase& c : files) {
        const Outcome r = Run({"ray", "--rays", Write("bad.csv", c.text), low});
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\n" << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Outcome absent = Run({"ray", "--rays", (dir / "absent.csv").string(), low});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("absent.csv"), std::string::npos) << absent.err;

    const std::vector<std::vector<std::string>> usage = {
        {"ray", low},
        {"ray", "--rays", rays},
        {"ray", "--points", points, low},
        {"ray", "--rays", rays, "--max", "far", low},
        {"ray", "--rays", rays, "--threads", "0", low},
        {"ray", "--rays", rays, "--nearest", low},
        {"distance", "--points", points, "--nearest", low},
        {"closest", "--points", points, "--nearest=yes", low},
        {"closest", "--nearest", low},
    };
    for (const auto& arguments : usage) {
        const Outcome r = Run(arguments);
        EXPECT_EQ(r.status, 2) << arguments[0] << " " << arguments[1] << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: zorbel " + arguments[0]), std::string::npos) << r.err;
    }
}

// Whether process `pid` has a handler of its own for `signal` (Linux: its status's SigCgt mask).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    return false;
}

// Ctrl-C stops a long batch or comparison cleanly: exit status 130, and on standard output the
// first rows of the whole answer in order, ending at a row boundary, and nothing after them.
TEST_F(ZorbelTool, CtrlCStopsLongCommandsAtARowBoundary) {
    const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(std::size_t{1} << 20, 10.0f, 3);
    MeshGen::WriteBinaryStl(soup, dir / "sphere.stl");
    const std::size_t pointCount = 1'500'000;
    {
        std::string text, rays;
        for (const auto& p : MeshGen::PointsInBox(soup, pointCount, 4)) {
            char line[96];
            const int length = std::snprintf(line, sizeof line, "%.7g,%.7g,%.7g", p[0], p[1], p[2]);
            text.append(line, length).append("\n");
            rays.append(line, length).append(",1,0.3,-0.2\n");
        }
        Write("p.csv", text);
        Write("r.csv", rays);
    }
    struct Case {
        std::vector<std::string> arguments;
        const char* header;  // the first row of the full answer; null: the answer comes at the end
    };
    const Case cases[] = {
        {{"distance", "--points", "p.csv", "sphere.stl"}, "point,mesh,distance"},
        {{"signed", "--points", "p.csv", "sphere.stl"}, "point,mesh,signed_distance"},
        {{"inside", "--points", "p.csv", "sphere.stl"}, "point,mesh,inside"},
        {{"closest", "--nearest", "--points", "p.csv", "sphere.stl"}, "point,mesh,distance,triangle,x,y,z,feature"},
        {{"ray", "--rays", "r.csv", "sphere.stl"}, "ray,mesh,t,triangle,x,y,z,side"},
        {{"relink", "--points", "p.csv", "sphere.stl"}, nullptr},
        {{"compare", "sphere.stl", "sphere.stl"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const fs::path output = dir / "out.csv";
        const pid_t pid = Start(c.arguments, output);
        // Once zorbel handles SIGINT itself; a batch also once its first rows are out, so that the
        // stop comes in the middle of it. The first block of rows takes over a minute under
        // ThreadSanitizer, hence the generous deadline (a normal build takes about a second).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (std::chrono::steady_clock::now() < deadline &&
               !(Catches(pid, SIGINT) && (c.header == nullptr || fs::file_size(output) > 0)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        const Outcome r = Finish(pid, output);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(r.err, "zorbel: interrupted\n");
        const std::string out = ReadAll(output);
        if (c.header == nullptr) {
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.header);
        std::size_t rows = 0;
        const auto fields = std::count(line.begin(), line.end(), ',');
        while (std::getline(lines, line)) {
            const std::string start = std::to_string(rows) + ",0,";
            ASSERT_TRUE(line.starts_with(start) && std::count(line.begin(), line.end(), ',') == fields) << line;
            ++rows;
        }
        EXPECT_LT(rows, pointCount) << "the command ran to the end";
    }
}

}  // namespace
