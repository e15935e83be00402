// modelview on the sample crate: the crate's texture colour in the middle of
// the picture and the background at the corners; turned away, background
// only; a damaged model gives the reader's message and no picture.
#include "BuildingWriter.h"
#include "ModelView.h"
#include "ModelWriter.h"
#include "SkinnedWriter.h"
#include "TestSupport/TempFolder.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Channels as int, so that differences and products of them in the checks do not wrap at 255.
struct SRgb
{
    int r, g, b;
};

// The image holds 4 bytes a pixel in rows without padding: in a picture 256 wide, pixel (1, 1)
// starts at byte (256 + 1) * 4 = 1028. x and y have to lie inside the picture.
SRgb PixelAt(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
}

// An exact match with 32, 48, 64: the clear colour must reach the file unlit and unblended. Alpha
// is not compared.
bool IsBackground(const SRgb& c)
{
    return c.r == int((NModelView::kBackground >> 16) & 0xFF) &&
           c.g == int((NModelView::kBackground >> 8) & 0xFF) && c.b == int(NModelView::kBackground & 0xFF);
}
} // namespace

// Runs each test in a temporary folder holding the shaders and the sample models, with that folder
// as the working one, because model and picture names are given relative to it. The window state
// is reset on both sides of a test.
class ModelViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of its own: the shuffled run works beside the single ones.
        folder = temp.Path();
        std::filesystem::create_directories(folder / "Shaders");
        for (const auto& entry : std::filesystem::directory_iterator(TERVOK_TEST_SHADERS))
        {
            std::string lower = entry.path().filename().string();
            // The copies get lower-case names. The cast matters: std::tolower is undefined for a
            // negative char.
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            std::filesystem::copy_file(entry.path(), folder / "Shaders" / lower);
        }
        std::string error;
        ASSERT_TRUE(NModelTool::WriteSampleModels(folder.string(), error)) << error;
        saved = std::filesystem::current_path();
        // Entered after the copying, so that a relative shader path is still resolved from the
        // folder the test started in.
        std::filesystem::current_path(folder);
        NPlatform::ResetWindows();
    }
    void TearDown() override
    {
        // Put back before the members, temp among them, are destroyed.
        std::filesystem::current_path(saved);
        NPlatform::ResetWindows();
    }

    // Empties both streams first, so a search in out or err sees the latest run alone.
    int Run(const std::string& model, const std::string& png, bool behind = false, float distance = 0)
    {
        out.str("");
        err.str("");
        return NModelView::Run({model, png, behind, distance}, out, err);
    }

    NTest::CTempFolder temp;
    std::filesystem::path folder;
    std::filesystem::path saved;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ModelViewTest, TheCrateFillsTheMiddleWithItsTexture)
{
    // A box with 4 corners for each of 6 faces has 24 vertices, and 2 triangles a face make 36
    // indices.
    ASSERT_EQ(Run(NModelTool::kCrateModel, "model.png"), 0) << err.str();
    EXPECT_NE(out.str().find("0: General, vertices 24, indices 36"), std::string::npos) << out.str();
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(NPlatform::ReadImageFile("model.png", rgba, width, height));
    ASSERT_EQ(width, uint32_t(NModelView::kImageWidth));
    const SRgb middle = PixelAt(rgba, width, width / 2, height / 2);
    // The crate's colour under the faces' light (0.7 to 1).
    const SRgb crate{int((NModelTool::kCrateColour >> 16) & 0xFF),
                     int((NModelTool::kCrateColour >> 8) & 0xFF), int(NModelTool::kCrateColour & 0xFF)};
    // Light scales the three channels alike, so each one's share of the crate's colour must agree
    // within 0.05. The floor of 0.6 sits under the darkest face's 0.7.
    EXPECT_NEAR(double(middle.r) / crate.r, double(middle.g) / crate.g, 0.05);
    EXPECT_NEAR(double(middle.r) / crate.r, double(middle.b) / crate.b, 0.05);
    EXPECT_GT(middle.r, crate.r * 0.6);
    for (uint32_t x : {1u, width - 2})
        for (uint32_t y : {1u, height - 2})
            EXPECT_TRUE(IsBackground(PixelAt(rgba, width, x, y))) << x << ", " << y;

    ASSERT_EQ(Run(NModelTool::kCrateModel, "behind.png", true), 0) << err.str();
    ASSERT_TRUE(NPlatform::ReadImageFile("behind.png", rgba, width, height));
    // Every seventh pixel each way is enough to catch a model still in view.
    for (uint32_t y = 0; y < height; y += 7)
        for (uint32_t x = 0; x < width; x += 7)
            ASSERT_TRUE(IsBackground(PixelAt(rgba, width, x, y))) << x << ", " << y;
}

TEST_F(ModelViewTest, TheSkinnedSampleDrawsBothQuadsInItsBindPose)
{
    ASSERT_EQ(Run(NModelTool::kSkinnedModel, "skinned.png"), 0) << err.str();
    EXPECT_NE(out.str().find("0: SkinnedGeneral, vertices 8, indices 6"), std::string::npos) << out.str();
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(NPlatform::ReadImageFile("skinned.png", rgba, width, height));
    // The quads sit left and right of the centre with a gap between them.
    const auto isSkin = [](const SRgb& c) { return c.g > 100 && c.g > c.r && c.g > c.b; };
    int left = 0, right = 0;
    // Counts along the middle row: both halves must hold some skin colour, while the pixel at 130
    // of 256, just right of the centre, lies in the gap.
    for (uint32_t x = 0; x < width; ++x)
        if (isSkin(PixelAt(rgba, width, x, height / 2)))
            (x < width / 2 ? left : right) += 1;
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_FALSE(isSkin(PixelAt(rgba, width, width / 2 + 2, height / 2)));
    EXPECT_TRUE(IsBackground(PixelAt(rgba, width, 1, 1)));
}

TEST_F(ModelViewTest, MissingOrDamagedModelsShowThePinkBoxFramedLikeAnyModel)
{
    {
        std::ofstream damaged("Models/Sample/damaged.rbm", std::ios::binary);
        // The size is passed because the text holds zero bytes: 4 bytes for the length 5, then the
        // 5 letters RBMDX, 9 in all.
        damaged.write("\x05\0\0\0RBMDX", 9);
    }
    struct SCase
    {
        const char* model;
        const char* message;
    };
    for (const SCase& c : {SCase{"Models\\Sample\\damaged.rbm", "Wrong model format: RBMDX"},
                           SCase{"Models\\Sample\\missing.rbm", "cannot be opened"}})
    {
        // 0 although the model did not load, since the pink box is drawn and written in its place.
        ASSERT_EQ(Run(c.model, "pink.png"), 0) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("the pink box instead"), std::string::npos) << err.str();
        EXPECT_NE(out.str().find("0: Open, vertices 8, indices 36"), std::string::npos) << out.str();
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(NPlatform::ReadImageFile("pink.png", rgba, width, height));
        const SRgb middle = PixelAt(rgba, width, width / 2, height / 2);
        // Compared exactly, unlike the crate: the box's colour is expected without any shading.
        EXPECT_EQ(middle.r, 255) << c.model;
        EXPECT_EQ(middle.g, 0) << c.model;
        EXPECT_EQ(middle.b, 255) << c.model;
        EXPECT_TRUE(IsBackground(PixelAt(rgba, width, 1, 1)));
    }
}

TEST_F(ModelViewTest, LodListsDrawTheirFartherStepsFromAfar)
{
    ASSERT_EQ(Run(NModelTool::kCrateLod, "near.png"), 0) << err.str();
    EXPECT_NE(out.str().find("drawn lod 0 of 5, blocks 1"), std::string::npos) << out.str();
    // From 200 units away the chosen LOD has no blocks; the picture is still written, so the run
    // still returns 0.
    ASSERT_EQ(Run(NModelTool::kCrateLod, "far.png", false, 200.0f), 0) << err.str();
    EXPECT_EQ(out.str().find("drawn lod 0 "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("of 5, blocks 0"), std::string::npos) << out.str();
}

TEST_F(ModelViewTest, TheVehicleFacadeAndWindowSamplesShowTheirOwnColours)
{
    struct SCase
    {
        const char* model;
        const char* kinds;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        bool (*looksRight)(const SRgb&);
    };
    const SCase cases[] = {
        // The body's own paint (no paint colours asked for): pale grey-blue.
        {NModelTool::kVehicleModel, "0: CarPaint, vertices 24, indices 36",
         [](const SRgb& c) { return c.b >= c.r && c.r > 90; }},
        {NModelTool::kFacadeModel, "0: Facade, vertices 4, indices 6",
         [](const SRgb& c) { return c.r > c.b + 40 && c.g > c.b; }},
        {NModelTool::kWindowModel, "0: Window, vertices 4, indices 6",
         [](const SRgb& c) { return c.b > c.r + 40 && c.g > c.r; }},
    };
    for (const SCase& c : cases)
    {
        ASSERT_EQ(Run(c.model, "building.png"), 0) << err.str();
        EXPECT_NE(out.str().find(c.kinds), std::string::npos) << out.str();
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(NPlatform::ReadImageFile("building.png", rgba, width, height));
        const SRgb middle = PixelAt(rgba, width, width / 2, height / 2);
        EXPECT_FALSE(IsBackground(middle)) << c.model;
        EXPECT_TRUE(c.looksRight(middle)) << c.model << ": " << middle.r << ", " << middle.g << ", " << middle.b;
    }
    // out holds the window's run by now, so the vehicle is drawn again to check its second block.
    ASSERT_EQ(Run(NModelTool::kVehicleModel, "building.png"), 0);
    EXPECT_NE(out.str().find("1: CarPaintSimple, vertices 24, indices 36"), std::string::npos) << out.str();
}
