// A character in the running frame: its skinning palette built by the
// palette job the frame starts, its models placed and given their levels, the
// player kept inside the world.
#include "CharacterRigTestSupport.h"

#include "Game/Animation/PoseProducer.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Flow/GameStates.h"
#include "Game/Player/Player.h"
#include "GameSystem/Game.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LodModel.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NCharacterFrameTest
{
// Queues the character's palette in the first phase of the frame, as the
// pose phase of a real component does later in it.
class CPaletteQueueingComponent final : public NCharacterSystem::ICharacterComponent
{
public:
    void Update(float, int32_t phase, NCharacterSystem::CCharacterBase& character) override
    {
        if (phase == -1)
            character.StoreRenderTransform(NGraphicsEngine::GetGraphicsFrameCounter());
    }
    uint32_t GetControllerForState(const NAnimationSystem::StateIdString&) const override { return 0; }
    bool IsActive() const override { return true; }
};

class CharacterFrameTest : public testing::Test
{
protected:
    CharacterFrameTest()
    {
        ResetGameStateData();
        m_previousState = g_gameState;
        g_gameState = E_GAME_RUN;
        CCharacterManager::SetInstance(&m_manager);
        m_manager.SetPlayer(m_player);
        CModelInstanceManager::SetInstance(&m_instances);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        NAnimationSystem::FinishSkinningPaletteJobs();
        NAnimationSystem::ResetSkinningPaletteStats();
    }
    ~CharacterFrameTest() override
    {
        NAnimationSystem::FinishSkinningPaletteJobs();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CModelInstanceManager::SetInstance(nullptr);
        CCharacterManager::SetInstance(nullptr);
        g_gameState = m_previousState;
        ResetGameStateData();
    }

    static CCharacterInfo RigDescription()
    {
        CCharacterInfo info;
        info.skeleton = "Rig\\rig.skel";
        info.modelFile = "Models\\body.rbm";
        info.handsModel = "Models\\hands.rbm";
        info.isPlayer = true;
        return info;
    }

    NCharacterRigTest::CCharacterRig m_rig;
    CCharacterManager m_manager;
    std::shared_ptr<CPlayer> m_player = std::make_shared<CPlayer>();
    CModelInstanceManager m_instances;
    NGraphicsEngine::CCameraManager m_cameras;
    int32_t m_previousState = 0;
};

// An item carried at its holder's attach bone, as the held classes are.
class CBoneCarriedItem final : public CItem
{
public:
    void FollowHolder() override { FollowHolderAttachBone(); }
    void CarryAt(int32_t bone) { SetAttachPoint(bone); }
};

// A model of that many levels, each an empty mesh.
std::shared_ptr<NModelSystem::CModel> ModelOfLevels(int levels)
{
    auto model = std::make_shared<NModelSystem::TLodModel<NModelSystem::CSharedLodModelPolicy>>();
    for (int level = 0; level < levels; ++level)
        model->SetLod(level, std::make_shared<NModelSystem::CMeshModel>());
    return model;
}
} // namespace NCharacterFrameTest
using namespace NCharacterFrameTest;

// The model, its parts and the attached model draw with the palettes the
// character's animation writes.
TEST_F(CharacterFrameTest, EveryModelOfTheCharacterDrawsWithItsAnimationsPalettes)
{
    CCharacter character;
    character.Init(RigDescription());
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    SGameModelInstance* part = base.AddAttachmentModel("Models\\hat.rbm");
    ASSERT_NE(base.GetAnimationControl(), nullptr);
    const std::shared_ptr<void> palettes = base.GetAnimationControl()->GetSkinningPalettes();
    ASSERT_EQ(base.GetAnimationControl()->GetSkinningPalettes()->boneCount, 4);
    ASSERT_NE(base.GetModelInstance(), nullptr);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(character.GetAttachedModel(), nullptr);
    for (const SGameModelInstance* record : {base.GetModelInstance(), part, character.GetAttachedModel()})
    {
        EXPECT_EQ(record->instance->textureSlots[0], palettes);
        EXPECT_EQ(record->instance->textureSlots[1], palettes);
    }
    EXPECT_FALSE(base.GetModelInstance()->instance->flags & NModelSystem::CModelInstance::kAutomaticLod)
        << "the character picks its levels";
}

// The frame confirms last frame's palettes early, starts the job for the
// requests of its own late, and the frame end confirms it: the palette of the
// frame's parity holds inverse bind x model matrix of every bone.
TEST_F(CharacterFrameTest, ARunFramesPaletteIsBuiltByItsJobFromThePose)
{
    CCharacter character;
    character.Init(RigDescription());
    CPaletteQueueingComponent component;
    character.SetComponent(&component);
    NCharacterSystem::CAnimationControl& control = *character.GetBase().GetAnimationControl();
    // The pelvis a quarter turn about y, moved to (2, 3, 4).
    const float half = std::sqrt(0.5f);
    control.GetPose()->SetBoneModelTransform(1, CVector3f(2, 3, 4), CQuaternion(0, half, 0, half),
                                             CVector3f(1, 1, 1));
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1;

    CGameStateRun::Update();
    EXPECT_EQ(NAnimationSystem::GetQueuedPlainPaletteCount(), 1u) << "its job still runs";
    NAnimationSystem::FinishSkinningPaletteJobs();

    const NGraphicsEngine::SBoneMatrix* palette = control.GetSkinningPalettes()->bones[parity].get();
    ASSERT_NE(palette, nullptr);
    // Root: at its bind pose.
    const float root[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Pelvis: rows x -> -z, y -> y, z -> x; bind (0, 1, 0) taken out before
    // the turn gives the translation (0, -1, 0) R + (2, 3, 4) = (2, 2, 4).
    const float pelvis[3][4] = {{0, 0, 1, 2}, {0, 1, 0, 2}, {-1, 0, 0, 4}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
        {
            EXPECT_NEAR(palette[0].m[row][column], root[row][column], 1e-5f) << row << column;
            EXPECT_NEAR(palette[1].m[row][column], pelvis[row][column], 1e-5f) << row << column;
        }
    const NAnimationSystem::SPaletteBuildStats stats = NAnimationSystem::GetSkinningPaletteStats();
    EXPECT_EQ(stats.builtByJobs, 1u);
    EXPECT_EQ(stats.builtOnCaller, 0u);
    EXPECT_EQ(NAnimationSystem::GetQueuedPlainPaletteCount(), 0u);
    character.SetComponent(nullptr);
}

// Leaving RUN confirms the running jobs: nothing stays queued for a state
// that starts none.
TEST_F(CharacterFrameTest, LeavingRunConfirmsThePaletteJobs)
{
    CCharacter character;
    character.Init(RigDescription());
    CPaletteQueueingComponent component;
    character.SetComponent(&component);
    CGameStateRun::Enter();
    CGameStateRun::Update();
    EXPECT_EQ(NAnimationSystem::GetQueuedPlainPaletteCount(), 1u);
    CGameStateRun::Exit();
    EXPECT_EQ(NAnimationSystem::GetQueuedPlainPaletteCount(), 0u);
    EXPECT_EQ(NAnimationSystem::GetSkinningPaletteStats().builtByJobs, 1u);
    character.SetComponent(nullptr);
}

// The player's character, not another one, is brought back inside the world
// before the physics step of a running frame and by every loading frame.
TEST_F(CharacterFrameTest, RunAndLoadFramesKeepThePlayerInsideTheWorld)
{
    struct SCase
    {
        const char* state;
        void (*update)();
    };
    for (const SCase& c : {SCase{"RUN", &CGameStateRun::Update}, SCase{"LOAD", &CGameStateLoad::Update}})
    {
        CCharacter player;
        CCharacter other;
        m_player->SetGameCharacter(&player);
        CMatrix4f outside;
        outside.SetTranslation(CVector3f(-16300.0f, 0.0f, 0.0f));
        player.GetBase().SetWorldTransform(outside);
        other.GetBase().SetWorldTransform(outside);
        c.update();
        EXPECT_EQ(player.GetBase().GetWorldTransform().GetTranslation().x, -16284.0f) << c.state;
        EXPECT_EQ(other.GetBase().GetWorldTransform().GetTranslation().x, -16300.0f) << c.state;
        m_player->SetGameCharacter(nullptr);
    }
}

// The post-update places every model at the render transform with the level
// of the character's camera distance, capped at each model's last level; the
// attached model takes the level as its bias and the body's fade.
TEST_F(CharacterFrameTest, SetModelTransformsWritesTheLevelsByCameraDistance)
{
    CCharacter character;
    character.Init(RigDescription());
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    SGameModelInstance* part = base.AddAttachmentModel("Models\\hat.rbm");
    ASSERT_NE(part, nullptr);
    NModelSystem::CModelInstance& body = *base.GetModelInstance()->instance;
    NModelSystem::CModelInstance& hands = *character.GetAttachedModel()->instance;
    body.model = ModelOfLevels(2);
    part->instance->model = ModelOfLevels(5);
    hands.model = ModelOfLevels(2);
    body.colour0[3] = 77;
    const float k = m_cameras.GetActiveCamera().zoomFactor;
    struct SCase
    {
        float distance;
        int bodyLevel, partLevel;
    };
    for (const SCase& c : {SCase{10.0f * k, 1, 1}, SCase{150.0f * k, 1, 4}, SCase{1.0f * k, 0, 0}})
    {
        CMatrix4f at;
        at.SetTranslation(CVector3f(c.distance, 0.0f, 0.0f));
        base.SetWorldTransform(at);
        base.StoreRenderTransform(NGraphicsEngine::GetGraphicsFrameCounter());
        character.CharacterPostUpdate(0.016f);
        EXPECT_EQ(int(body.lod), c.bodyLevel) << c.distance;
        EXPECT_EQ(int(part->instance->lod), c.partLevel) << c.distance;
        EXPECT_EQ(int(hands.lod), c.bodyLevel) << c.distance;
        const uint32_t slot = NGraphicsEngine::GetGraphicsFrameCounter() & 1;
        EXPECT_EQ(body.world[slot].GetTranslation().x, c.distance);
        EXPECT_EQ(part->instance->world[slot].GetTranslation().x, c.distance);
        EXPECT_EQ(hands.world[slot].GetTranslation().x, c.distance);
    }
    EXPECT_EQ(hands.colour0[3], 77);
}

// The post-update places the items of the character's slots at their attach
// bones in the finished pose before their models take the matrices; a bone
// the skeleton lacks leaves the item at the character's origin.
TEST_F(CharacterFrameTest, SlotItemsFollowTheirAttachBonesOfThePose)
{
    CCharacter character;
    character.Init(RigDescription());
    auto inventory = std::make_shared<CInventory>(&character);
    character.SetInventory(inventory);
    auto item = std::make_shared<CBoneCarriedItem>();
    inventory->PutIntoSlot(3, item);
    NCharacterSystem::CAnimationControl& control = *character.GetBase().GetAnimationControl();
    control.GetPose()->SetBoneModelTransform(1, CVector3f(2, 3, 4), CQuaternion(0, 0, 0, 1), CVector3f(1, 1, 1));
    CMatrix4f at;
    at.SetTranslation(CVector3f(10.0f, 0.0f, 0.0f));
    character.GetBase().SetWorldTransform(at);
    struct SCase
    {
        int32_t bone;
        CVector3f expected;
    };
    for (const SCase& c : {SCase{1, CVector3f(12.0f, 3.0f, 4.0f)}, SCase{40, CVector3f(10.0f, 0.0f, 0.0f)}})
    {
        item->CarryAt(c.bone);
        character.CharacterPostUpdate(0.016f);
        CMatrix4f carried;
        ASSERT_TRUE(item->GetTransform(carried));
        const CVector3f placed = carried.GetTranslation();
        EXPECT_NEAR((placed - c.expected).Length(), 0.0f, 1e-4f) << "bone " << c.bone;
    }
}
