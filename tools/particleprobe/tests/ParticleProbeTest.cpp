/*
 * Exercises the particle probe end to end on one sample emitter whose bytes are built in memory.
 * The first test steps it without drawing and checks the live counts over time, then feeds in
 * junk. The second fills a temporary data folder with shaders and textures, renders the emitter
 * from two distances and counts the bright pixels in each PNG.
 */
#include "ParticleProbe.h"
#include "SampleParticles.h"
#include "TextureTool.h"

#include "Base/PropertyContainer.h"
#include "TestSupport/TempFolder.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace NParticleProbeTest
{
TEST(ParticleProbeTest, TheBoxEmitterRisesHoldsAndDrains)
{
    CPropertyContainer root;
    NSampleData::SampleBoxEmitterParticles(root);
    // A longer life so the count reaches the array's size.
    root.SetFloat(CPropertyContainer::MakeKey("particle_lifetime"), 2.5f);
    std::vector<int> counts;
    std::string error;
    // Frames of 1/100 s: counts at 0.5 s, 1 s, ... 8 s.
    ASSERT_TRUE(NParticleProbe::Run(NSampleData::SampleParticleFileBytes(root), "box.psmb", 800, 0.01f,
                                    counts, error))
        << error;
    // 800 frames with a count after every 50th give 16 entries, so counts[i] is taken at (i + 1) *
    // 0.5 s and counts[3] at 2 s.
    ASSERT_EQ(counts.size(), 16u);
    EXPECT_NEAR(counts[0], 10, 1) << "20 a second";
    EXPECT_EQ(counts[3], NSampleData::kSampleBoxParticles) << "held at the array's size";
    EXPECT_EQ(counts[15], 0) << "drained after the 3 s lifetime";

    EXPECT_FALSE(NParticleProbe::Run("junk", "junk.psmb", 10, 0.01f, counts, error));
    EXPECT_NE(error.find("junk.psmb"), std::string::npos);
}

// Pixels brighter than the probe's dark backdrop.
int LitPixels(const std::string& png)
{
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    // An unreadable picture gives -1, which fails both the "more than 50" and the "exactly 0"
    // checks, so a missing file can't pass as a dark one.
    if (!NPlatform::ReadImageFile(png, rgba, width, height))
        return -1;
    int lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += (rgba[i] > 60 || rgba[i + 1] > 60) ? 1 : 0;
    return lit;
}

TEST(ParticleProbeTest, TheBoxEmitterIsDrawnWithinItsDrawDistanceOnly)
{
    NTest::CTempFolder temp;
    const std::filesystem::path folder = temp.Path();
    std::filesystem::create_directories(folder / "Shaders");
    for (const auto& entry : std::filesystem::directory_iterator(TERVOK_TEST_SHADERS))
    {
        std::string lower = entry.path().filename().string();
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char may hold.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::copy_file(entry.path(), folder / "Shaders" / lower);
    }
    std::string error;
    ASSERT_TRUE(NTextureTool::WriteSampleTextures(folder.string(), error)) << error;
    CPropertyContainer root;
    NSampleData::SampleBoxEmitterParticles(root);
    // The limit lies between the two cameras: the default distance of 10 is inside it, the 25 used
    // later is outside.
    root.SetFloat(CPropertyContainer::MakeKey("draw_distance"), 20.0f);
    const std::string bytes = NSampleData::SampleParticleFileBytes(root);

    NParticleProbe::SPictureOptions options;
    options.dataFolder = folder.string();
    options.png = (folder / "near.png").string();
    int drawn = 0;
    NPlatform::ResetWindows();
    ASSERT_TRUE(NParticleProbe::RenderPicture(bytes, "box.psmb", options, drawn, error)) << error;
    EXPECT_GT(drawn, 0);
    EXPECT_GT(LitPixels(options.png), 50) << "sprites around the emitter";

    options.png = (folder / "far.png").string();
    options.distance = 25.0f;
    NPlatform::ResetWindows();
    ASSERT_TRUE(NParticleProbe::RenderPicture(bytes, "box.psmb", options, drawn, error)) << error;
    EXPECT_EQ(LitPixels(options.png), 0) << "past the draw distance nothing is drawn";
    NPlatform::ResetWindows();
}
} // namespace NParticleProbeTest
