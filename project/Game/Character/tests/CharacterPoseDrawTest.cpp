// A character's skinned model drawn by the software rasteriser in two poses:
// the pose reaches the pixels through the palettes its animation writes and
// its model instance's palette slots hand to the render blocks.
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/Quaternion.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace NCharacterPoseDrawTest
{
// The sample skinned model (two quads, skinned to the player skeleton's
// bones 0 and 1) on the sample player skeleton, seen from 4 m in front.
class CharacterPoseDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        StartEngine(kWidth, kHeight, SampleDataFolder());
        if (HasFatalFailure())
            return;
        m_models = std::make_unique<NModelSystem::CModelManager>();
        NModelSystem::CModelManager::SetInstance(m_models.get());
        ASSERT_TRUE(m_models->InitializeSystem(nullptr));
        CModelInstanceManager::SetInstance(&m_instances);

        NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
        camera.fov = std::numbers::pi_v<float> / 3.0f;
        camera.SetAspect(float(kWidth) / float(kHeight));
        camera.projectionDirty = true;
        CMatrix4f view;
        CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 0.3f, 0.0f), view, CVector3f(0.0f, 0.3f, 4.0f),
                                  CVector3f(0.0f, 1.0f, 0.0f));
        camera.SetWorld(view);
        m_cameras.Update();
        m_clear = NGraphicsEngine::CRenderEngine::GetInstance()->CreateRenderPass(0, true);
        m_clear->SetClearColour(true);
        m_clear->SetClearDepth(true);
        m_clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
        NAnimationSystem::FinishSkinningPaletteJobs();
    }

    void TearDown() override
    {
        NAnimationSystem::FinishSkinningPaletteJobs();
        m_character.reset();
        NCharacterSystem::DeletePendingAnimationControls();
        if (m_engine)
        {
            // Released blocks and records wait for two frame ends.
            for (int frame = 0; frame < 2; ++frame)
            {
                m_engine->EndFrame();
                NModelSystem::CModelInstance::FlipFrame();
            }
        }
        CModelInstanceManager::SetInstance(nullptr);
        NModelSystem::CModelManager::SetInstance(nullptr);
        m_models.reset();
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        StopEngine();
    }

    // The character's current pose into the palettes of both frame parities,
    // built by the palette jobs, then one frame drawn over black.
    std::vector<uint8_t> DrawPose()
    {
        NCharacterSystem::CAnimationControl& control = *m_character->GetBase().GetAnimationControl();
        for (uint32_t parity = 0; parity < 2; ++parity)
        {
            control.FinishPose(parity);
            NAnimationSystem::StartSkinningPaletteJobs();
            NAnimationSystem::FinishSkinningPaletteJobs();
        }
        NModelSystem::CModelInstance& instance = *m_character->GetBase().GetModelInstance()->instance;
        NGraphicsEngine::IRenderPass* pass = NGraphicsEngine::CRenderEngine::GetInstance()->GetDefaultRenderPass();
        instance.Submit(pass, pass, false, false);
        m_engine->EndFrame();
        const std::vector<uint8_t> rgba = ReadBack();
        NModelSystem::CModelInstance::FlipFrame();
        return rgba;
    }

    // The sample skin is green: skin pixels of the left and right halves,
    // and of the right half above and below the view's middle row (0.3 m up).
    struct SSkin
    {
        int left = 0;
        int right = 0;
        int rightUpper = 0;
        int rightLower = 0;
    };
    static SSkin CountSkin(const std::vector<uint8_t>& rgba)
    {
        SSkin skin;
        if (rgba.size() < size_t(kWidth) * kHeight * 4)
            return skin;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
                if (!(p[1] > 100 && p[1] > p[0] + 40 && p[1] > p[2] + 40))
                    continue;
                if (x < kWidth / 2)
                    ++skin.left;
                else
                {
                    ++skin.right;
                    (y < kHeight / 2 ? skin.rightUpper : skin.rightLower) += 1;
                }
            }
        return skin;
    }

    NAnimationSystem::IAnimationManager m_animations;
    std::unique_ptr<NModelSystem::CModelManager> m_models;
    CModelInstanceManager m_instances;
    NGraphicsEngine::CRenderPass* m_clear = nullptr;
    std::unique_ptr<CCharacter> m_character;
};
} // namespace NCharacterPoseDrawTest
using namespace NCharacterPoseDrawTest;

// The reference pose draws both quads where the model holds them; the spine
// (bone 1) lifted by 0.8 m draws its quad higher and leaves the root's quad
// where it was, pixel for pixel.
TEST_F(CharacterPoseDrawTest, TwoPosesOfTheCharacterDrawDifferently)
{
    CCharacterInfo info;
    info.skeleton = "Characters\\Player\\player.skel";
    info.modelFile = "Models\\Sample\\skinned.rbm";
    m_character = std::make_unique<CCharacter>();
    m_character->Init(info);
    NCharacterSystem::CCharacterBase& base = m_character->GetBase();
    ASSERT_NE(base.GetAnimationControl(), nullptr);
    ASSERT_NE(base.GetModelInstance(), nullptr);
    const auto& palettes = base.GetAnimationControl()->GetSkinningPalettes();
    ASSERT_NE(palettes, nullptr);
    ASSERT_EQ(base.GetModelInstance()->instance->textureSlots[0], palettes);
    // Faded in, as the instance manager's fades leave a character after its
    // first frames.
    m_instances.RemoveFadeIn(base.GetModelInstance());
    base.GetModelInstance()->instance->SetAlpha(1.0f);

    const std::vector<uint8_t> first = DrawPose();
    const SSkin rest = CountSkin(first);
    EXPECT_GT(rest.left, 500);
    EXPECT_GT(rest.right, 500);
    EXPECT_GT(rest.rightLower, 0) << "the right quad reaches below the view's middle";

    // Spine: bind (0, 1.05, 0) in model space, turned half round about y;
    // now 0.8 m higher.
    const std::shared_ptr<NAnimationSystem::IPoseProducer>& pose = base.GetAnimationControl()->GetPose();
    ASSERT_NE(pose, nullptr);
    pose->SetBoneModelTransform(1, CVector3f(0.0f, 1.85f, 0.0f), CQuaternion(0.0f, 1.0f, 0.0f, 0.0f),
                                CVector3f(1.0f, 1.0f, 1.0f));
    const std::vector<uint8_t> second = DrawPose();
    const SSkin lifted = CountSkin(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(lifted.left, rest.left) << "the root's quad stays";
    EXPECT_EQ(lifted.rightLower, 0) << "the spine's quad left the lower half";
    EXPECT_GT(lifted.rightUpper, rest.rightUpper) << "and is drawn higher";
}
