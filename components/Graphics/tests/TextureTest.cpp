/*
 * Checks textures from the bytes of a DDS file up to the manager's cache and a material's slots.
 * Tests that load by name write files into the fixture's data folder, call Start() for a manager
 * and compare the answer with a placeholder object, because a failed load normally gives a
 * placeholder instead of null. Files and settings that the manager reads at start have to be in
 * place before Start(). The solid test images have their own colour for each level, so the first
 * pixel of a loaded texture tells which level of the file it came from. The reason for a refusal
 * is looked up in the diagnostics text.
 */
#include "TextureTestSupport.h"

#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Graphics/Material.h"
#include "Graphics/TextureImage.h"
#include "TestSupport/MemoryStream.h"

#include <cstring>
#include <thread>
#include <unordered_map>

using namespace NGraphicsEngine;
using NPlatform::D3DFMT_A8R8G8B8;
using NPlatform::D3DFMT_DXT1;
using NPlatform::D3DFMT_DXT5;
using NPlatform::D3DPOOL_MANAGED;

namespace
{
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Overwrites four bytes in place, low byte first: 16385 is 0x4001 and becomes 01 40 00 00. The
// vector is not grown, so at + 3 must lie inside it.
void PutLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Level 0's first pixel as the colour it was written with: the DXT endpoint
// or the A8R8G8B8 word.
uint32_t FirstPixel(ITextureBase& texture, uint32_t format)
{
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(texture.Lock(0, pitch));
    // Without bits to read, the marker makes a comparison with a real colour fail instead of
    // reading through null.
    if (!bits)
        return 0xDEADBEEF;
    // A DXT1 block begins with a 16-bit 5:6:5 endpoint, so two bytes are enough. Other formats
    // take the first four bytes as one word.
    const uint32_t value = format == D3DFMT_DXT1
                               ? uint32_t(bits[0] | bits[1] << 8)
                               : uint32_t(bits[0] | bits[1] << 8 | bits[2] << 16 | bits[3] << 24);
    texture.Unlock(0);
    return value;
}

// The colour FirstPixel() should give when the file's sourceLevel has become level 0. DXT1 holds
// 16-bit colours, so the expected one is reduced to 565 as well.
uint32_t Expected(uint32_t format, uint32_t sourceLevel)
{
    const uint32_t colour = NTextureTool::LevelColour(sourceLevel);
    return format == D3DFMT_DXT1 ? NTextureTool::To565(colour) : colour;
}

// Counts binds; the rest answers nothing.
class CBindCounter final : public CTextureBase
{
public:
    void Bind(SDeviceContext*, int32_t stage) const override { stages.push_back(stage); }
    uint32_t GetMemorySize() const override { return 0; }
    void* Lock(uint32_t, int32_t&) override { return nullptr; }
    void Unlock(uint32_t) override {}
    bool Reload() override { return false; }
    std::string GetName() const override { return m_name; }
    bool WriteToStream(NLibrary::CStream&) const override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }
    bool ReportMemory(std::vector<SMemoryRecord>&, uint32_t) const override { return false; }
    mutable std::vector<int32_t> stages;
};

// Four length bytes, low byte first, then the characters without a terminator. "one.dds" gives 07
// 00 00 00 and seven characters; an empty name is just four zeros.
void AppendName(std::vector<uint8_t>& out, const std::string& name)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(name.size() >> (8 * i)));
    out.insert(out.end(), name.begin(), name.end());
}
} // namespace

TEST(TextureImageTest, DdsWrittenAndReadBackKeepsEveryFaceAndLevel)
{
    struct SCase
    {
        uint32_t width, height, format, levels;
        bool cube;
    };
    for (const SCase& c : {SCase{8, 2, D3DFMT_DXT1, 4, false}, SCase{16, 16, D3DFMT_DXT5, 5, false},
                           SCase{4, 4, D3DFMT_A8R8G8B8, 1, false}, SCase{8, 8, D3DFMT_A8R8G8B8, 4, true}})
    {
        const std::vector<uint8_t> file =
            NTextureTool::BuildSolidDds(c.width, c.height, c.format, c.levels, c.cube);
        CTextureImage image;
        std::string error;
        ASSERT_TRUE(image.ReadDds(file.data(), file.size(), error)) << error;
        EXPECT_EQ(image.GetInfo().width, c.width);
        EXPECT_EQ(image.GetInfo().height, c.height);
        EXPECT_EQ(image.GetInfo().format, c.format);
        EXPECT_EQ(image.GetInfo().levels, c.levels);
        EXPECT_EQ(image.GetInfo().cube, c.cube);
        const uint32_t lastFace = c.cube ? 5 : 0;
        const uint8_t* last = image.GetLevel(lastFace, c.levels - 1);
        ASSERT_NE(last, nullptr);
        // GetLevel points into the file's own bytes, so the offset of the last level of the last
        // face plus its size must reach the file's end exactly. The file vector has to outlive the
        // image for the same reason.
        EXPECT_EQ(size_t(last - file.data()) + image.GetLevelBytes(c.levels - 1), file.size());
    }
}

// The size rule comes first and the extra halving for block formats second. The last row shows
// that a skip of 0 stays 0 even for a block format.
TEST(TextureImageTest, MipSkipRule)
{
    struct SCase
    {
        uint32_t width, height, format, skip, expected;
    };
    for (const SCase& c : {
             SCase{1024, 1024, D3DFMT_DXT1, 1, 2},     // block formats halve once more
             SCase{1024, 1024, D3DFMT_A8R8G8B8, 1, 1}, //
             SCase{2048, 1024, D3DFMT_A8R8G8B8, 2, 2}, //
             SCase{256, 256, D3DFMT_A8R8G8B8, 1, 0},   // up to 512: one less
             SCase{256, 256, D3DFMT_DXT1, 2, 2},       // 1, then the extra halving
             SCase{1024, 128, D3DFMT_A8R8G8B8, 2, 0},  // not above 128 in both
             SCase{1024, 1024, D3DFMT_DXT1, 0, 0},
         })
        EXPECT_EQ(ComputeMipSkip(c.width, c.height, c.format, c.skip), c.expected)
            << c.width << " x " << c.height << " skip " << c.skip;
}

TEST_F(TextureManagerFixture, ModelMipSkipOnTheSampleTextures)
{
    std::string error;
    ASSERT_TRUE(NTextureTool::WriteSampleTextures(data().string(), error)) << error;
    CTextureManager& manager = Start();
    struct SCase
    {
        const char* file;
        int skip;
        uint32_t width, height, levels, sourceLevel;
    };
    // 1024 as DXT1 with a skip of 1 drops two levels: 1024 >> 2 = 256, and 11 - 2 = 9 levels
    // remain. 2048 x 1024 with a skip of 2 ends at 512 x 256 with 12 - 2 = 10. The 256 and 64
    // files drop nothing, and the file with five levels, not a full chain, keeps its size in spite
    // of a skip of 2.
    for (const SCase& c : {
             SCase{"sample_dxt1_1024.dds", 1, 256, 256, 9, 2},
             SCase{"sample_argb_2048x1024.dds", 2, 512, 256, 10, 2},
             SCase{"sample_argb_256.dds", 1, 256, 256, 9, 0},
             SCase{"sample_argb_64.dds", 2, 64, 64, 7, 0},
             SCase{"sample_five_levels.dds", 2, 1024, 1024, 5, 0},
         })
    {
        manager.SetMipLevelSkip(c.skip);
        CTextureManager::TexturePtr texture = manager.GetTexture(c.file);
        ASSERT_NE(texture, manager.GetMissingTexture()) << c.file;
        EXPECT_EQ(texture->GetWidth(), c.width) << c.file;
        EXPECT_EQ(texture->GetHeight(), c.height) << c.file;
        EXPECT_EQ(texture->GetLevelCount(), c.levels) << c.file;
        const uint32_t format = static_cast<NGraphicsEngine::CTexture&>(*texture).GetFormat();
        // The size alone would not tell a dropped level from a scaled one; the colour proves which
        // level of the file is now on top.
        EXPECT_EQ(FirstPixel(*texture, format), Expected(format, c.sourceLevel)) << c.file;
    }

    // A skip asked for by the caller drops whole levels, counted by the file.
    manager.SetMipLevelSkip(0);
    NGraphicsEngine::CTexture direct;
    // The manager's skip is 0 now, so the last argument does the work: 1024 >> 2 = 256, and 5 - 2
    // = 3 levels.
    ASSERT_TRUE(direct.Load(manager.MakeTexturePath("sample_five_levels.dds"), 0, 2));
    EXPECT_EQ(direct.GetWidth(), 256u);
    EXPECT_EQ(direct.GetLevelCount(), 3u);
    EXPECT_EQ(FirstPixel(direct, D3DFMT_DXT1), Expected(D3DFMT_DXT1, 2));

    // The PNG, decoded to A8R8G8B8 with a full chain.
    CTextureManager::TexturePtr png = manager.GetTexture("sample_image.png");
    ASSERT_NE(png, manager.GetMissingTexture());
    EXPECT_EQ(png->GetWidth(), NTextureTool::kSamplePngWidth);
    EXPECT_EQ(png->GetHeight(), NTextureTool::kSamplePngHeight);
    EXPECT_EQ(png->GetLevelCount(), 6u);
    EXPECT_EQ(FirstPixel(*png, D3DFMT_A8R8G8B8), NTextureTool::kSamplePngColour);
}

TEST_F(TextureManagerFixture, HostileDdsFilesGiveThePlaceholder)
{
    const std::vector<uint8_t> good = NTextureTool::BuildSolidDds(64, 64, D3DFMT_DXT1, 7, false);
    struct SCase
    {
        const char* name;
        size_t field; // byte offset of a uint32, or the size to cut to
        uint32_t value;
        bool cut;
        const char* reason;
    };
    // Each entry changes one field of the good file or cuts it. A 64 x 64 chain ends after 7
    // levels (64, 32, 16, 8, 4, 2, 1), so 8 is one too many. 16385 is one above the limit, and 100
    // bytes are fewer than the 128 that come before the first level.
    const SCase cases[] = {
        {"cut_level.dds", good.size() - 1, 0, true, "cut short"},
        {"header_size.dds", 4, 120, false, "header size"},
        {"zero_width.dds", 16, 0, false, "outside 1..16384"},
        {"huge_height.dds", 12, 16385, false, "outside 1..16384"},
        {"too_many_levels.dds", 28, 8, false, "levels for"},
        {"unknown_format.dds", 84, 0x31495441, false, "unknown DDS pixel format"},
        {"header_only.dds", 100, 0, true, "not a DDS image"},
    };
    CTextureManager& manager = Start();
    for (const SCase& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (c.cut)
            bytes.resize(c.field);
        else
            PutLe32At(bytes, c.field, c.value);
        WriteData(std::string("Textures/") + c.name, bytes);
        // Two cases expect the same reason, so text left from the earlier one could pass for the
        // later one's.
        GraphicsDiagnostics().clear();
        EXPECT_EQ(manager.GetTexture(c.name), manager.GetMissingTexture()) << c.name;
        EXPECT_TRUE(GraphicsDiagnosticsContain(c.reason)) << c.name;
    }

    // A float image whose level 0 is 4 GiB: counted without wrapping.
    std::vector<uint8_t> huge = good;
    // 16384 x 16384 pixels of 16 bytes are 2^28 x 2^4 = 2^32 bytes, which is 0 in 32 bits. A
    // wrapped size would make the level look empty and miss that the file is too short.
    PutLe32At(huge, 12, 16384);
    PutLe32At(huge, 16, 16384);
    PutLe32At(huge, 84, 116);
    WriteData("Textures/huge_float.dds", huge);
    GraphicsDiagnostics().clear();
    EXPECT_EQ(manager.GetTexture("huge_float.dds"), manager.GetMissingTexture());
    EXPECT_TRUE(GraphicsDiagnosticsContain("cut short in face 0 level 0"));

    // A name that is a folder opens with a size no file has; an empty name
    // is the textures folder itself.
    WriteData("Textures/folder.dds/inside.dds", good);
    EXPECT_EQ(manager.GetTexture("folder.dds"), manager.GetMissingTexture());
    EXPECT_EQ(manager.GetTexture(""), manager.GetMissingTexture());

    // A cube map missing a face.
    std::vector<uint8_t> cube = NTextureTool::BuildSolidDds(8, 8, D3DFMT_A8R8G8B8, 1, true);
    // Clears one of the six face bits and leaves the data whole, so the refusal comes from the
    // flags.
    PutLe32At(cube, 112, Le32At(cube, 112) & ~0x8000u);
    WriteData("Textures/no_face.dds", cube);
    EXPECT_EQ(manager.GetCubeTexture("no_face.dds"), manager.GetMissingCubeTexture());
    EXPECT_TRUE(GraphicsDiagnosticsContain("without all six faces"));
}

TEST_F(TextureManagerFixture, PathFolderAndGammaRules)
{
    CTextureManager& manager = Start();
    const std::string root = data().string() + "/";
    struct SPathCase
    {
        const char* name;
        const char* path; // "" refused
    };
    // Paths come out in lower case with backslashes. A name that does not start in a texture
    // folder is placed under "textures"; one that climbs with ".." or starts at the root gives an
    // empty path.
    for (const SPathCase& c : {
             SPathCase{"foo.dds", "textures\\foo.dds"},
             SPathCase{"Textures\\Foo.DDS", "textures\\foo.dds"},
             SPathCase{"texturesHD\\foo.dds", "textureshd\\foo.dds"},
             SPathCase{"models\\x.dds", "textures\\models\\x.dds"},
             SPathCase{"models/y/x.dds", "textures\\models\\y\\x.dds"},
             SPathCase{"..\\secret.dds", ""},
             SPathCase{"textures\\..\\..\\secret.dds", ""},
             SPathCase{"/etc/passwd", ""},
         })
    {
        const std::string path = manager.MakeTexturePath(c.name);
        EXPECT_EQ(path, *c.path ? root + c.path : std::string()) << c.name;
    }

    // The file name is dropped and its folder goes on the stack. The shared folder is the sibling
    // of that folder, so "deer" leads to "shared" under the same parent.
    manager.PushFolder("Models/Animals/Deer/deer.lod");
    ASSERT_EQ(manager.GetFolders(), std::vector<std::string>{"models\\animals\\deer\\"});
    EXPECT_EQ(manager.GetSharedFolder(), "models\\animals\\shared\\");
    // Names inside the pushed folder or the shared one are used from the root. The elk folder
    // below is neither, so it is placed under "textures".
    EXPECT_EQ(manager.MakeTexturePath("models\\animals\\deer\\a.dds"), root + "models\\animals\\deer\\a.dds");
    EXPECT_EQ(manager.MakeTexturePath("models\\animals\\shared\\a.dds"),
              root + "models\\animals\\shared\\a.dds");
    EXPECT_EQ(manager.MakeTexturePath("models\\animals\\elk\\a.dds"),
              root + "textures\\models\\animals\\elk\\a.dds");

    // Looked for beside the model, then in the shared folder, then magenta.
    WriteData("models/animals/shared/deer_dif.dds",
              NTextureTool::BuildSolidDds(8, 8, D3DFMT_A8R8G8B8, 1, false));
    // The file lies in the shared folder alone, so finding it proves that the second place is
    // searched. Its name stays as asked for, without a folder, and the gamma mark comes from the
    // "_dif" ending.
    CTextureManager::TexturePtr shared = manager.GetTexture("deer_dif.dds");
    EXPECT_NE(shared, manager.GetMissingTexture());
    EXPECT_EQ(shared->GetName(), "deer_dif.dds");
    EXPECT_EQ(shared->IsGammaCorrected(), 1);
    EXPECT_EQ(manager.GetTexture("deer_nrm.dds"), manager.GetMissingTexture());
    EXPECT_EQ(manager.GetModelTexture(""), manager.GetMissingTexture());

    // A path without a backslash empties the stack and keeps the shared
    // folder; the next pop clears it.
    manager.PushFolder("loose.lod");
    EXPECT_TRUE(manager.GetFolders().empty());
    EXPECT_EQ(manager.GetSharedFolder(), "models\\animals\\shared\\");
    manager.PopFolder();
    EXPECT_EQ(manager.GetSharedFolder(), "");

    // The suffix rule, then the list (empty here but for what is added).
    struct SGammaCase
    {
        const char* name;
        int32_t expected;
    };
    // "_dif" has to stand right before the last extension, in upper or lower case. "deer_dif" has
    // no extension, and in "x_dif.dds.bak" the last one is ".bak" with ".dds" before it, so both
    // give 0.
    for (const SGammaCase& c :
         {SGammaCase{"Textures\\Deer\\Deer_Dif.dds", 1}, SGammaCase{"deer_nrm.dds", 0},
          SGammaCase{"deer_dif", 0}, SGammaCase{"x_dif.dds.bak", 0}, SGammaCase{"a_dif.tga", 1}})
    {
        NGraphicsEngine::CTexture texture;
        manager.ApplyGammaCorrection(c.name, texture);
        EXPECT_EQ(texture.IsGammaCorrected(), c.expected) << c.name;
    }
}

TEST_F(TextureManagerFixture, GammaListFromSettings)
{
    std::string error;
    ASSERT_TRUE(NTextureTool::WriteSampleTextures(data().string(), error)) << error;
    CTextureManager& manager = Start();
    EXPECT_EQ(manager.GetGammaList().size(), NTextureTool::GetGammaCorrectedNames().size());
    EXPECT_TRUE(
        GraphicsDiagnosticsContain("texture manager: 3 gamma-corrected names, environment cubes loaded"));
    // Neither name ends in "_dif", so the 1 can come from the list alone. "sample_argb_64.dds"
    // below is not listed and stays at 0.
    for (const char* name : {"Textures\\Sky_NRM.dds", "sample_argb_256.dds"})
    {
        NGraphicsEngine::CTexture texture;
        manager.ApplyGammaCorrection(name, texture);
        EXPECT_EQ(texture.IsGammaCorrected(), 1) << name;
    }
    EXPECT_EQ(manager.GetTexture("sample_argb_256.dds")->IsGammaCorrected(), 1);
    EXPECT_EQ(manager.GetTexture("sample_argb_64.dds")->IsGammaCorrected(), 0);
    EXPECT_NE(manager.GetGenericEnvironmentCube(), manager.GetMissingCubeTexture());
    EXPECT_EQ(manager.GetGlossyEnvironmentCube()->GetWidth(), NTextureTool::kCubeEdge);
    EXPECT_EQ(manager.GetGlossyEnvironmentCube()->GetLevelCount(), NTextureTool::kCubeLevels);
}

TEST_F(TextureManagerFixture, CacheSharesByFileNameAndReloadsAfterRelease)
{
    WriteData("Textures/a.dds", NTextureTool::BuildSolidDds(8, 8, D3DFMT_A8R8G8B8, 1, false));
    CTextureManager& manager = Start();
    const size_t before = manager.GetCacheSize();
    CTextureManager::TexturePtr first = manager.GetTexture("Textures\\A.dds");
    ASSERT_NE(first, manager.GetMissingTexture());
    // The key is the file name without its folder and case, so this request finds the texture
    // above although no such file was written under that folder.
    EXPECT_EQ(manager.GetTexture("Models\\X\\a.DDS"), first);
    EXPECT_EQ(first->GetName(), "Textures\\A.dds");
    EXPECT_EQ(manager.GetCacheSize(), before + 1);

    // Found in the cache, the image is not decoded.
    const uint8_t garbage[8] = {};
    EXPECT_EQ(manager.GetTextureFromMemory(garbage, "a.dds", sizeof(garbage)), first);

    // The cache does not keep a texture alive: with the last holder gone the lookup finds nothing.
    // The reload leaves the size at before + 1, so the dead entry was replaced and not added to.
    first.reset();
    EXPECT_EQ(manager.FindCached("a.dds"), nullptr);
    CTextureManager::TexturePtr again = manager.GetTexture("textures\\a.dds");
    EXPECT_NE(again, manager.GetMissingTexture());
    EXPECT_EQ(manager.GetCacheSize(), before + 1);

    // The placeholders: "Green.dds" is cached, "Rosa" is magenta.
    EXPECT_EQ(manager.GetTexture("Green.dds"), manager.GetGreenTexture());
    EXPECT_EQ(FirstPixel(*manager.GetMissingTexture(), D3DFMT_A8R8G8B8), 0xFFFF00FFu);
    EXPECT_EQ(FirstPixel(*manager.GetMissingCubeTexture(), D3DFMT_A8R8G8B8), 0xFFFF00FFu);
    // A size of 0 x 0 cannot be created and gives the green texture, not the magenta one.
    EXPECT_EQ(manager.CreateTexture(0, 0, D3DFMT_A8R8G8B8, "bad", 1, 0, nullptr), manager.GetGreenTexture());
    CTextureManager::TexturePtr solid = manager.CreateSolidTexture("solid", 0xFF102030);
    EXPECT_EQ(FirstPixel(*solid, D3DFMT_A8R8G8B8), 0xFF102030u);
    EXPECT_EQ(solid->GetName(), "solid");
    EXPECT_EQ(manager.FindCached("solid"), nullptr);
}

TEST_F(TextureManagerFixture, TwoNamesOfOneHashKeepTheirOwnTextures)
{
    // Any two names whose hashes meet.
    std::unordered_map<uint32_t, std::string> seen;
    std::string a, b;
    // Runs until two names share a 32-bit hash. With evenly spread hashes that takes on the order
    // of 80,000 names, not four billion. The names are lower case because the cache ignores case.
    for (uint32_t i = 0; a.empty(); ++i)
    {
        const std::string name = "t" + std::to_string(i) + ".dds";
        // When the hash is already there, emplace() adds nothing and returns the earlier entry,
        // whose name is the other half of the pair.
        const auto [at, added] = seen.emplace(HashLittle(name.data(), name.size(), 0), name);
        if (!added)
        {
            a = at->second;
            b = name;
        }
    }
    CTextureManager& manager = Start();
    CTextureManager::TexturePtr first = manager.CreateSolidTexture("first", 0xFF0000FF);
    CTextureManager::TexturePtr second = manager.CreateSolidTexture("second", 0xFF00FF00);
    manager.AddToCache(a, first);
    // The hash alone would match here, so the lookup must compare the stored name as well. Adding
    // b afterwards must not push a out.
    EXPECT_EQ(manager.FindCached(b), nullptr);
    manager.AddToCache(b, second);
    EXPECT_EQ(manager.FindCached(a), first);
    EXPECT_EQ(manager.FindCached(b), second);
}

TEST_F(TextureManagerFixture, NamesOnlyModeHandsOutEmptyNamedTextures)
{
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("UseMode"), "OnlyTextureNames");
    CTextureManager& manager = Start(&settings);
    EXPECT_EQ(manager.GetUseMode(), 0u);
    // There is no placeholder in this mode, so the checks below are against null. Equal names give
    // separate objects here, since nothing is shared through the cache.
    EXPECT_EQ(manager.GetMissingTexture(), nullptr);
    CTextureManager::TexturePtr one = manager.GetTexture("GenericEnvCube_dif.dds");
    CTextureManager::TexturePtr two = manager.GetTexture("GenericEnvCube_dif.dds");
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one, two);
    EXPECT_EQ(one->GetName(), "GenericEnvCube_dif.dds");
    EXPECT_EQ(one->GetGpuResource(), nullptr);
    EXPECT_EQ(one->GetWidth(), 0u);
}

TEST_F(TextureManagerFixture, EnvironmentCubesMissingFallBackToRosaCube)
{
    std::filesystem::remove(data() / "Textures" / "GlossyEnvCube_dif.dds");
    CTextureManager& manager = Start();
    EXPECT_NE(manager.GetGenericEnvironmentCube(), manager.GetMissingCubeTexture());
    EXPECT_EQ(manager.GetGlossyEnvironmentCube(), manager.GetMissingCubeTexture());
    EXPECT_TRUE(GraphicsDiagnosticsContain("missing (\"RosaCube\" instead): GlossyEnvCube_dif.dds"));
    // Asked again, the live cube comes from the cube cache.
    EXPECT_EQ(manager.GetCubeTexture("textures\\genericenvcube_dif.dds"),
              manager.GetGenericEnvironmentCube());
}

TEST_F(TextureManagerFixture, ClearCacheEmptiesTheFixedSamplerBindings)
{
    CTextureManager& manager = Start();
    SSamplerBinding binding;
    // The binding refers to the GPU resource of one of the manager's textures, so it has to go
    // when the cache is cleared.
    binding.texture = manager.GetMissingTexture()->GetGpuResource();
    RenderEngine().GetGlobalSamplerBindings().push_back(binding);
    manager.ClearCache();
    EXPECT_TRUE(RenderEngine().GetGlobalSamplerBindings().empty());
    EXPECT_EQ(manager.GetCacheSize(), 0u);
}

TEST_F(TextureManagerFixture, CallsOffTheRenderThreadAnswerThePlaceholder)
{
    WriteData("Textures/a.dds", NTextureTool::BuildSolidDds(8, 8, D3DFMT_A8R8G8B8, 1, false));
    CTextureManager& manager = Start();
    CTextureManager::TexturePtr answer;
    std::thread([&] { answer = manager.GetTexture("a.dds"); }).join();
    EXPECT_EQ(answer, manager.GetMissingTexture());
    EXPECT_TRUE(GraphicsDiagnosticsContain("GetTexture called off the render thread"));
    // The file exists and the same name loads now, so the refused call did not leave the
    // placeholder in the cache.
    EXPECT_NE(manager.GetTexture("a.dds"), manager.GetMissingTexture());
}

TEST_F(TextureManagerFixture, WrittenTextureHoldsItsWholeImage)
{
    CTextureManager& manager = Start();
    struct SCase
    {
        uint32_t width, height, format, levels, imageBytes;
    };
    // 4 x 4 A8R8G8B8: 64 + 128 either way; 8 x 2 DXT1: the small levels are
    // whole blocks (16 + 8 + 8 + 8 bytes), more than the memory size counts.
    for (const SCase& c : {SCase{4, 4, D3DFMT_A8R8G8B8, 1, 192}, SCase{8, 2, D3DFMT_DXT1, 4, 168}})
    {
        // Both cases write the same path. Load() goes to the file and not through the manager's
        // cache, so the second case gets its own image.
        WriteData("Textures/w.dds",
                  NTextureTool::BuildSolidDds(c.width, c.height, c.format, c.levels, false));
        NGraphicsEngine::CTexture texture;
        ASSERT_TRUE(texture.Load(manager.MakeTexturePath("w.dds"), 0, 0));
        NTest::CMemoryWriteStream stream;
        ASSERT_TRUE(texture.WriteToStream(stream));
        const std::vector<uint8_t>& bytes = stream.bytes;
        // The stream starts with a 4-byte length that counts the image with its header; the saved
        // file below has the image alone.
        ASSERT_EQ(bytes.size(), 4u + c.imageBytes);
        EXPECT_EQ(Le32At(bytes, 0), c.imageBytes);

        NLibrary::CRamStream in(bytes.data(), bytes.size());
        NGraphicsEngine::CTexture copy;
        ASSERT_TRUE(copy.LoadFromStream(in, "copy"));
        EXPECT_EQ(copy.GetWidth(), c.width);
        EXPECT_EQ(copy.GetLevelCount(), c.levels);
        EXPECT_EQ(FirstPixel(copy, c.format), FirstPixel(texture, c.format));

        const std::string saved = (folder / "saved.dds").string();
        ASSERT_TRUE(texture.SaveToFile(saved));
        EXPECT_EQ(std::filesystem::file_size(saved), c.imageBytes);
    }

    // A stream that promises more than it holds reads nothing past its end.
    std::vector<uint8_t> promise(8, 0);
    // Of the 8 bytes, 4 hold the length, which promises almost 2 GiB, and 4 are left to read.
    PutLe32At(promise, 0, 0x7fff0000);
    NLibrary::CRamStream in(promise.data(), promise.size());
    EXPECT_EQ(manager.GetTextureFromStream(in, "short"), manager.GetMissingTexture());
    EXPECT_TRUE(GraphicsDiagnosticsContain("Texture read failed: short"));
}

TEST_F(TextureManagerFixture, TextureOperations)
{
    CTextureManager& manager = Start();
    NGraphicsEngine::CTexture texture;
    int32_t pitch = 0;
    EXPECT_EQ(texture.Lock(0, pitch), nullptr);
    std::vector<SMemoryRecord> records;
    EXPECT_FALSE(texture.ReportMemory(records, 2));
    ASSERT_TRUE(texture.Create(16, 8, D3DFMT_DXT5, 0, D3DPOOL_MANAGED, 2, 1, nullptr));
    EXPECT_EQ(texture.IsGammaCorrected(), 1);
    // Level 1 is 16 x 8 halved to 8 x 4.
    EXPECT_EQ(texture.GetWidth(1), 8u);
    EXPECT_EQ(texture.GetHeight(1), 4u);
    EXPECT_TRUE(texture.HasAlphaFormat());
    texture.SetName("t");
    // A detail of 1 succeeds but adds no record; 2 adds one for the texture.
    EXPECT_TRUE(texture.ReportMemory(records, 1));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(texture.ReportMemory(records, 2));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes, texture.GetMemorySize());
    EXPECT_EQ(manager.GetMissingTexture()->HasAlphaFormat(), false);
    EXPECT_EQ(manager.GetMissingCubeTexture()->GetName(), "cubetexture");

    // Every texture is on the live list while it lives.
    const int32_t live = ITextureBase::GetCount();
    {
        NGraphicsEngine::CTexture extra;
        EXPECT_EQ(ITextureBase::GetCount(), live + 1);
        EXPECT_EQ(ITextureBase::GetLast(), &extra);
    }
    EXPECT_EQ(ITextureBase::GetCount(), live);
}

TEST_F(TextureManagerFixture, MaterialReadBindAndCopy)
{
    WriteData("Textures/one.dds", NTextureTool::BuildSolidDds(8, 8, D3DFMT_A8R8G8B8, 1, false));
    CTextureManager& manager = Start();
    auto kept = std::make_shared<CBindCounter>();
    kept->SetName("kept");
    CMaterial material;
    // Slot 2 will get an empty name from the file and slot 1 a real one, to show which of the two
    // Read() overwrites.
    material.SetTexture(2, kept);
    material.SetTexture(1, kept);

    std::vector<uint8_t> file;
    for (int slot = 0; slot < IMaterial::kSlotCount; ++slot)
        AppendName(file, slot == 1 ? "one.dds" : slot == 4 ? "missing.dds" : "");
    NLibrary::CRamStream stream(file.data(), file.size());
    ASSERT_TRUE(material.Read(stream));
    EXPECT_EQ(material.GetTextureName(1), "one.dds");
    // An empty name leaves the slot as it was, so the earlier texture is still in slot 2.
    EXPECT_EQ(material.GetTexture(2), kept);
    EXPECT_EQ(material.GetTexture(4), manager.GetMissingTexture());
    EXPECT_EQ(material.GetTextureName(0), "texture");

    material.BindTexture(context, 2, 5);
    material.BindTexture(context, 0, 6); // empty: the stage is left alone
    EXPECT_EQ(kept->stages, std::vector<int32_t>{5});

    CMaterial other;
    other.SetTexture(0, kept);
    // Unlike Read(), CopyFrom() takes the empty slots over too, so the slots after 0 become null.
    material.CopyFrom(other);
    EXPECT_EQ(material.GetTexture(0), kept);
    for (int slot = 1; slot < IMaterial::kSlotCount; ++slot)
        EXPECT_EQ(material.GetTexture(slot), nullptr) << slot;
}
