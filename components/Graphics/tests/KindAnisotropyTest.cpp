/*
 * Checks which sampler stages receive the anisotropy level of the pass context when a render block
 * kind is bound. A table names each kind, the pass to bind it for and the stages expected to
 * change; the test resets the device's stages, binds the kind and reads them all back. The fixture
 * puts the shaders into the data folder and registers the kinds before any bind, since the table
 * looks its types up at run time.
 */
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockSplineRoad.h"
#include "Graphics/RenderEngine.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace NGraphicsEngine;

namespace
{
constexpr int32_t kSamplerStages = 16;

// One bind of a kind and the sampler stages that take the context's level.
struct SKindStages
{
    const char* name;
    IRenderBlockType* (*type)();
    int32_t passId; // 1: the depth bind
    // A stage missing from this set must still read 1 after the bind.
    std::set<int32_t> levelled;
};

// Each instantiation is a plain function, so the table can hold its address and look the type up
// only after the fixture has registered it.
template <EBuiltInRenderBlockKind K> IRenderBlockType* BuiltIn() { return GetBuiltInRenderBlockType(K); }
IRenderBlockType* SplineRoad() { return GetSplineRoadRenderBlockType(); }
} // namespace

class KindAnisotropyTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be tested
        // for here.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // The spline road type is registered with the render engine, separately from the built-in
        // kinds in the factory.
        ASSERT_TRUE(RenderEngine().RegisterRenderBlockType(
            std::make_unique<CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad>()));
    }
    void TearDown() override
    {
        // The factory is a member and outlives TearDown, so it is unregistered here before it is
        // destroyed.
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    CRenderBlockFactory factory;
};

// Each kind puts the level on the stages it filters by the settings and
// keeps 1 on its other stages (shadow maps, frame copy, cube, snow mask).
TEST_F(KindAnisotropyTest, TheLevelReachesTheNamedStagesAndNoOther)
{
    const SKindStages kinds[] = {
        {"General", BuiltIn<E_RB_GENERAL>, 9, {0, 1, 2, 3}},
        {"SkinnedGeneral", BuiltIn<E_RB_SKINNED_GENERAL>, 9, {0, 1, 2}},
        {"SkinnedGeneral depth", BuiltIn<E_RB_SKINNED_GENERAL>, 1, {0}},
        {"CarPaint", BuiltIn<E_RB_CAR_PAINT>, 9, {0, 1, 2, 3, 4, 5}},
        {"CarPaint depth", BuiltIn<E_RB_CAR_PAINT>, 1, {0}},
        {"CarPaintSimple", BuiltIn<E_RB_CAR_PAINT_SIMPLE>, 9, {0, 1, 2}},
        {"CarPaintSimple depth", BuiltIn<E_RB_CAR_PAINT_SIMPLE>, 1, {0}},
        {"Facade", BuiltIn<E_RB_FACADE>, 9, {0, 1, 2, 3, 5}},
        {"VegetationBark", BuiltIn<E_RB_VEGETATION_BARK>, 20, {0, 1}},
        {"VegetationFoliage", BuiltIn<E_RB_VEGETATION_FOLIAGE>, 20, {0, 1}},
        {"VegetationFoliage depth", BuiltIn<E_RB_VEGETATION_FOLIAGE>, 1, {0}},
        {"SplineRoad", SplineRoad, 24, {0, 4}},
    };
    // At level 1 all stages must read 1; level 8 is what tells the two groups of stages apart.
    for (const uint32_t level : {1u, 8u})
        for (const SKindStages& kind : kinds)
        {
            IRenderBlockType* type = kind.type();
            ASSERT_NE(type, nullptr) << kind.name;
            // Clears what the previous kind left behind, which would otherwise count as set by
            // this one.
            for (int32_t stage = 0; stage < kSamplerStages; ++stage)
                device->SetSamplerState(uint32_t(stage), NPlatform::D3DSAMP_MAXANISOTROPY, 1);
            SPassContext pass;
            pass.deviceContext = context;
            pass.passId = kind.passId;
            pass.anisotropy = level;
            if (kind.passId == 1)
                type->BindDepth(pass);
            else
                type->Bind(pass);
            // For VegetationBark at level 8, stages 0 and 1 must read 8 and stages 2 to 15 must
            // read 1.
            for (int32_t stage = 0; stage < kSamplerStages; ++stage)
                EXPECT_EQ(device->GetSamplerState(uint32_t(stage), NPlatform::D3DSAMP_MAXANISOTROPY),
                          kind.levelled.count(stage) ? level : 1u)
                    << kind.name << ", level " << level << ", stage " << stage;
        }
}
