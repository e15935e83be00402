/*
 * Builds small UI presentations as bytes, runs them through the game's UI and checks the passes,
 * render states and pixels that come out. An SScreen holds a test's choices, ScreenBytes turns it
 * into a document, and Load hands the bytes to the UI and starts the presentation. Apply then
 * fills the passes, which can be inspected before engine->EndFrame() draws them and At reads the
 * back buffer. The fixture's texture manager and UI are installed as shared instances, so the
 * engine must be up before them and outlive them. The last test needs none of this and feeds bytes
 * straight to the model data parser.
 */
#include "GraphicsTestSupport.h"

#include "Base/Stream.h"
#include "FontTool.h"
#include "Graphics/Font.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/TextureManager.h"
#include "Gui/GuiPresentation.h"
#include "Gui/GuiRenderAdapter.h"
#include "Gui/QZGui.h"
#include "Gui/RenderBlockVireo.h"
#include "Gui/RenderPassVireo.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRBoundingBox.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRModelUtils.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"
#include "VrPres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

namespace NGuiRenderTest
{
// Appends the lowest byte first, so the data is little-endian on any host: 65537 becomes 01 00 01
// 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    // The float's bits are copied unchanged into an integer, so PutU32 settles the byte order for
    // floats as well.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(out, bits);
}

// A square of side 2 around the origin at z = 0, one subset of two triangles.
std::vector<uint8_t> SquareModelData(uint32_t lastIndex = 3)
{
    // Layout: vertex count, 4 vertices of 8 floats (32 bytes), subset count, triangle count, 6
    // indices. That is 4 + 128 + 4 + 4 + 24 = 164 bytes. SquareAt and the damaged data test
    // compute offsets from this layout, so a change here must be carried over to them.
    std::vector<uint8_t> out;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    PutU32(out, 4);
    for (const auto& corner : corners)
    {
        // The first three floats are the position. The next two map the corners from -1..1 to 0..1
        // with the second one flipped: corner (-1, -1) gives (0, 1) and corner (1, 1) gives (1,
        // 0).
        for (float value :
             {corner[0], corner[1], 0.0f, (corner[0] + 1) / 2, (1 - corner[1]) / 2, 0.0f, 0.0f, 0.0f})
            PutFloat(out, value);
    }
    PutU32(out, 1);
    PutU32(out, 2);
    // The two triangles share the diagonal from vertex 0 to vertex 2. With lastIndex 3 they close
    // the square; 4 is the first value that points past the vertices.
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, lastIndex})
        PutU32(out, index);
    return out;
}

// Setters return the object itself, so a test can chain them on a temporary inside the call to
// Load. The defaults give one layer with an opaque, untextured model and neither fog nor lights.
struct SScreen
{
    SScreen& Opacity(uint8_t value) { return opacity = value, *this; }
    SScreen& Image() { return image = true, *this; }
    // Sets both flags because ScreenBytes looks at named only when image is set.
    SScreen& NamedImage() { return image = named = true, *this; }
    SScreen& SecondLayer() { return layers = 2, *this; }
    // The text lives in the second layer, so asking for one also asks for that layer. An empty
    // string still makes a text element; only "-" means none.
    SScreen& Text(const std::string& value) { return text = value, layers = 2, *this; }
    SScreen& Blend(uint8_t mode) { return blendMode = mode, *this; }
    SScreen& Fog() { return fog = true, *this; }
    // Lights in the first layer, each with its outer and inner cone in degrees.
    SScreen& Lights(std::vector<std::pair<float, float>> cones) { return lights = std::move(cones), *this; }

    uint8_t opacity = 100;
    uint8_t blendMode = 0;
    bool fog = false;
    std::vector<std::pair<float, float>> lights;
    bool image = false;
    bool named = false; // the buffer has no pixels: the image's name picks a held texture
    int layers = 1;
    std::string text = "-"; // none
};

// scene 1 > layer 2 > camera 3 (10 units in front, looking at the origin),
// model 4 > material 5 (red, culling off) [> image 6 of the 2 x 2 green
// RGBA buffer 8]; model buffer 7; a second layer 10 with its camera 11 and a
// text 12 when asked.
std::string ScreenBytes(const SScreen& screen)
{
    // Elements are first recorded flat under their ids, and the tree of ids is built beside them.
    // An element needs both: its attributes in the document and a node under its parent.
    NVrPres::SDocument document;
    document.AddElement("scene", 1)
        .SetString("name", "hud")
        .SetLong("duration", 10000)
        .SetColor("backgroundcolor", 1, 2, 3, 4);
    document.AddElement("layer", 2);
    auto& camera = document.AddElement("camera", 3)
                       .SetVector("position", 0, 0, -10, 1)
                       .SetFloat("fov", 60)
                       .SetFloat("clipnear", 1)
                       .SetFloat("clipfar", 100);
    if (screen.fog)
        camera.SetBool("fogenable", true)
            .SetColor("fogcolor", 10, 20, 30, 255)
            .SetFloat("fognear", 5)
            .SetFloat("fogfar", 50);
    document.AddElement("model", 4).SetRef("modelbufref", 7);
    document.AddElement("material", 5)
        .SetColor("diffuse", 255, 0, 0, 255)
        .SetFloat("opacity", screen.opacity)
        .SetUChar("blendmode", screen.blendMode)
        .SetLong("subsetindex", 0);
    document.AddElement("modelbuffer", 7).SetUCharArray("bufferdata", SquareModelData());
    // Kept as a variable so that the image can be hung below it before the node is copied into the
    // layer.
    NVrPres::STreeNode material{5, {}};
    if (screen.image)
    {
        document.AddElement("image", 6).SetRef("imagebufref", 8).SetString("name", "Textures\\Sky.Blue");
        auto& buffer = document.AddElement("imagebuffer", 8).SetLong("width", 2).SetLong("height", 2);
        if (!screen.named)
            buffer.SetUCharArray("bufferdata",
                                 {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255});
        material.m_Children.push_back({6, {}});
    }
    // The braces copy the material node, so a child added to material after this line would not
    // reach the tree. The same holds for layer once it is put under the root, which is why the
    // lights are appended before that.
    NVrPres::STreeNode layer{2, {{3, {}}, {4, {material}}}};
    for (size_t i = 0; i < screen.lights.size(); ++i)
    {
        // Light ids start at 20 to stay clear of the fixed ids, which go up to 12.
        const uint64_t id = 20 + i;
        document.AddElement("light", id)
            .SetUChar("source", 1)
            .SetFloat("outerconeangle", screen.lights[i].first)
            .SetFloat("innerconeangle", screen.lights[i].second);
        layer.m_Children.push_back({id, {}});
    }
    document.m_Root = {1, {layer}};
    if (screen.layers > 1)
    {
        document.AddElement("layer", 10);
        document.AddElement("camera", 11).SetVector("position", 0, 0, -10, 1);
        NVrPres::STreeNode second{10, {{11, {}}}};
        // Compared with the marker and not with an empty string, so that a text without characters
        // can be tested too.
        if (screen.text != "-")
        {
            document.AddElement("text", 12)
                .SetString("textstring", screen.text)
                .SetString("font", "Big Font");
            second.m_Children.push_back({12, {}});
        }
        document.m_Root.m_Children.push_back(second);
    }
    std::string bytes;
    std::string error;
    // A fatal assertion cannot be used in a function that returns a value. A failed write is
    // therefore recorded with its error text, and the test goes on with whatever bytes there are.
    EXPECT_TRUE(NVrPres::WriteBGF(document, false, 4, bytes, error)) << error;
    return bytes;
}
// A square of side 2 centred at (x, 0), as model buffer data.
std::vector<uint8_t> SquareAt(float x)
{
    std::vector<uint8_t> data = SquareModelData();
    // Only x changes. It is the first float of a vertex, so vertex 2 has it at byte 4 + 2 * 32 =
    // 68, where the 4 skips the vertex count.
    for (int vertex = 0; vertex < 4; ++vertex)
    {
        float position = 0.0f;
        std::memcpy(&position, &data[4 + size_t(vertex) * 32], sizeof(float));
        position += x;
        std::memcpy(&data[4 + size_t(vertex) * 32], &position, sizeof(float));
    }
    return data;
}

// The first element of the class in the presentation's traversal list.
Vireo::CElement* FirstOfClass(CGuiPresentation* presentation, uint64_t classBit)
{
    const Vireo::CElementRefList& list = presentation->GetSceneGraph()->GetElementList();
    // The list ends at its count or at the first entry of -1, whichever comes first. Entries that
    // no longer resolve to an element are passed over.
    for (uint32_t i = 0; i < list.GetCount() && list.GetEntries()[i] != Vireo::ELEMENTREF(-1); ++i)
        if (Vireo::CElement* element = presentation->GetElement(list.GetEntries()[i]);
            element && element->IsA(classBit))
            return element;
    return nullptr;
}

// The last value a render state took before the frame's first indexed draw.
uint32_t StateBeforeIndexedDraw(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t state)
{
    // Two marker values keep the failures apart: 0xDEAD means a draw came before the state was
    // ever set, 0xBEEF means there was no indexed draw at all.
    uint32_t value = 0xDEADu;
    for (const NPlatform::SDeviceCall& call : calls)
    {
        // Returning at the first draw keeps states set for later draws out of the answer. Until
        // then a later setting of the same state replaces an earlier one.
        if (call.call == NPlatform::EDeviceCall::DrawIndexed)
            return value;
        if (call.call == NPlatform::EDeviceCall::RenderState && call.a == state)
            value = call.b;
    }
    return 0xBEEFu; // never drawn
}

// The layer element above the presentation's model.
Vireo::ELEMENTREF LayerOfModel(CGuiPresentation* presentation)
{
    // Needs at least one model in the presentation and looks at the first one only. ScreenBytes
    // puts the model directly under its layer, so one step up is enough.
    const Vireo::ELEMENTREF model = presentation->GetModelData().begin()->first;
    return presentation->GetParentId(model);
}
} // namespace NGuiRenderTest

using namespace NGuiRenderTest;

// The UI on the software rasteriser: a graphics engine, a texture manager
// and the game's UI with one presentation.
class GuiRenderTest : public GraphicsEngineFixture
{
protected:
    // The base class creates the engine first. The texture manager and the UI are each installed
    // as the shared instance before they are initialised, and the UI comes last.
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        NGraphicsEngine::CTextureManager::SetInstance(&m_textures);
        ASSERT_TRUE(m_textures.InitializeSystem(nullptr));
        m_gui = std::make_unique<CQZGui>();
        CQZGui::SetInstance(m_gui.get());
        ASSERT_TRUE(m_gui->InitializeSystem(nullptr));
    }

    void TearDown() override
    {
        // The UI goes first, while the engine and the texture manager still exist, because its
        // presentations queue resources that the following EndFrame has to release.
        m_gui.reset();
        engine->EndFrame(); // frees what the presentations queued for release
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    // The presentation is found as "hud", the file name without folder and extension. Since that
    // name is the same for each load, tests that load in a loop destroy the old presentation
    // before the next round. Returns null when nothing was created, so callers check before use.
    CGuiPresentation* Load(const SScreen& screen, bool running = true)
    {
        const std::string bytes = ScreenBytes(screen);
        m_gui->CreatePresentationFromMemory("gui/hud.agui", bytes.data(), bytes.size());
        CGuiPresentation* presentation = m_gui->FindPresentation("hud");
        if (presentation)
            presentation->SetRunning(running);
        return presentation;
    }

    // One UI frame: update, apply and renumber, but not yet drawn.
    void Apply()
    {
        // The step is a fixed 0.016, so results do not depend on how fast the test runs. The
        // caller draws with engine->EndFrame(), which leaves room to inspect or record in between.
        m_gui->Update(0.016f);
        m_gui->FinishUpdate();
        m_gui->Render();
    }

    std::array<uint8_t, 3> At(int x, int y)
    {
        // Reads the back buffer anew on each call, so the answer is that of the latest frame. The
        // three colour bytes are copied out because the pixel pointer dies with the local buffer;
        // alpha is dropped.
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* pixel = Pixel(rgba, x, y);
        return {pixel[0], pixel[1], pixel[2]};
    }

    NGraphicsEngine::CTextureManager m_textures;
    std::unique_ptr<CQZGui> m_gui;
};

TEST_F(GuiRenderTest, ModelDrawsItsMaterialOverTheSceneInTheMiddleOfTheScreen)
{
    CGuiPresentation* hud = Load({});
    ASSERT_NE(hud, nullptr);
    Apply();
    // The scene's colour 1, 2, 3, 4 is packed with the first component in the lowest byte.
    EXPECT_EQ(hud->GetBackgroundColour(), 0x04030201u);
    ASSERT_EQ(hud->GetModelData().size(), 1u);
    EXPECT_EQ(hud->GetModelData().begin()->second->instances.size(), 1u);
    const auto& passes = hud->GetLayerPasses().begin()->second;
    EXPECT_EQ(passes.opaque->GetItems().size(), 1u);
    EXPECT_TRUE(passes.transparent->GetItems().empty());
    // Clearing depth before the opaque pass lets the UI cover the scene whatever depth values
    // earlier passes left behind.
    EXPECT_TRUE(passes.opaque->GetFlags() & NGraphicsEngine::CRenderPass::E_CLEAR_DEPTH);
    engine->EndFrame();
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{255, 0, 0}));
    // At distance 10 a 60 degree view reaches 10 * tan(30) = 5.8 units from the centre along the
    // axis the angle spans. The square reaches 1 unit, about a sixth of the way, so a corner pixel
    // stays free of it.
    EXPECT_NE(At(1, 1), (std::array<uint8_t, 3>{255, 0, 0})) << "the square fills only the middle";

    // Not running: the passes stay but draw nothing.
    hud->SetRunning(false);
    Apply();
    engine->EndFrame();
    EXPECT_NE(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{255, 0, 0}));
}

TEST_F(GuiRenderTest, ImageBufferPixelsBecomeTheMaterialsTexture)
{
    // The buffer is pure green and the material's diffuse pure red. Multiplied they would give
    // black, so a green pixel shows that the texture takes the place of the diffuse colour.
    CGuiPresentation* hud = Load(SScreen().Image());
    ASSERT_NE(hud, nullptr);
    Apply();
    engine->EndFrame();
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{0, 255, 0}));
    // The buffer gave its pixels away: the second frame draws the kept texture.
    Apply();
    engine->EndFrame();
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST_F(GuiRenderTest, ImageWithoutPixelsShowsTheTextureOfItsLowerCasedName)
{
    // The cache holds textures weakly: the test keeps this one.
    const auto sky = m_textures.CreateSolidTexture("sky", 0xFF0000FFu);
    // The image is named "Textures\Sky.Blue". To match this key the folder has to go, the
    // extension has to become .dds and the letters have to be lowered.
    m_textures.AddToCache("sky.dds", sky);
    CGuiPresentation* hud = Load(SScreen().NamedImage());
    ASSERT_NE(hud, nullptr);
    Apply();
    engine->EndFrame();
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{0, 0, 255}));
}

TEST_F(GuiRenderTest, OpacityChoosesThePassOrNone)
{
    struct SCase
    {
        uint8_t opacity;
        size_t opaque;
        size_t transparent;
    };
    // Full opacity 100 goes to the opaque pass, 98 already needs blending and goes to the
    // transparent one, and 0 is left out of both.
    for (const SCase& test : {SCase{100, 1, 0}, SCase{98, 0, 1}, SCase{0, 0, 0}})
    {
        CGuiPresentation* hud = Load(SScreen().Opacity(test.opacity));
        ASSERT_NE(hud, nullptr);
        Apply();
        const auto& passes = hud->GetLayerPasses().begin()->second;
        EXPECT_EQ(passes.opaque->GetItems().size(), test.opaque) << int(test.opacity);
        EXPECT_EQ(passes.transparent->GetItems().size(), test.transparent) << int(test.opacity);
        engine->EndFrame();
        // Frees the name "hud" for the next round. The passes reference above is dead from here
        // on.
        ASSERT_TRUE(m_gui->DestroyPresentation(hud));
    }
}

TEST_F(GuiRenderTest, LayersTakePassPrioritiesTwoApartEarliestOnTop)
{
    CGuiPresentation* hud = Load(SScreen().SecondLayer());
    ASSERT_NE(hud, nullptr);
    Apply();
    ASSERT_EQ(hud->GetLayerPasses().size(), 2u);
    // Element references are the runtime's own: the layers are told apart by
    // the one that owns the model.
    const auto& first = hud->GetLayerPasses().at(LayerOfModel(hud));
    // Picks the other of the two entries: if the last key is the model's layer, the second layer
    // is the first entry, otherwise it is the last.
    const auto& second = std::prev(hud->GetLayerPasses().end())->first == LayerOfModel(hud)
                             ? hud->GetLayerPasses().begin()->second
                             : std::prev(hud->GetLayerPasses().end())->second;
    // Numbering starts at -1 and goes down, the transparent pass of a layer just above its opaque
    // one: -1 and -2 for the first layer, -3 and -4 for the second.
    EXPECT_EQ(first.opaque->GetPriority(), -2);
    EXPECT_EQ(first.transparent->GetPriority(), -1);
    EXPECT_EQ(second.opaque->GetPriority(), -4);
    EXPECT_EQ(second.transparent->GetPriority(), -3);
    EXPECT_FALSE(hud->HaveLayersChanged());
    EXPECT_EQ(hud->GetNextPassPriority(), -7) << "renumbered under -1";

    // Renumbered under a new top, the order holds.
    EXPECT_EQ(m_gui->GetRenderAdapter()->RenumberLayerPasses(hud, 9), 5);
    // The four passes take 9, 8, 7 and 6, and the call returns 5, the next number below them.
    EXPECT_EQ(first.transparent->GetPriority(), 9);
    EXPECT_EQ(second.opaque->GetPriority(), 6);

    // Leaving deletes the four passes, which takes them out of every list.
    const size_t before = RenderEngine().GetAllPasses().size();
    // The references first and second point into this presentation and must not be used after it
    // is destroyed. The pass count is compared before and after, so passes that belong to others
    // do not matter.
    ASSERT_TRUE(m_gui->DestroyPresentation(hud));
    EXPECT_EQ(before - RenderEngine().GetAllPasses().size(), 4u);
}

TEST_F(GuiRenderTest, TextJoinsTheTransparentPassOnlyWithCharacters)
{
    // The text's font key: its name with "_" for spaces and its size.
    const std::vector<uint8_t> fontBytes = NFontTool::BuildFontFile(NFontTool::BuildSampleFont());
    NLibrary::CRamStream fontStream(static_cast<const void*>(fontBytes.data()), fontBytes.size());
    // Loaded before the presentations, so the layout finds it in the engine's font table. The text
    // element sets no size, which makes the key end in 0. The pointer is held for the whole test
    // and compared with the font of the glyph block.
    const NGraphicsEngine::FontPtr font =
        NGraphicsEngine::LoadFontFromStream(fontStream, "Big_Font_0", *engine->GetFontTable());
    ASSERT_NE(font, nullptr);
    for (const std::string text : {"", "Hello"})
    {
        CGuiPresentation* hud = Load(SScreen().Text(text));
        ASSERT_NE(hud, nullptr);
        Apply();
        ASSERT_EQ(hud->GetTextItems().size(), 1u);
        EXPECT_NE(hud->GetTextItems().begin()->second->layout.find("Big_Font_0"), std::string::npos);
        // The text is in the layer that does not own the model. With two layers, that is the last
        // entry when the first one is the model's, and the first entry otherwise.
        const auto& passes = hud->GetLayerPasses().begin()->first == LayerOfModel(hud)
                                 ? std::prev(hud->GetLayerPasses().end())->second
                                 : hud->GetLayerPasses().begin()->second;
        EXPECT_EQ(passes.transparent->GetItems().size(), text.empty() ? 0u : 1u);
        // Laid out in the font, one glyph per letter, tinted by the text colour.
        const NGraphicsEngine::CRenderBlock3DText& glyphs = *hud->GetTextItems().begin()->second->block;
        EXPECT_EQ(glyphs.glyphCount, int16_t(text.size()));
        EXPECT_EQ(glyphs.font, font);
        engine->EndFrame();
        ASSERT_TRUE(m_gui->DestroyPresentation(hud));
    }
}

TEST_F(GuiRenderTest, LightsTakeTheirConesAndOnlyThreeReachTheLayer)
{
    // Installed before Load because the presentation takes its lights from the shared manager.
    NGraphicsEngine::CLightManager lights;
    NGraphicsEngine::CLightManager::SetInstance(&lights);
    constexpr float kPi = 3.14159265f;
    // Degrees in, radians out: the outer cone within [0, pi], the inner
    // within [0, outer].
    struct SCase
    {
        float outer, inner, wantOuter, wantInner;
    };
    // Row by row: 400 and 500 are both cut to pi; an inner cone of 90 is cut to its outer 60; -10
    // becomes 0 and pulls the inner cone down with it. The last row only supplies the light that
    // gets no slot, so its wanted values are not compared.
    const SCase cases[] = {{400, 500, kPi, kPi}, {60, 90, kPi / 3, kPi / 3}, {-10, 5, 0, 0}, {90, 45, 0, 0}};
    std::vector<std::pair<float, float>> cones;
    for (const SCase& test : cases)
        cones.emplace_back(test.outer, test.inner);
    CGuiPresentation* hud = Load(SScreen().Lights(cones));
    ASSERT_NE(hud, nullptr);
    Apply();
    ASSERT_EQ(hud->GetLights().size(), 4u);
    const auto& passes = hud->GetLayerPasses().begin()->second;
    // The fourth light finds every slot taken.
    std::vector<NGraphicsEngine::SLight*> shown;
    // Both passes of the layer must hold the same light objects in the same slots, not copies.
    for (int slot = 0; slot < CRenderPassVireo::kLightSlots; ++slot)
    {
        ASSERT_NE(passes.opaque->GetLight(slot), nullptr) << slot;
        EXPECT_EQ(passes.transparent->GetLight(slot), passes.opaque->GetLight(slot)) << slot;
        shown.push_back(passes.opaque->GetLight(slot));
    }
    for (size_t i = 0; i + 1 < std::size(cases); ++i)
    {
        EXPECT_NEAR(shown[i]->outerConeAngle, cases[i].wantOuter, 1e-5f) << i;
        EXPECT_NEAR(shown[i]->innerConeAngle, cases[i].wantInner, 1e-5f) << i;
    }
    for (const auto& [element, light] : hud->GetLights())
    {
        // The map's order need not be the document's, so the fourth light is recognised by its
        // outer cone of 90 degrees, pi / 2, which no other row has.
        const bool fourth = std::abs(light->outerConeAngle - kPi / 2) < 1e-5f;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), light), fourth ? 0 : 1);
    }
    engine->EndFrame();
    // The lights go back to the manager with the presentation.
    ASSERT_TRUE(m_gui->DestroyPresentation(hud));
    EXPECT_EQ(lights.GetListedCount(), 0);
    // The manager is a local of this test, so the shared pointer is cleared before it goes out of
    // scope.
    NGraphicsEngine::CLightManager::SetInstance(nullptr);
}

TEST_F(GuiRenderTest, FogFollowsTheCameraOnlyWhenItsSwitchChanges)
{
    CGuiPresentation* hud = Load(SScreen().Fog());
    ASSERT_NE(hud, nullptr);
    Apply();
    const auto& passes = hud->GetLayerPasses().begin()->second;
    // Copies the plain array into a std::array, which can be compared and printed as a whole.
    auto fogOf = [](const CRenderPassVireo* pass) {
        return std::array<float, 4>{pass->fogColour[0], pass->fogColour[1], pass->fogColour[2], pass->fogColour[3]};
    };
    const std::array<float, 4> first{10, 20, 30, 255};
    EXPECT_TRUE(passes.opaque->fogEnable);
    EXPECT_EQ(fogOf(passes.opaque), first);
    EXPECT_EQ(fogOf(passes.transparent), first);
    EXPECT_FLOAT_EQ(passes.opaque->fogFar, 50.0f);

    Vireo::CElement* camera = FirstOfClass(hud, Vireo::NClassBit::camera);
    ASSERT_NE(camera, nullptr);
    // 0xC8 is 200, so this is a grey of 200 with full alpha, easy to tell from the first fog
    // colour.
    const uint32_t grey = 0xFFC8C8C8u;
    camera->SetColor(Vireo::NAttributeName::camera::k_fogcolor.AsKey(), &grey);
    Apply();
    // The element has the new colour, but the pass keeps the old one because the fog switch did
    // not move.
    EXPECT_EQ(fogOf(passes.opaque), first) << "only the colour changed";

    const Vireo::BOOLEAN off = 0;
    camera->SetBool(Vireo::NAttributeName::camera::k_fogenable.AsKey(), &off);
    Apply();
    EXPECT_FALSE(passes.opaque->fogEnable);
    // Turning the switch off is a change too, so the pass now picks up the grey set earlier,
    // although fog no longer shows.
    EXPECT_EQ(fogOf(passes.opaque), (std::array<float, 4>{200, 200, 200, 255}));
    engine->EndFrame();
}

TEST_F(GuiRenderTest, BlendModesSetTheirFactorsAndModesPastTheTableBlendAsZero)
{
    using namespace NPlatform;
    struct SCase
    {
        uint8_t mode;
        uint32_t source, destination;
    };
    // Modes 7 and 200 expect the same factors as mode 0: the first value past the table and one
    // far beyond it.
    const SCase cases[] = {{0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                           {2, D3DBLEND_SRCALPHA, D3DBLEND_SRCCOLOR},    {3, D3DBLEND_DESTCOLOR, D3DBLEND_SRCALPHA},
                           {4, D3DBLEND_ONE, D3DBLEND_SRCALPHA},         {5, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA},
                           {6, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},   {7, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                           {200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};
    for (const SCase& test : cases)
    {
        CGuiPresentation* hud = Load(SScreen().Blend(test.mode));
        ASSERT_NE(hud, nullptr);
        Apply();
        // Recording covers only the draw, and clearing drops the calls of the previous round.
        // Without that, the first indexed draw found could belong to another mode.
        device->SetRecording(true);
        device->ClearRecord();
        engine->EndFrame();
        device->SetRecording(false);
        const std::vector<SDeviceCall> calls = device->GetRecord();
        EXPECT_EQ(StateBeforeIndexedDraw(calls, D3DRS_SRCBLEND), test.source) << int(test.mode);
        EXPECT_EQ(StateBeforeIndexedDraw(calls, D3DRS_DESTBLEND), test.destination) << int(test.mode);
        ASSERT_TRUE(m_gui->DestroyPresentation(hud));
    }
}

TEST_F(GuiRenderTest, ADeletedModelBufferMakesWayForItsSuccessor)
{
    namespace N = Vireo::NAttributeName;
    CGuiPresentation* hud = Load({});
    ASSERT_NE(hud, nullptr);
    Apply();
    engine->EndFrame();
    ASSERT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{255, 0, 0}));

    // As a script does it: the buffer goes, a new one with the square moved
    // to the left takes its place under the model.
    Vireo::CElement* model = FirstOfClass(hud, Vireo::NClassBit::model);
    ASSERT_NE(model, nullptr);
    uint32_t oldBuffer = 0;
    // The reference is read as a plain number, which is what the hub needs to delete the buffer.
    ASSERT_TRUE(model->GetLong(N::model::k_modelbufref.AsKey(), &oldBuffer, 1, nullptr));
    ASSERT_TRUE(hud->GetElementHub()->DeleteElement(oldBuffer));
    const Vireo::ELEMENTREF newBuffer = hud->CreateElement("modelbuffer", nullptr);
    Vireo::CElement* buffer = hud->GetElement(newBuffer);
    ASSERT_NE(buffer, nullptr);
    // Shifted by -4 the square spans x from -5 to -3, fully clear of the old one at -1 to 1.
    const std::vector<uint8_t> data = SquareAt(-4.0f);
    buffer->SetUCharArray(N::buffer::k_bufferdata.AsKey(), data.data(), int32_t(data.size()));
    // Deletion, new buffer and new reference all happen before the next Apply, so the UI meets the
    // whole exchange in a single update.
    model->SetElementRef(N::model::k_modelbufref.AsKey(), &newBuffer);

    Apply();
    engine->EndFrame();
    ASSERT_EQ(hud->GetModelData().size(), 1u);
    EXPECT_EQ(hud->GetModelData().begin()->second->buffer, newBuffer);
    EXPECT_EQ(hud->GetModelMaterials().size(), 1u) << "the old buffer's blocks are gone";
    EXPECT_NE(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{255, 0, 0})) << "the old square is gone";
    int red = 0;
    // Scans the middle row outside its central third, where the old square cannot be, and counts
    // the pure red pixels. The side is left open; one red pixel is enough.
    for (int x = 0; x < kWidth; ++x)
        if (x < kWidth / 3 || x > 2 * kWidth / 3)
            red += At(x, kHeight / 2) == std::array<uint8_t, 3>{255, 0, 0} ? 1 : 0;
    EXPECT_GT(red, 0) << "the new square draws off the middle";
}

// The first draw takes the vertex data off the buffer; the box scripts ask
// for afterwards still comes from it.
TEST_F(GuiRenderTest, AModelKeepsItsBoxAfterItsVertexDataIsDrawn)
{
    namespace N = Vireo::NAttributeName;
    CGuiPresentation* hud = Load({});
    ASSERT_NE(hud, nullptr);
    Apply();
    engine->EndFrame();
    Vireo::CElement* model = FirstOfClass(hud, Vireo::NClassBit::model);
    ASSERT_NE(model, nullptr);
    uint32_t buffer = 0;
    ASSERT_TRUE(model->GetLong(N::model::k_modelbufref.AsKey(), &buffer, 1, nullptr));
    void* data = nullptr;
    // Preset to -1 so that a 0 can only come from the call itself.
    int32_t bytes = -1;
    hud->GetElement(buffer)->GetArrayBytes(N::buffer::k_bufferdata.AsKey(), &data, &bytes, 1, nullptr);
    EXPECT_EQ(bytes, 0) << "the vertex data is released once drawn";

    Vireo::CBoundingBox box;
    ASSERT_TRUE(Vireo::GetModelBoundingBox(model, hud->GetElementHub(), box));
    // The square is flat, so min and max share z = 0 and the box has no depth.
    EXPECT_EQ(box.min, Vireo::CVector3(-1, -1, 0));
    EXPECT_EQ(box.max, Vireo::CVector3(1, 1, 0));
}

TEST_F(GuiRenderTest, NeverRunningKeepsClockZeroAndGetsNoPasses)
{
    CGuiPresentation* hud = Load({}, false);
    ASSERT_NE(hud, nullptr);
    Apply();
    Apply();
    EXPECT_EQ(hud->GetClock(), 0);
    // Unlike a presentation that is stopped after running, which keeps its passes, one that never
    // ran has not been given any.
    EXPECT_TRUE(hud->GetLayerPasses().empty());
    EXPECT_TRUE(hud->GetModelData().empty());
}

TEST(GuiModelDataTest, DamagedDataIsRefused)
{
    NTest::CDiagnostics diagnostics;
    std::vector<SVireoSubset> subsets;
    const std::vector<uint8_t> good = SquareModelData();
    ASSERT_TRUE(ParseVireoModelData(good.data(), good.size(), false, subsets));
    ASSERT_EQ(subsets.size(), 1u);
    EXPECT_EQ(subsets[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(subsets[0].vertices.size(), 4u);

    // A 16-bit index reaches 65536 vertices, 0 to 65535, so this count is one too many.
    std::vector<uint8_t> tooMany;
    PutU32(tooMany, 65537);
    // Keeps the vertex count and the four vertices, 132 intact bytes, so that the subset count is
    // the first wrong value the parser meets.
    std::vector<uint8_t> hugeSubsets(good.begin(), good.begin() + 4 + 4 * 32);
    PutU32(hugeSubsets, 0xFFFFFFFFu);
    const std::vector<uint8_t> badIndex = SquareModelData(4);
    struct SCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Byte 40 falls inside the second vertex, which starts at 36. Dropping 2 of the 164 bytes cuts
    // the last index in half. The empty case may pass a null pointer, so the size has to be
    // checked before anything is read.
    for (const SCase& test :
         {SCase{"empty", {}}, SCase{"cut in the vertices", {good.begin(), good.begin() + 40}},
          SCase{"cut in the indices", {good.begin(), good.end() - 2}}, SCase{"past 16-bit indices", tooMany},
          SCase{"subset count past the bytes", hugeSubsets}, SCase{"index past the vertices", badIndex}})
    {
        EXPECT_FALSE(ParseVireoModelData(test.bytes.data(), test.bytes.size(), false, subsets)) << test.name;
        // The vector still holds the subset of the good parse when the loop starts, so a refusal
        // must also clear what was there.
        EXPECT_TRUE(subsets.empty()) << test.name;
    }
}
