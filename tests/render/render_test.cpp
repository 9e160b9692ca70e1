// The software renderer: which pixels a triangle covers, depth order, colours, views, PNG files.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/render/Canvas.h"
#include "tools/render/ColourMap.h"
#include "tools/render/Image.h"
#include "tools/render/OrthographicView.h"
#include "tools/render/PngFile.h"

namespace {

using namespace Render;
using Pixels = std::set<std::pair<int, int>>;

// Draws small scenes in memory and compares the pixels with sets and values worked out by hand. At
// builds the vertices, Covered collects the pixels a drawing changed and Where collects those a
// formula expects, so a coverage test comes down to comparing two sets. The view, downsampling and
// colour map tests check returned values directly. Only the PNG tests touch the disk, through a
// fixture that names their files and removes them after each test.
const Rgb kBackground{0, 0, 0};

// White by default, so that a drawn pixel differs from the black background that Covered compares
// with.
ShadedVertex At(float x, float y, float depth = 0.0f, Rgb c = {255, 255, 255}) {
    return {{x, y, depth}, float(c.r), float(c.g), float(c.b)};
}

// A pixel counts as covered when its colour differs from kBackground, so a triangle drawn in pure
// black would go unnoticed here.
Pixels Covered(const Canvas& canvas) {
    Pixels covered;
    for (int y = 0; y < canvas.Picture().Height(); ++y)
        for (int x = 0; x < canvas.Picture().Width(); ++x)
            if (!(canvas.Picture().At(x, y) == kBackground)) covered.insert({x, y});
    return covered;
}

// The formula is asked about the pixel's centre: pixel (3, 4) is tested at (3.5, 4.5). As a plain
// function pointer, it takes only lambdas without captures.
Pixels Where(int size, bool (*inside)(double, double)) {
    Pixels pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (inside(x + 0.5, y + 0.5)) pixels.insert({x, y});
    return pixels;
}

TEST(Canvas, TriangleCoversThePixelsWhoseCentresItHolds) {
    // Corners off the pixel grid so that no centre lies on an edge: the centre (x+.5, y+.5) is inside
    // exactly when x >= 0, y >= 0 and x + y <= 7. Both windings, and a triangle partly off the picture.
    struct Case {
        const char* name;
        ShadedVertex a, b, c;
        bool (*inside)(double, double);
    };
    // The long edge of the clipped triangle is the line x + y = 15, which does pass through
    // centres such as (3.5, 11.5). The strict comparison expects those pixels to stay uncovered.
    const Case cases[] = {
        {"counter-clockwise", At(0.25f, 0.25f), At(8.25f, 0.25f), At(0.25f, 8.25f),
         [](double x, double y) { return x > 0.25 && y > 0.25 && x + y < 8.5; }},
        {"clockwise", At(0.25f, 0.25f), At(0.25f, 8.25f), At(8.25f, 0.25f),
         [](double x, double y) { return x > 0.25 && y > 0.25 && x + y < 8.5; }},
        {"clipped", At(-5.25f, -5.25f), At(20.25f, -5.25f), At(-5.25f, 20.25f),
         [](double x, double y) { return x + y < 15.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(12, 12, kBackground);
        canvas.DrawTriangle(c.a, c.b, c.c);
        EXPECT_EQ(Covered(canvas), Where(12, c.inside));
    }
}

TEST(Canvas, TrianglesSharingAnEdgeCoverEachPixelOnce) {
    // A square split along its diagonal, which runs through pixel centres: each centre on it goes to
    // one of the two triangles, and together they fill the square.
    Canvas first(10, 10, kBackground), second(10, 10, kBackground);
    // Each triangle gets its own canvas, because on a shared one a pixel covered twice would look
    // the same as a pixel covered once.
    first.DrawTriangle(At(1, 1), At(9, 1), At(9, 9));
    second.DrawTriangle(At(1, 1), At(9, 9), At(1, 9));
    const Pixels a = Covered(first), b = Covered(second);
    Pixels both;
    for (const auto& p : a)
        if (b.count(p)) both.insert(p);
    EXPECT_TRUE(both.empty());
    Pixels all = a;
    all.insert(b.begin(), b.end());
    // The empty intersection rules out double cover, and this union rules out gaps: columns and
    // rows 1 to 8, 64 pixels in all.
    EXPECT_EQ(all, Where(10, [](double x, double y) { return x > 1 && x < 9 && y > 1 && y < 9; }));
}

TEST(Canvas, NearerTriangleWinsInEitherOrder) {
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    for (bool nearFirst : {true, false}) {
        Canvas canvas(8, 8, kBackground);
        // A larger depth is nearer. This triangle holds the centres with x + y < 8 and the far one
        // those with y < x, so (1.5, 0.5) lies in both and (7.5, 5.5) only in the far one.
        const auto drawNear = [&] { canvas.DrawTriangle(At(0, 0, 2.0f, red), At(8, 0, 2.0f, red), At(0, 8, 2.0f, red)); };
        // The far one is tilted: from depth 1 to 1.9, always behind.
        const auto drawFar = [&] { canvas.DrawTriangle(At(0, 0, 1.0f, blue), At(8, 0, 1.9f, blue), At(8, 8, 1.5f, blue)); };
        if (nearFirst) {
            drawNear();
            drawFar();
        } else {
            drawFar();
            drawNear();
        }
        EXPECT_EQ(canvas.Picture().At(1, 0), red) << nearFirst;  // both cover it
        EXPECT_EQ(canvas.Picture().At(7, 5), blue) << nearFirst; // only the far one
        // The depth kept must be the winner's too; a far triangle drawn later must not overwrite
        // it.
        EXPECT_FLOAT_EQ(canvas.DepthAt(1, 0), 2.0f);
    }
}

TEST(Canvas, ColoursBlendAcrossTheTriangle) {
    Canvas canvas(30, 30, kBackground);
    canvas.DrawTriangle(At(0, 0, 0, {255, 0, 0}), At(30, 0, 0, {0, 255, 0}), At(0, 30, 0, {0, 0, 255}));
    // Pixel (9, 9) has its centre (9.5, 9.5) at the weights 1 - 19/30, 9.5/30 and 9.5/30.
    const Rgb c = canvas.Picture().At(9, 9);
    // Half a colour step of tolerance admits rounding but not truncation: green is 80.75, so 81
    // passes and 80 does not.
    EXPECT_NEAR(c.r, (1.0 - 19.0 / 30.0) * 255, 0.5);
    EXPECT_NEAR(c.g, 9.5 / 30.0 * 255, 0.5);
    EXPECT_NEAR(c.b, 9.5 / 30.0 * 255, 0.5);
}

TEST(OrthographicView, ViewsPutTheAxesWhereDrawingsDo) {
    // A box 0..2 in x, 0..4 in y, 0..8 in z, in a 100 x 100 picture without margin.
    struct Case {
        ViewDirection direction;
        std::array<float, 3> step;  // a step along a world axis ...
        float dx, dy, ddepth;       // ... and where it moves on the screen (signs only)
    };
    // Screen y grows downwards, so a step up in the world gives dy = -1. A step towards the viewer
    // raises the depth, which is -y for Front, +x for Right and +z for Top.
    const Case cases[] = {
        {ViewDirection::Front, {1, 0, 0}, 1, 0, 0}, {ViewDirection::Front, {0, 0, 1}, 0, -1, 0},
        {ViewDirection::Front, {0, -1, 0}, 0, 0, 1}, {ViewDirection::Right, {0, 1, 0}, 1, 0, 0},
        {ViewDirection::Right, {0, 0, 1}, 0, -1, 0}, {ViewDirection::Right, {1, 0, 0}, 0, 0, 1},
        {ViewDirection::Top, {1, 0, 0}, 1, 0, 0},    {ViewDirection::Top, {0, 1, 0}, 0, -1, 0},
        {ViewDirection::Top, {0, 0, 1}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const OrthographicView view(c.direction, {0, 0, 0}, {2, 4, 8}, 100, 100, 0);
        const ScreenPoint o = view.Project({1, 2, 4}), p = view.Project({1 + c.step[0], 2 + c.step[1], 4 + c.step[2]});
        EXPECT_NEAR(o.x, 50.0f, 1e-4f);  // the box's centre is the picture's
        EXPECT_NEAR(o.y, 50.0f, 1e-4f);
        // Gives -1, 0 or 1; the dead band of 1e-6 keeps rounding noise on an unmoved axis from
        // counting as a move.
        auto sign = [](float v) { return float((v > 1e-6f) - (v < -1e-6f)); };
        EXPECT_EQ(sign(p.x - o.x), c.dx);
        EXPECT_EQ(sign(p.y - o.y), c.dy);
        EXPECT_EQ(sign(p.depth - o.depth), c.ddepth);
    }
    // The box's longest side on the screen fills the picture: 8 units of z in 100 pixels.
    EXPECT_FLOAT_EQ(OrthographicView(ViewDirection::Front, {0, 0, 0}, {2, 4, 8}, 100, 100, 0).Scale(), 12.5f);
    // A NaN corner must be refused at construction, before it can spread into every projected
    // coordinate.
    EXPECT_THROW(OrthographicView(ViewDirection::Top, {0, 0, 0}, {NAN, 1, 1}, 100, 100, 0), std::invalid_argument);
}

TEST(Image, DownsampleAveragesBlocks) {
    Image big(4, 2, Rgb{0, 0, 0});
    big.At(0, 0) = {255, 255, 255};
    big.At(1, 1) = {255, 0, 0};
    const Image small = Downsample(big, 2);
    ASSERT_EQ(small.Width(), 2);
    // The block holds one white, one red and two black pixels: red is 510 / 4 = 127.5, rounded up
    // to 128, and green and blue are 255 / 4 = 63.75, rounded to 64.
    EXPECT_EQ(small.At(0, 0), (Rgb{128, 64, 64}));
    EXPECT_EQ(small.At(1, 0), (Rgb{0, 0, 0}));
    // A width of 3 does not divide into blocks of 2, and the odd column must not be dropped
    // silently.
    EXPECT_THROW(Downsample(Image(3, 2, Rgb{}), 2), std::invalid_argument);
}

TEST(ColourMap, GetsLighterAlongTheMapAndTicksAreRound) {
    // Starts below zero so that even a black first colour passes the strict comparison.
    double last = -1.0;
    for (int i = 0; i <= 20; ++i) {
        const Rgb c = DistanceColour(i / 20.0);
        const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
        EXPECT_GT(luminance, last) << i;
        last = luminance;
    }
    EXPECT_EQ(DistanceColour(-1.0), DistanceColour(0.0));
    EXPECT_EQ(DistanceColour(7.0), DistanceColour(1.0));

    struct Case {
        double top;
        std::vector<double> ticks;
    };
    // The expected steps fit the smallest of 1, 2 or 5 times a power of ten that is at least top /
    // 5: 5.744 / 5 = 1.149 gives 2, and 1.96 / 5 = 0.392 gives 0.5. The 5 therefore limits the
    // intervals, not the ticks: a top of 5.0 has six.
    const Case cases[] = {{5.744, {0, 2, 4}}, {5.0, {0, 1, 2, 3, 4, 5}}, {1.96, {0, 0.5, 1.0, 1.5}}, {0.03, {0, 0.01, 0.02, 0.03}}, {0.0, {}}};
    for (const Case& c : cases) {
        const std::vector<double> ticks = NiceTicks(c.top, 5);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.top;
        for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.top;
    }
    // The second argument is the step, which sets the decimals: 4.0 with step 2 prints no
    // fraction.
    EXPECT_EQ(TickLabel(1.5, 0.5), "1.5");
    EXPECT_EQ(TickLabel(4.0, 2.0), "4");
    EXPECT_EQ(TickLabel(0.02, 0.01), "0.02");
}

class PngFile : public ::testing::Test {
protected:
    // The process id keeps test runs going on at the same time from sharing a file.
    std::filesystem::path Path(const char* name) {
        return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    }
    void TearDown() override {
        for (const char* name : {"round.png", "text.png"}) std::filesystem::remove(Path(name));
    }
};

TEST_F(PngFile, RoundTripKeepsEveryPixel) {
    // Unequal sides would reveal swapped dimensions, and a different formula per channel would
    // reveal swapped channels. The largest products, 36 * 7 = 252 and 4 * 50 = 200, still fit a
    // byte.
    Image image(37, 5, Rgb{});
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.At(x, y) = {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 50), static_cast<std::uint8_t>(x ^ y)};
    WritePng(Path("round.png"), image);
    const Image back = ReadPng(Path("round.png"));
    ASSERT_EQ(back.Width(), image.Width());
    ASSERT_EQ(back.Height(), image.Height());
    EXPECT_EQ(back.Pixels(), image.Pixels());
}

TEST_F(PngFile, FailuresNameTheFile) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // ReadPng opens it.
    std::ofstream(Path("text.png")) << "not a picture";
    for (const auto& path : {Path("text.png"), Path("absent.png")}) {
        try {
            ReadPng(path);
            // Reached only when ReadPng returns normally, which would otherwise let the test pass
            // without checking anything.
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.filename().string()), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(WritePng(Path("absent") / "folder.png", Image(1, 1, Rgb{})), std::runtime_error);
}

}  // namespace
