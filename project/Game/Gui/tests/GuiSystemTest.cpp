// The engine's own windows: layout, properties, cursor, fonts, the "gui" key
// map, and an image window drawn through the GUI pass.
#include "Game/Gui/GuiFont.h"
#include "Game/Gui/GuiImage.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/GuiWindow.h"

#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "FontTool.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "InputTestSupport.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NGuiSystemTest
{
// Checks the engine's GUI in three settings. GuiSystemTest needs no device: it feeds property
// containers to windows, runs Update and reads the layout back, and it loads glyph files written
// to a temporary folder. GuiInputMapTest builds the key map over simulated devices, and
// GuiImageDrawTest draws frames and reads pixels. The helpers at the top make the glyph files and
// property sets. Windows attach themselves to the tree of the current CGuiSystem instance, so the
// fixtures that use windows set that instance before creating them.
std::string SampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// The sample font packed in the engine's own format, as a string because the temporary folder and
// the byte-cutting test work on strings.
std::string SampleGlyphFile()
{
    const std::vector<uint8_t> bytes = NFontTool::BuildEngineFontFile(
        NFontTool::BuildSampleFont(), NFontTool::kSampleAtlasWidth, NFontTool::kSampleAtlasHeight);
    return {bytes.begin(), bytes.end()};
}

// A glyph file of no characters whose count halves are low and high, with
// that many glyph records.
std::string GlyphFile(uint32_t version, uint16_t low, uint16_t high, uint32_t records)
{
    // The header takes 28 bytes: the version in 4, 16 zero bytes, then four 16-bit values, of
    // which the last two are the halves of the glyph count.
    std::string bytes = NTest::Le32(version) + std::string(16, '\0') + NTest::Le16(0) + NTest::Le16(0xFFFF) +
                        NTest::Le16(low) + NTest::Le16(high);
    // A record is 24 bytes: its own index in the first two, then 22 filler bytes of 7. The index
    // lets a test tell whether the reader steps by the right record size.
    for (uint32_t i = 0; i < records; ++i)
        bytes += NTest::Le16(uint16_t(i)) + std::string(22, '\x07');
    return bytes;
}

// Builds what a window reads in SetProperties. Numbers are stored as floats, flags and alignments
// included, and a key that is not listed stays missing, which several tests rely on.
CPropertyContainer Properties(std::initializer_list<std::pair<const char*, float>> numbers,
                              std::initializer_list<std::pair<const char*, const char*>> texts = {})
{
    CPropertyContainer properties;
    for (const auto& [name, value] : numbers)
        properties.SetFloat(CPropertyContainer::MakeKey(name), value);
    for (const auto& [name, text] : texts)
        properties.SetString(CPropertyContainer::MakeKey(name), text);
    return properties;
}

// A GUI system on a 1280 x 720 screen without a device; its fonts come from
// a temporary data folder.
class GuiSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The display mode is a global shared with other tests, so it is kept here and put back in
        // TearDown.
        m_oldMode = NGraphicsEngine::g_displayMode;
        // Set before InitializeSystem, because the fixture never calls SetScreenSize and the
        // system still has to come up at 1280 x 720.
        NGraphicsEngine::g_displayMode.width = 1280;
        NGraphicsEngine::g_displayMode.height = 720;
        m_paths.SetMasterRoot(m_folder.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        // The aspect is set on its own and does not follow the 1280 x 720 mode. At 4:3 the
        // widescreen keys stay out of play unless a test raises it.
        m_cameras.SetAspect(4.0f / 3.0f);
        CGuiSystem::SetInstance(&m_gui);
        ASSERT_TRUE(m_gui.InitializeSystem(nullptr));
    }
    void TearDown() override
    {
        // The global pointers are cleared while the members they point at still exist.
        CGuiSystem::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        NGraphicsEngine::g_displayMode = m_oldMode;
    }

    NTest::CTempFolder m_folder;
    CPathManager m_paths;
    NGraphicsEngine::CCameraManager m_cameras;
    NGraphicsEngine::SDisplayMode m_oldMode;
    // Declared last, so it is destroyed first, while the folder, paths and cameras are still
    // there.
    CGuiSystem m_gui;
};

TEST_F(GuiSystemTest, RootCoversTheScreenAndTheGuiPassClearsNothing)
{
    ASSERT_TRUE(m_gui.HasRootWindow());
    EXPECT_EQ(m_gui.GetScreenWidth(), 1280);
    EXPECT_EQ(m_gui.GetScreenHeight(), 720);
    EXPECT_FLOAT_EQ(m_gui.GetRootWindow()->GetWidth(), 1.0f);
    EXPECT_FLOAT_EQ(m_gui.GetRootWindow()->GetHeight(), 1.0f);
    ASSERT_NE(m_gui.GetGuiPass(), nullptr);
    // The GUI is drawn over the finished scene, so a clear of colour here would wipe that scene
    // out.
    EXPECT_FALSE(m_gui.GetGuiPass()->GetClearDepth());
    EXPECT_FALSE(m_gui.GetGuiPass()->GetClearColour());
    // A new screen size keeps the root whole.
    m_gui.SetScreenSize(800, 600);
    EXPECT_FLOAT_EQ(m_gui.GetRootWindow()->GetWidth(), 1.0f);
}

TEST_F(GuiSystemTest, AlignmentPlacesAWindowInItsParent)
{
    // A parent at (0.1, 0.2) of size (0.5, 0.5), a child of size (0.2, 0.1).
    struct SCase
    {
        int horizontal, vertical;
        float x, y;
    };
    // Alignment 0 is the near edge, 1 the centre and 2 the far edge; sizes are fractions of the
    // screen, not of the parent. For {1, 2}, x = 0.1 + (0.5 - 0.2) / 2 = 0.25 and y = 0.2 + 0.5 -
    // 0.1 = 0.6.
    for (const SCase& test : {SCase{0, 0, 0.1f, 0.2f}, SCase{1, 2, 0.25f, 0.6f}, SCase{2, 1, 0.4f, 0.4f}})
    {
        // Both windows live for one case. The child is declared second and so goes first, and the
        // name "frame" is free again for the next case.
        CGuiWindow frame;
        frame.SetProperties(Properties({{"pos_x", 0.1f}, {"pos_y", 0.2f}, {"size_x", 0.5f}, {"size_y", 0.5f},
                                        {"visible", 1}},
                                       {{"name", "frame"}}));
        CGuiWindow child;
        child.SetProperties(Properties({{"size_x", 0.2f},
                                        {"size_y", 0.1f},
                                        {"visible", 1},
                                        {"align_horizontal", float(test.horizontal)},
                                        {"align_vertical", float(test.vertical)}},
                                       {{"parent_name", "frame"}}));
        ASSERT_EQ(child.GetParent(), &frame);
        // Vertical sits in the high four bits and horizontal in the low four: {1, 2} packs to
        // 0x21.
        EXPECT_EQ(child.GetAlignment(), uint8_t(test.vertical << 4 | test.horizontal));
        // The parent link is there right after SetProperties, but the absolute position is worked
        // out in Update, which also clears the dirty flag.
        m_gui.Update();
        EXPECT_FLOAT_EQ(child.GetAbsoluteX(), test.x) << test.horizontal << test.vertical;
        EXPECT_FLOAT_EQ(child.GetAbsoluteY(), test.y) << test.horizontal << test.vertical;
        // The child is two levels below the root: root, frame, child.
        EXPECT_EQ(child.GetLayer(), 2);
        EXPECT_FALSE(child.IsDirty());
    }
}

TEST_F(GuiSystemTest, AHiddenWindowSkipsItsSubtreeAndCountsFramesBackInWhenShown)
{
    CGuiWindow frame;
    // There is no "visible" key here, and a missing value counts as 0, so the frame starts hidden.
    frame.SetProperties(Properties({{"pos_x", 0.5f}, {"size_x", 0.5f}, {"size_y", 0.5f}}, {{"name", "frame"}}));
    CGuiWindow child;
    // The child itself is visible; its hidden parent alone keeps it from being laid out.
    child.SetProperties(Properties({{"pos_x", 0.1f}, {"visible", 1}}, {{"parent_name", "frame"}}));
    m_gui.Update();
    EXPECT_EQ(frame.GetHiddenFrames(), CGuiWindow::kHiddenFrames);
    EXPECT_FLOAT_EQ(child.GetAbsoluteX(), 0.0f) << "not laid out under a hidden parent";
    frame.SetVisible(true);
    // The count drops by one per Update after the frame is shown and then stays at 0.
    for (int frameCount = 1; frameCount <= 6; ++frameCount)
    {
        m_gui.Update();
        EXPECT_EQ(frame.GetHiddenFrames(), std::max(0, CGuiWindow::kHiddenFrames - frameCount));
    }
    // The frame's 0.5 plus the child's own 0.1, now that the layout reaches the child.
    EXPECT_FLOAT_EQ(child.GetAbsoluteX(), 0.6f);
}

TEST_F(GuiSystemTest, WideScreenKeysWinAboveAspectOneAndAHalfUnlessMissingOrMinusOne)
{
    struct SCase
    {
        float aspect;
        float wideX;
        float x;
    };
    // 16:9 is about 1.78 and above the limit of 1.5, 4:3 is about 1.33 and below it. In the second
    // case -1 stands for "not set", so the plain pos_x of 0.1 is used even on the wide screen.
    for (const SCase& test : {SCase{16.0f / 9.0f, 0.3f, 0.3f}, SCase{16.0f / 9.0f, -1.0f, 0.1f},
                              SCase{4.0f / 3.0f, 0.3f, 0.1f}})
    {
        // The aspect has to be in place before the window gets its properties; no Update runs
        // between them and the checks.
        m_cameras.SetAspect(test.aspect);
        CGuiWindow window;
        window.SetProperties(Properties({{"pos_x", 0.1f}, {"widescreen_pos_x", test.wideX}, {"size_x", 0.2f}}));
        EXPECT_FLOAT_EQ(window.GetX(), test.x) << test.aspect << " " << test.wideX;
        EXPECT_FLOAT_EQ(window.GetY(), 0.0f) << "a missing value is 0";
    }
}

TEST_F(GuiSystemTest, NamesFindParentsAndANamesakeLeavesTheTree)
{
    CGuiWindow orphan;
    // An unknown parent name is no error: the window hangs under the root instead.
    orphan.SetProperties(Properties({}, {{"parent_name", "nowhere"}}));
    EXPECT_EQ(orphan.GetParent(), m_gui.GetRootWindow());

    CGuiWindow first;
    first.SetProperties(Properties({}, {{"name", "panel"}}));
    // Taking a name that is in use detaches the earlier window. The object itself lives on,
    // without a parent.
    CGuiWindow second;
    second.SetProperties(Properties({}, {{"name", "panel"}}));
    EXPECT_EQ(first.GetParent(), nullptr);
    EXPECT_EQ(second.GetParent(), m_gui.GetRootWindow());
    {
        // A window that goes takes itself out of its parent's list.
        CGuiWindow brief;
        // The name now finds the second panel, since the first one has left the tree.
        brief.SetProperties(Properties({}, {{"parent_name", "panel"}}));
        EXPECT_EQ(second.GetChildren().size(), 1u);
    }
    EXPECT_TRUE(second.GetChildren().empty());
}

TEST_F(GuiSystemTest, CursorClampsToTheScreenAndClearsTheMovement)
{
    struct SCase
    {
        int32_t x, y, storedX, storedY;
    };
    int16_t previousX = m_gui.GetCursorX();
    // Too low goes to 0 and too high to the last pixel, size minus one: 5000 becomes 1279 and 900
    // becomes 719.
    for (const SCase& test : {SCase{-5, -5, 0, 0}, SCase{5000, 900, 1279, 719}, SCase{640, 360, 640, 360}})
    {
        // The setter returns the position it replaces, as it was stored and not as it was asked
        // for: the call after 5000 gives back 1279.
        EXPECT_EQ(m_gui.SetCursorX(test.x), previousX);
        m_gui.SetCursorY(test.y);
        EXPECT_EQ(m_gui.GetCursorX(), test.storedX);
        EXPECT_EQ(m_gui.GetCursorY(), test.storedY);
        // Placing the cursor is not a movement, so a jump across the screen must not show up as a
        // delta.
        EXPECT_EQ(m_gui.GetCursorDeltaX(), 0);
        previousX = m_gui.GetCursorX();
    }
}

TEST_F(GuiSystemTest, FontsOfVersionFiveOnlyWithTheBytesTheirCountsNeed)
{
    // CreateFont gets the name without the "Textures" folder and the ".abc" ending and adds both,
    // as the messages below show.
    m_folder.Write("Textures/Font/Good.abc", SampleGlyphFile());
    // Complete for its one glyph, so the version 4 is the only thing that can make it fail.
    m_folder.Write("Textures/Font/Old.abc", GlyphFile(4, 1, 0, 1));
    const std::string sample = SampleGlyphFile();
    // One byte short of a file that loads, which shows that the size is checked against the
    // counts.
    m_folder.Write("Textures/Font/Cut.abc", sample.substr(0, sample.size() - 1));
    // Created before the loads so that it is there to count their messages.
    NTest::CDiagnostics diagnostics;
    for (const char* name : {"Font\\Good", "Font\\Old", "Font\\Cut"})
        m_gui.CreateFont(name);
    ASSERT_NE(m_gui.FindFont("Font\\Good"), nullptr);
    EXPECT_EQ(m_gui.FindFont("Font\\Good")->GetGlyphCount(), NFontTool::BuildSampleFont().glyphs.size());
    // The character table holds one entry more than there are characters.
    EXPECT_EQ(m_gui.FindFont("Font\\Good")->GetCharacterTable().size(),
              size_t(m_gui.FindFont("Font\\Good")->GetCharacterCount()) + 1);
    EXPECT_EQ(m_gui.FindFont("Font\\Old"), nullptr);
    EXPECT_EQ(m_gui.FindFont("Font\\Cut"), nullptr);
    EXPECT_EQ(diagnostics.Count("Wrong font file format. 'Textures\\Font\\Old.abc'\n"), 1u);
    EXPECT_EQ(diagnostics.Count("Wrong font file format. 'Textures\\Font\\Cut.abc'\n"), 1u);
    // The default style's font is missing from this folder: the style has none.
    ASSERT_NE(m_gui.GetDefaultTextStyle(), nullptr);
    EXPECT_EQ(m_gui.GetDefaultTextStyle()->font, nullptr);
}

TEST(GuiFontTest, GlyphCountsHighPartStepsBySixtyFour)
{
    struct SCase
    {
        uint16_t low, high;
        uint32_t records;
        bool accepted;
    };
    // The count is low + high * 64: 0x10 + 64 = 0x50, so 0x4F records are one too few. The largest
    // halves give 65535 * 65 = 4259775 glyphs, about 102 million bytes at 24 each, and must be
    // refused when just two records follow.
    for (const SCase& test : {SCase{0x10, 1, 0x50, true}, SCase{0x10, 1, 0x4F, false}, SCase{0, 0, 0, true},
                              SCase{0xFFFF, 0xFFFF, 2, false}})
    {
        const std::string bytes = GlyphFile(5, test.low, test.high, test.records);
        CGuiFont font;
        EXPECT_EQ(font.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), test.accepted)
            << test.low << " " << test.high << " " << test.records;
        if (!test.accepted)
            continue;
        ASSERT_EQ(font.GetGlyphCount(), test.records);
        // The second glyph is the first whose index differs from 0, so the contents are checked
        // there, and a font without glyphs has nothing to look at.
        if (test.records > 1)
        {
            // Eight values, one more, then bytes 18 and 20.
            EXPECT_EQ(font.GetGlyphs()[1].values[0], 1);
            // Two filler bytes of 7 read as one 16-bit value.
            EXPECT_EQ(font.GetGlyphs()[1].extra, 0x0707);
            EXPECT_EQ(font.GetGlyphs()[1].bytes[0], 7);
            EXPECT_EQ(font.GetGlyphs()[1].bytes[1], 7);
        }
    }
}

// The "gui" map over simulated devices.
class GuiInputMapTest : public InputFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since AddDevice works on what it sets up. The devices
        // added here are not taken up until the test calls CreateDevices.
        InputFixture::SetUp();
        AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
    }

    CGuiSystem m_gui;
};

TEST_F(GuiInputMapTest, TenKeysOnTheKeyboardAndAgainWhenAGamePadArrives)
{
    // Before the devices exist the map has no keys; the game pad that
    // CreateDevices always adds builds it again, now on the keyboard.
    m_gui.CreateInputMap();
    // The map is made even when there is no keyboard to bind; it is just empty.
    ASSERT_NE(m_gui.GetActionMap(), nullptr);
    EXPECT_EQ(m_gui.GetActionMap()->GetBindingCount(), 0u);
    ASSERT_TRUE(m_manager->CreateDevices());
    // Fetched again because the rebuild replaces the map; a pointer taken before CreateDevices
    // would be stale.
    Input::CInputActionMap* map = m_gui.GetActionMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(m_manager->FindActionMap("gui"), map);
    EXPECT_EQ(map->GetActionCount(), CGuiSystem::kActionCount);
    EXPECT_EQ(map->GetRefCount(), 1) << "the earlier map was given back";
    ASSERT_EQ(map->GetBindingCount(), 10u);
    // Pairs of action id and key element in the order they are bound. The loop compares by index,
    // so a change in binding order fails here too, and the count of 10 asserted above keeps the
    // index inside this table.
    const std::pair<uint32_t, uint32_t> expected[] = {{6, 0xC8},  {7, 0xD0},  {8, 0xCB},  {9, 0xCD},  {12, 0x1C},
                                                      {10, 0x01}, {13, 0x1D}, {14, 0x3F}, {15, 0x40}, {16, 0x41}};
    for (size_t i = 0; i < map->GetBindingCount(); ++i)
    {
        const Input::SInputRecord& binding = map->GetBinding(i);
        EXPECT_EQ(binding.ActionId(), expected[i].first) << i;
        EXPECT_EQ(binding.Element(), expected[i].second) << i;
        EXPECT_EQ(binding.Kind(), Input::E_DEVICE_KEYBOARD) << i;
    }
}

// The GUI pass on the software rasteriser with the sample data's shaders and
// fonts.
class GuiImageDrawTest : public HeadlessDrawFixture
{
protected:
    // The size goes to StartEngine and is also the row length FrameAt uses to find a pixel, so
    // both must use these constants.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        StartEngine(kWidth, kHeight, SampleDataFolder(), false);
        // A fatal failure inside StartEngine ends only that function, so it is asked for here
        // before anything is built on a half-started engine.
        if (HasFatalFailure())
            return;
        m_gui = std::make_unique<CGuiSystem>();
        // The instance is set before InitializeSystem, in the same order as in the fixture without
        // a device.
        CGuiSystem::SetInstance(m_gui.get());
        ASSERT_TRUE(m_gui->InitializeSystem(nullptr));
    }

    void TearDown() override
    {
        // The GUI is destroyed before the engine whose pass, textures and fonts it uses.
        m_gui.reset();
        StopEngine();
    }

    // One frame: the GUI's update, then the engine's draw.
    std::array<int, 3> FrameAt(int x, int y)
    {
        // Update puts the windows into the GUI pass and EndFrame draws that pass and empties it,
        // so the order matters: swapped, a frame would show the windows of the Update before.
        m_gui->Update();
        m_engine->EndFrame();
        const std::vector<uint8_t> rgba = ReadBack();
        // Rows follow each other without gaps at four bytes a pixel: (32, 24) is at (24 * 64 + 32)
        // * 4 = 6272. Alpha is left out of the result.
        const uint8_t* pixel = rgba.data() + (size_t(y) * kWidth + size_t(x)) * 4;
        return {pixel[0], pixel[1], pixel[2]};
    }

    std::unique_ptr<CGuiSystem> m_gui;
};

TEST_F(GuiImageDrawTest, AnImageAtHalfAlphaBlendsOverTheClearedFrame)
{
    // The sample data's default font came with the system.
    ASSERT_NE(m_gui->FindFont(CGuiSystem::kDefaultFont), nullptr);
    EXPECT_GT(m_gui->FindFont(CGuiSystem::kDefaultFont)->GetGlyphCount(), 0u);
    EXPECT_EQ(m_gui->GetDefaultTextStyle()->font, m_gui->FindFont(CGuiSystem::kDefaultFont));

    // Taken before any image exists, as the reference for the blend, for the pixel outside and for
    // the last frame.
    const std::array<int, 3> cleared = FrameAt(kWidth / 2, kHeight / 2);
    const auto red = m_textures->CreateSolidTexture("gui_test_red", 0xFFFF0000u);
    // Put in the cache under the very name the image asks for, so no such file is needed in the
    // sample data.
    m_textures->AddToCache("gui_test_red.dds", red);
    {
        CGuiImage image;
        // The window covers x 16 to 48 and y 12 to 36 of the 64 x 48 frame, so the centre is
        // inside and (1, 1) is outside.
        image.SetProperties(Properties({{"pos_x", 0.25f}, {"pos_y", 0.25f}, {"size_x", 0.5f}, {"size_y", 0.5f},
                                        {"visible", 1}, {"layer", 3}},
                                       {{"texture_name", "gui_test_red.dds"}}));
        image.SetAlpha(0.5f);
        const std::array<int, 3> blended = FrameAt(kWidth / 2, kHeight / 2);
        // Half red plus half of what was there: over black the red channel comes to 127. The
        // tolerance of 3 takes up the rounding of alpha and blend.
        const std::array<int, 3> want = {(255 + cleared[0]) / 2, cleared[1] / 2, cleared[2] / 2};
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(blended[channel], want[channel], 3) << channel;
        EXPECT_EQ(FrameAt(1, 1), cleared) << "outside the window";
        // 0.5 * 255 = 127.5 is cut to 127.
        EXPECT_EQ(image.GetColour()[3], 127);
        ASSERT_EQ(m_gui->GetGuiPass()->GetEntries().size(), 0u) << "the engine empties the pass after drawing";
        // No EndFrame follows, so the entry is still in the pass when the image goes out of scope.
        // That is what lets the check after the block show that the destructor removes it.
        m_gui->Update();
        ASSERT_EQ(m_gui->GetGuiPass()->GetEntries().size(), 1u);
        // The key is 1 although the properties name layer 3.
        EXPECT_EQ(m_gui->GetGuiPass()->GetEntries()[0].key, 1) << "its layer below the root";
    }
    // A window that goes leaves the pass.
    EXPECT_TRUE(m_gui->GetGuiPass()->GetEntries().empty());
    EXPECT_EQ(FrameAt(kWidth / 2, kHeight / 2), cleared);
}
} // namespace NGuiSystemTest
