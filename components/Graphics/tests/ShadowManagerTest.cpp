/*
 * Checks the two shadow buffers from their set-up down to the picture on screen. A sun direction
 * and a placement for each buffer go in, Update turns them into light cameras, matrices and caster
 * planes, and the box queries then tell which objects belong in a buffer. Values set beforehand
 * take effect with Update, so the tests call it before they read results. The last fixture draws a
 * crate on a plane and compares ground pixels in and out of its shadow.
 */
#include "Graphics/ShadowManager.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/LightManager.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace NGraphicsEngine;

namespace ShadowManagerTests
{
// The texel column of a world point in a buffer (fractional).
float TexelU(const CShadowManager& shadows, int buffer, const CVector3f& p)
{
    // Clip x spans two units over the width of the map, hence the factor of one half. The usual
    // shift to start at zero is left out: it would add half the width, 512 whole texels, and leave
    // the fraction as it is.
    const CVector4f clip =
        CVector4f::Transform(CVector4f(p.x, p.y, p.z, 1.0f), shadows.GetLightViewProjection(buffer));
    return clip.x / clip.w * float(shadows.GetMapWidth()) * 0.5f;
}

// Uses floor, so negative values also land in 0 to 1: -0.25 gives 0.75 and not -0.25.
float Fraction(float value) { return value - std::floor(value); }

// A camera at `eye` whose rows are right, up and back.
CMatrix4f CameraWorld(const CVector3f& right, const CVector3f& up, const CVector3f& back,
                      const CVector3f& eye)
{
    // Vectors are multiplied as rows, so the axes are the first three rows with w = 0 and the
    // position is the last row with w = 1.
    CMatrix4f world;
    world.SetRow(0, right, 0.0f);
    world.SetRow(1, up, 0.0f);
    world.SetRow(2, back, 0.0f);
    world.SetRow(3, eye, 1.0f);
    return world;
}

// The engine's shadow manager with a light manager for the sun.
class ShadowManagerTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        lights = std::make_unique<CLightManager>();
        // The shadow manager is not handed the sun by these tests; they change it in this light
        // manager, which is made reachable as the global instance.
        CLightManager::SetInstance(lights.get());
        ASSERT_TRUE(lights->InitializeSystem(nullptr));
    }
    void TearDown() override
    {
        // Cleared before the manager is destroyed, so the global pointer never refers to a dead
        // object.
        CLightManager::SetInstance(nullptr);
        lights.reset();
        GraphicsEngineFixture::TearDown();
    }

    CShadowManager& Shadows() { return *engine->GetShadowManager(); }
    // Stores the direction as given. Clamping and normalising happen in the next Update.
    void SetSun(const CVector3f& direction) { lights->GetSun().direction = direction; }
    // Gives both buffers the same square around focus, so a test can expect equal results from
    // either of them.
    void PlaceBoth(const CVector3f& focus, float halfSize)
    {
        for (int buffer = 0; buffer < 2; ++buffer)
            Shadows().SetPlacement(buffer, focus, halfSize, 1650.0f, 0.0f);
    }
    void LookFrom(const CMatrix4f& world)
    {
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
    }

    std::unique_ptr<CLightManager> lights;
};

TEST_F(ShadowManagerTest, StartsOnWithTheDefaultDepthStencilFormatAndItsTwoPasses)
{
    CShadowManager& shadows = Shadows();
    EXPECT_TRUE(shadows.IsEnabled());
    EXPECT_EQ(shadows.GetDepthFormat(), uint32_t(NPlatform::D3DFMT_D24S8));
    EXPECT_EQ(shadows.GetMapWidth(), g_shadowMapSize);
    ASSERT_NE(shadows.GetShadowMap(0), nullptr);
    ASSERT_NE(shadows.GetShadowMap(1), nullptr);
    EXPECT_EQ(shadows.GetShadowPass(0)->GetId(), -98);
    EXPECT_EQ(shadows.GetShadowPass(1)->GetId(), -97);
    // The shared colour target has the map's size, so a pass covers the map.
    const SRenderTargetSet* targets = shadows.GetShadowPass(0)->GetRenderTargetSet();
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->width, shadows.GetMapWidth());
    ASSERT_NE(targets->colour[0], nullptr);
    EXPECT_EQ(int(targets->colour[0]->Surface()->GetDesc().width), shadows.GetMapWidth());
    // Map 0 is bound to sampler 12 and map 1 to sampler 13, so a binding counts when its texture
    // is the map that belongs to its sampler number.
    int samplers = 0;
    for (const SSamplerBinding& binding : RenderEngine().GetGlobalSamplerBindings())
        if (binding.texture == shadows.GetShadowMap(binding.sampler - 12))
            ++samplers;
    EXPECT_EQ(samplers, 2);
    EXPECT_TRUE(GraphicsDiagnosticsContain("CShadowManager: D24S8 shadow maps of 1024 x 1024, on\n"));
}

// Walks down the list of formats by refusing one more in each case. The order of preference is
// D24S8, DF24, INTZ, DF16, and with all four refused the shadows stay off.
TEST_F(ShadowManagerTest, TheFirstDepthFormatTheDeviceTakesIsUsed)
{
    using namespace NPlatform;
    struct SCase
    {
        std::vector<uint32_t> refused;
        uint32_t expected; // 0: none, shadows stay off
    };
    const SCase cases[] = {
        {{}, D3DFMT_D24S8},
        {{D3DFMT_D24S8}, D3DFMT_DF24},
        {{D3DFMT_D24S8, D3DFMT_DF24}, D3DFMT_INTZ},
        {{D3DFMT_D24S8, D3DFMT_DF24, D3DFMT_INTZ}, D3DFMT_DF16},
        {{D3DFMT_D24S8, D3DFMT_DF24, D3DFMT_INTZ, D3DFMT_DF16}, 0},
    };
    for (const SCase& c : cases)
    {
        // The device remembers refusals, so all formats are allowed again before the ones of this
        // case are refused.
        for (uint32_t format : {D3DFMT_D24S8, D3DFMT_DF24, D3DFMT_INTZ, D3DFMT_DF16})
            device->ScriptFormatSupported(format, true);
        for (uint32_t format : c.refused)
            device->ScriptFormatSupported(format, false);
        CShadowManager& shadows = Shadows();
        // The same manager is initialized once more for each case, so it must also drop the format
        // and state of the case before.
        EXPECT_EQ(shadows.InitializeSystem(nullptr), c.expected != 0) << c.refused.size();
        EXPECT_EQ(shadows.GetDepthFormat(), c.expected) << c.refused.size();
        EXPECT_EQ(shadows.IsEnabled(), c.expected != 0) << c.refused.size();
        // No format: the wanted state goes too, so an update does not retry.
        shadows.Update();
        EXPECT_EQ(shadows.IsEnabled(), c.expected != 0) << c.refused.size();
    }
}

TEST_F(ShadowManagerTest, TheSunIsKeptBelowTheHorizonClampAndNormalised)
{
    // This sun points slightly upwards. Its y is pulled down to -0.9 and the result normalised:
    // (0, -0.9, 1) has length 1.345, which gives about (0, -0.669, 0.743).
    SetSun(CVector3f(0.0f, 0.2f, 1.0f));
    PlaceBoth(CVector3f(0, 0, 0), 16.0f);
    Shadows().Update();
    CVector3f expected(0.0f, -0.9f, 1.0f);
    expected.Normalize();
    const CVector3f& used = Shadows().GetLightDirection();
    EXPECT_NEAR(used.x, expected.x, 1e-6f);
    EXPECT_NEAR(used.y, expected.y, 1e-6f);
    EXPECT_NEAR(used.z, expected.z, 1e-6f);
    EXPECT_TRUE(Shadows().AreMatricesValid());

    // A sun straight overhead still gives a usable light camera.
    SetSun(CVector3f(0.0f, -1.0f, 0.0f));
    // Looking straight down, a light camera can end up parallel to its own up vector, and the
    // matrix would then fill with NaN. The checks below would catch that.
    Shadows().Update();
    // Boxes are six floats, the three minimum coordinates followed by the three maximum ones.
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    EXPECT_TRUE(Shadows().IsBoxInLightVolume(box, 0));
    EXPECT_FALSE(std::isnan(Shadows().GetLightViewProjection(0).m[0][0]));
}

TEST_F(ShadowManagerTest, CameraPlanesJoinTheCastersOnlyWhenTheyFaceAlongTheLight)
{
    SetSun(CVector3f(0.0f, -1.0f, 0.0f));
    PlaceBoth(CVector3f(0, 0, 0), 16.0f);
    struct SCase
    {
        const char* name;
        CMatrix4f camera;
        // Includes four planes from the light camera. The view from above adds none, while the
        // level view adds left, right, bottom and near, which makes 8.
        int planes;
    };
    const SCase cases[] = {
        // Looking straight down every side plane and the near plane face the sun.
        {"down", CameraWorld({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 10, 0}), 4},
        // Level: left, right and bottom face along the light, top does not;
        // the near plane is edge-on (a zero dot product counts).
        {"level", CameraWorld({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}), 8},
    };
    for (const SCase& c : cases)
    {
        LookFrom(c.camera);
        Shadows().Update();
        for (int buffer = 0; buffer < 2; ++buffer)
            EXPECT_EQ(Shadows().GetCasterPlaneCount(buffer), c.planes) << c.name;
    }
    // The light-camera planes come after the camera's: with the camera
    // looking down they are the whole list, and a box beside the square is out.
    LookFrom(cases[0].camera);
    Shadows().Update();
    const CCamera& light = Shadows().GetLightCamera(0);
    // With no camera planes in front of it, the light camera's left plane is at index 0, which
    // shows the order of the list.
    EXPECT_EQ(Shadows().GetCasterPlane(0, 0).plane.x, light.planes[CCamera::E_LEFT].x);
    const float inside[6] = {-1, 0, -1, 1, 1, 1};
    // The square reaches 16 units from its centre, so a box that starts at x = 40 lies well
    // outside of it.
    const float beside[6] = {40, 0, -1, 42, 1, 1};
    EXPECT_TRUE(Shadows().IsBoxInShadowBuffer(inside, 0));
    EXPECT_FALSE(Shadows().IsBoxInShadowBuffer(beside, 0));
    EXPECT_TRUE(Shadows().IsBoxInLightVolume(CVector3f(-1, 0, -1), CVector3f(1, 1, 1)));
    EXPECT_FALSE(Shadows().IsBoxInLightVolume(beside, 1));
}

TEST_F(ShadowManagerTest, WhileDisabledEveryBoxIsOutside)
{
    PlaceBoth(CVector3f(0, 0, 0), 16.0f);
    Shadows().Update();
    const float boxes[][6] = {
        {-1, -1, -1, 1, 1, 1}, {-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f}, {5, 0, 5, 6, 1, 6}};
    // Checked while shadows are on, so that the false answers for the same box below can be put
    // down to the switch.
    EXPECT_TRUE(Shadows().IsBoxInShadowBuffer(boxes[0], 0));
    Shadows().SetEnabled(false);
    for (const auto& box : boxes)
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            EXPECT_FALSE(Shadows().IsBoxInShadowBuffer(box, buffer));
            EXPECT_FALSE(Shadows().IsBoxInLightVolume(box, buffer));
        }
    // The maps are kept and the wanted state comes back through the update.
    EXPECT_NE(Shadows().GetShadowMap(0), nullptr);
    // Sets the wish alone; the manager is switched on again by the Update that follows.
    Shadows().SetWantedEnabled(true);
    Shadows().Update();
    EXPECT_TRUE(Shadows().IsEnabled());
    EXPECT_TRUE(Shadows().IsBoxInShadowBuffer(boxes[0], 0));
}

// When the camera moves a little, the light's matrix follows, but world points must keep their
// place within a texel, or shadow edges would crawl. The test compares the fractional texel
// columns before and after such a move.
TEST_F(ShadowManagerTest, ASubTexelMoveChangesTheSnapButNotTheTexelGrid)
{
    SetSun(CVector3f(0.3f, -1.0f, 0.2f));
    PlaceBoth(CVector3f(3.1f, 0.0f, -2.7f), 8.0f);
    Shadows().Update();
    const CVector3f points[] = {{0, 0, 0}, {1.37f, 0.5f, -2.11f}, {-4.2f, 1.0f, 3.3f}};
    float before[3];
    for (int k = 0; k < 3; ++k)
        before[k] = Fraction(TexelU(Shadows(), 0, points[k]));
    // The reference point (the origin) sits on a texel corner.
    EXPECT_NEAR(std::min(before[0], 1.0f - before[0]), 0.0f, 2e-3f);
    // A copy and not a reference, because the next Update computes a new matrix.
    const CMatrix4f snapped = Shadows().GetLightViewProjection(0);

    // A third of a texel (16 units over 1024 texels) sideways.
    const float texel = 16.0f / float(Shadows().GetMapWidth());
    // One texel is 16 / 1024 = 0.015625 units, so the focus moves by about 0.0052.
    PlaceBoth(CVector3f(3.1f + texel / 3.0f, 0.0f, -2.7f), 8.0f);
    Shadows().Update();
    // Makes sure that the move reached the matrix; if nothing had changed, the comparison below
    // would pass without proving anything.
    EXPECT_NE(Shadows().GetLightViewProjection(0).m[3][0], snapped.m[3][0]);
    for (int k = 0; k < 3; ++k)
    {
        const float after = Fraction(TexelU(Shadows(), 0, points[k]));
        const float shift = std::fabs(after - before[k]);
        // Shifts by whole texels are allowed, and fractions wrap round: 0.999 and 0.001 are
        // neighbours, so the shorter way round is measured.
        EXPECT_NEAR(std::min(shift, 1.0f - shift), 0.0f, 2e-3f) << k;
    }
}

TEST_F(ShadowManagerTest, ChildPassesStayInIdOrder)
{
    CShadowPass& parent = *Shadows().GetShadowPass(0);
    std::vector<std::unique_ptr<CRenderPass>> children;
    // The ids arrive unsorted and 3 comes twice. Sorted they read -100, -96, 3, 3, 5, and the two
    // equal ones must keep the order in which they were added.
    for (int32_t id : {5, -96, 3, 3, -100})
    {
        children.push_back(std::make_unique<CRenderPass>(id));
        parent.AddChildPass(children.back().get());
    }
    const std::vector<IRenderPass*> expected = {children[4].get(), children[1].get(), children[2].get(),
                                                children[3].get(), children[0].get()};
    EXPECT_EQ(parent.GetChildPasses(), expected);
    // The parent holds plain pointers to passes that this vector owns, so they are taken out
    // before the vector is destroyed.
    for (auto& child : children)
        parent.RemoveChildPass(child.get());
}

// The crate standing on the ground, drawn headless with the sun low in +x.
class ShadowDrawTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        WriteData("Textures/white_dummy.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/crate.dds", NTextureTool::BuildFlatDds(8, 8, NModelTool::kCrateColour));
        WriteData("Textures/ground.dds", NTextureTool::BuildFlatDds(8, 8, NModelTool::kGroundColour));
        Start();
        // In the game the texture manager, which empties the sampler
        // bindings when made, comes before the shadow maps.
        ASSERT_TRUE(engine->GetShadowManager()->InitializeSystem(nullptr));
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        lights = std::make_unique<CLightManager>();
        CLightManager::SetInstance(lights.get());
        ASSERT_TRUE(lights->InitializeSystem(nullptr));
        // The light falls at 45 degrees, so the crate, one unit high with its face at x = 0.5,
        // throws a shadow up to x = 1.5.
        lights->GetSun().direction = CVector3f(1.0f, -1.0f, 0.0f);
        CRenderPass* clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        // Blue appears in neither of the points the test expects, so a pixel that was missed by
        // the ground can be told from one that was drawn.
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            // One pass of its own for each buffer, hung below that buffer's shadow pass, so the
            // crate can be added to one buffer without the other.
            casters[buffer] = RenderEngine().CreateRenderPass(-96, false);
            casters[buffer]->SetState(2, NPlatform::D3DCMP_LESS);
            engine->GetShadowManager()->GetShadowPass(buffer)->AddChildPass(casters[buffer]);
        }
        // The crate's cube lifted so that it stands on the plane.
        NModelTool::SGenericBlockDesc cube = NModelTool::MakeGenericCube(0.5f);
        // The default cube is centred on the origin; half of it would be below the plane without
        // the lift of its vertices that follows.
        cube.textures[0] = "crate.dds";
        for (auto& vertex : cube.vertices)
            vertex.position[1] += 0.5f;
        NModelTool::SGenericBlockDesc plane = NModelTool::MakeGenericPlane(NModelTool::kGroundHalfSize);
        plane.textures[0] = "ground.dds";
        crate = Load(cube, crateModel);
        ground = Load(plane, groundModel);
    }
    void TearDown() override
    {
        // SetUp may have stopped before these passes were made, in which case the pointers are
        // still null.
        for (CRenderPass* pass : casters)
            if (pass)
                RenderEngine().DestroyRenderPass(pass);
        // The instances refer to blocks that the models own, so they are released before the
        // models.
        instances.reset();
        crateModel.reset();
        groundModel.reset();
        CLightManager::SetInstance(nullptr);
        lights.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Writes the block as a model file in memory and reads it back the way a model on disk would
    // be read. The returned pointer belongs to model, so the caller has to keep that alive for as
    // long as it draws the block.
    IRenderBlock* Load(const NModelTool::SGenericBlockDesc& block,
                       std::unique_ptr<NModelSystem::CMeshModel>& model)
    {
        NModelTool::SModelHeader header;
        const std::vector<uint8_t> bytes = NModelTool::WriteModelFile(
            header, {{MakeKeyFromString(std::string("General")),
                      NModelTool::WriteGeneralBody({}, NModelTool::MakeGeneralMesh(block))}});
        // The stream is given a pointer to the bytes, which stay in scope until reading is done.
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "sample.rbm");
        model = std::make_unique<NModelSystem::CMeshModel>();
        EXPECT_EQ(NModelSystem::CModel::ReadLod(*model, stream), 1);
        // The range check of at() turns a model without blocks into an exception instead of a read
        // past the end.
        return model->blocks.at(0);
    }

    // One frame seen from above and in front, the buffers placed as the run
    // state places them.
    void Frame()
    {
        const CVector3f eye(0.0f, 6.0f, 6.0f);
        CMatrix4f world;
        CMatrix4f::SetLookAtWorld(CVector3f(0, 0, 0), world, eye, CVector3f(0, 1, 0));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        CShadowManager& shadows = *engine->GetShadowManager();
        // Row 2 of a camera's world matrix points backwards, so it is negated to get the viewing
        // direction.
        const CVector3f forward = world.GetRow(2) * -1.0f;
        // The placement goes in before Update, and the box queries come after it, since they work
        // with the planes that Update builds.
        shadows.ApplyPlacement(ComputeShadowPlacement(eye, forward, eye.y, 0.0f));
        shadows.Update();
        instances->data.world[0] = CMatrix4f();
        instances->data.world[1] = CMatrix4f();
        // One instance serves the default pass and the caster passes alike, so the crate is lit
        // and throws its shadow from the same data.
        CRenderBlockInstance* crateInstance = instances->Make(crate);
        RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(ground), false, false);
        RenderEngine().GetDefaultRenderPass()->AddInstance(crateInstance, false, false);
        const float box[6] = {-0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f};
        // The crate joins a caster pass only if its bounds touch that buffer, so a wrong box query
        // would show up as a missing shadow.
        for (int buffer = 0; buffer < 2; ++buffer)
            if (shadows.IsBoxInShadowBuffer(box, buffer))
                casters[buffer]->AddInstanceToPass(crateInstance);
        engine->EndFrame();
    }

    // The colour at the pixel a world point lands on.
    std::array<int, 3> At(const CVector3f& p)
    {
        const CVector4f clip =
            CVector4f::Transform(CVector4f(p.x, p.y, p.z, 1.0f), cameras->GetActiveCamera().viewProjection);
        // Maps clip x from -1..1 to 0..kWidth: the middle, 0, lands on column 32 of 64. The y line
        // is mirrored, because rows are counted downwards while clip y points up.
        const int x = int((clip.x / clip.w * 0.5f + 0.5f) * float(kWidth));
        const int y = int((0.5f - clip.y / clip.w * 0.5f) * float(kHeight));
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        const std::vector<uint8_t> rgba = BackBuffer();
        // Clamped, so a point off the screen is reported by the expectation above without reading
        // outside the image.
        const uint8_t* pixel = Pixel(rgba, std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1));
        return {pixel[0], pixel[1], pixel[2]};
    }

    CRenderBlockFactory factory;
    std::unique_ptr<CLightManager> lights;
    // Starts as null so that TearDown can tell which passes were made.
    CRenderPass* casters[2] = {};
    // Borrowed from crateModel, as ground is from groundModel.
    IRenderBlock* crate = nullptr;
    IRenderBlock* ground = nullptr;
    std::unique_ptr<NModelSystem::CMeshModel> crateModel;
    std::unique_ptr<NModelSystem::CMeshModel> groundModel;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(ShadowDrawTest, TheCrateDarkensTheGroundOnItsSunlessSideOnlyWhileShadowsAreOn)
{
    // The sun falls towards +x: the shadow lies beyond the crate's +x face.
    const CVector3f inShadow(1.0f, 0.0f, 0.0f);
    // On the side that faces the sun and one unit away from the crate's face at x = -0.5, where no
    // shadow can fall.
    const CVector3f inSun(-1.5f, 0.0f, 0.0f);
    Frame();
    Frame();
    const std::array<int, 3> dark = At(inShadow);
    const std::array<int, 3> lit = At(inSun);
    // The shaded point must lose more than a quarter of its brightness: with a lit sum of 300 the
    // dark one has to stay below 225. Small differences in shading are not enough to pass.
    EXPECT_LT(dark[0] + dark[1] + dark[2], (lit[0] + lit[1] + lit[2]) * 3 / 4)
        << dark[0] << " " << dark[1] << " " << dark[2] << " / " << lit[0] << " " << lit[1] << " " << lit[2];
    // Not the clear colour: both are ground.
    EXPECT_GT(lit[1], lit[2]);

    engine->GetShadowManager()->SetEnabled(false);
    Frame();
    Frame();
    // Without shadows the flat ground texture and a sun of one direction give both points the same
    // colour, so they are compared exactly. This also shows that the darkness before came from the
    // shadow and not from the place.
    EXPECT_EQ(At(inShadow), At(inSun));
}
} // namespace ShadowManagerTests
