#pragma once
// A started instance manager and model manager over the sample models
// (crates, ground, the batch's merged squares) written to a data folder.
#include "Base/Clock.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "TextureTestSupport.h"
#include "WorldWriter.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>

class ModelWorldFixture : public TextureManagerFixture
{
protected:
    // Diagnostics go to the graphics fixture's capture.
    static std::string DiagnosticText()
    {
        std::string text;
        for (const std::string& line : GraphicsDiagnostics())
            text += line;
        return text;
    }

    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // Shaders from the data folder, as the game finds them.
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        std::string error;
        ASSERT_TRUE(NModelTool::WriteSampleModels(data().string(), error)) << error;
        ASSERT_TRUE(NModelTool::WriteSampleBatchModels(data().string(), error)) << error;
        Start();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
        NModelSystem::CModelManager::SetInstance(&models);
        ASSERT_TRUE(models.InitializeSystem(nullptr));
        models.noDistanceCulling = 1;
        // Fades advance a quarter of the way each update.
        clock.SetFixedStep(true);
        clock.SetFixedStepRate(4.0f);
        clock.Update();
        Base::CClock::SetInstance(&clock);
        manager = std::make_unique<CModelInstanceManager>();
        CModelInstanceManager::SetInstance(manager.get());
        ASSERT_TRUE(manager->InitializeSystem(nullptr));
        cameras->GetActiveCamera().Update();
    }

    void TearDown() override
    {
        manager->ShutdownSystem();
        manager.reset();
        Base::CClock::SetInstance(nullptr);
        for (int i = 0; i < 3; ++i)
        {
            NModelSystem::CModelInstance::ProcessDeleteQueue();
            NModelSystem::CModelInstance::FlipFrame();
        }
        NModelSystem::CModelManager::SetInstance(nullptr);
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // The camera at a point, looking along -z.
    void LookFrom(float x, float z, float y = 0.0f)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(x, y, z));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->GetActiveCamera().Update();
    }

    // The camera at eye looking at target; then the instance manager's
    // update, the caller's drawing and one frame on a green clear.
    template <class F> void Frame(const CVector3f& eye, const CVector3f& target, F&& draw)
    {
        CMatrix4f world;
        CMatrix4f::SetLookAtWorld(target, world, eye, CVector3f(0, 1, 0));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        RenderEngine().GetDefaultRenderPass()->SetClearColour(true);
        RenderEngine().GetDefaultRenderPass()->SetClearColourValue(0.0f, 1.0f, 0.0f, 1.0f);
        manager->Update();
        draw();
        engine->EndFrame();
    }

    // The colour at the pixel a world point lands on.
    std::array<int, 3> At(const CVector3f& p)
    {
        const CVector4f clip =
            CVector4f::Transform(CVector4f(p.x, p.y, p.z, 1.0f), cameras->GetActiveCamera().viewProjection);
        const int x = int((clip.x / clip.w * 0.5f + 0.5f) * float(kWidth));
        const int y = int((0.5f - clip.y / clip.w * 0.5f) * float(kHeight));
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* pixel = Pixel(rgba, std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1));
        return {pixel[0], pixel[1], pixel[2]};
    }

    static void ClearPasses(std::initializer_list<NGraphicsEngine::IRenderPass*> passes)
    {
        for (NGraphicsEngine::IRenderPass* pass : passes)
            if (auto* concrete = dynamic_cast<NGraphicsEngine::CRenderPass*>(pass))
            {
                concrete->GetFillList().ClearCounts();
                concrete->GetFillList().overflowCount = 0;
            }
    }

    // Instances added since the passes were cleared; lists without room yet
    // hold their first adds aside.
    static int CountPasses(std::initializer_list<NGraphicsEngine::IRenderPass*> passes)
    {
        int count = 0;
        for (NGraphicsEngine::IRenderPass* pass : passes)
            if (auto* concrete = dynamic_cast<NGraphicsEngine::CRenderPass*>(pass))
            {
                const NGraphicsEngine::CRBIList& list = concrete->GetFillList();
                count += list.CountInstances(NGraphicsEngine::GetRenderBlockTypeCount()) + list.overflowCount;
            }
        return count;
    }

    // The static opaque and both transparent passes.
    void ClearModelPasses()
    {
        ClearPasses({manager->GetPass(CModelInstanceManager::E_STATIC),
                     manager->GetPass(CModelInstanceManager::E_TRANSPARENT),
                     manager->GetPass(CModelInstanceManager::E_POST_TRANSPARENT)});
    }
    int CountModelPasses()
    {
        return CountPasses({manager->GetPass(CModelInstanceManager::E_STATIC),
                            manager->GetPass(CModelInstanceManager::E_TRANSPARENT),
                            manager->GetPass(CModelInstanceManager::E_POST_TRANSPARENT)});
    }

    Base::CClock clock;
    NGraphicsEngine::CRenderBlockFactory factory;
    NModelSystem::CModelManager models;
    std::unique_ptr<CModelInstanceManager> manager;
};
