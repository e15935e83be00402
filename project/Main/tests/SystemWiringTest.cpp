#include "Main/SystemWiring.h"
#include "Main/Main.h"

#include "Base/Conc.h"
#include "Base/Slicer.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/Flow/GameStates.h"
#include "Game/Player/Player.h"
#include "Game/World/GameWorld.h"
#include "GameSystem/Game.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/World/ObjectCollisionHandler.h"

#include <gtest/gtest.h>

// The steps after the second initialisation register the palette job types
// and create the slicer and the collision handler, each only once.
TEST(SystemWiring, PostInitializationCreatesWhatIsMissingOnce)
{
    FinishPostInitializationSteps({});
    const Conc::SJobDescriptor* palette = Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob));
    const Conc::SJobDescriptor* scaled = Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob));
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(palette, scaled);
    CSlicer* slicer = CSlicer::GetInstance();
    ASSERT_NE(slicer, nullptr);
    CObjectCollisionHandler* collisions = CObjectCollisionHandler::GetInstance();
    ASSERT_NE(collisions, nullptr);

    FinishPostInitializationSteps({});
    EXPECT_EQ(Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob)), palette);
    EXPECT_EQ(Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob)), scaled);
    EXPECT_EQ(CSlicer::GetInstance(), slicer);
    EXPECT_EQ(CObjectCollisionHandler::GetInstance(), collisions);
}

// A save manager made before the world writes the world's records once it
// exists (and the player has a character): its resource items come back from
// a save.
TEST(SystemWiring, SavesReachTheGameWorldOnceItExists)
{
    CPlayer player;
    CPlayer::SetInstance(&player);
    const auto character = std::make_shared<CResourceObject>();
    player.SetCharacter(character);
    CSaveContainer container;
    GameWorldSaves().SaveGlobalState(container);
    container.WriteTOC();
    EXPECT_FALSE(container.OpenObject(CResourceObject::GetResourceItemSaveKey(), 0)) << "no world, no items";

    CGameWorld world;
    CGameWorld::SetInstance(&world);
    world.GetResourceItems() = {{7, 1}, {42, 3}};
    CSaveContainer saved;
    GameWorldSaves().SaveGlobalState(saved);
    saved.WriteTOC();
    world.GetResourceItems().clear();
    GameWorldSaves().LoadGlobalState(saved);
    EXPECT_EQ(world.GetResourceItems(), (CResourceObject::TResourceItemMap{{7, 1}, {42, 3}}));
    CGameWorld::SetInstance(nullptr);
    CPlayer::SetInstance(nullptr);
}

namespace
{
class CCountingAutoUpdate final : public NVumAI::IAIAutoUpdate
{
public:
    explicit CCountingAutoUpdate(int& updates) : m_updates(updates) {}
    void Update(const NVumAI::TAITeamStructures&, float) override { ++m_updates; }

private:
    int& m_updates;
};
} // namespace

// The AI job runs the whole AI update only in RUN, through the main-thread
// queue once its type is registered and directly before that.
TEST(SystemWiring, TheAIJobUpdatesTheAISystemInTheRunningGame)
{
    CAISystemXk3 ai;
    NVumAI::CAISystem::SetInstance(&ai);
    int updates = 0;
    ai.RegisterAutoUpdate(std::make_unique<CCountingAutoUpdate>(updates));
    const int32_t previous = g_gameState;
    g_gameState = E_GAME_PAUSE;
    CGameStateRun::RunAIJob();
    EXPECT_EQ(updates, 0);
    g_gameState = E_GAME_RUN;
    CGameStateRun::RunAIJob();
    EXPECT_EQ(updates, 1);
    ConnectGameSystemsSteps();
    ASSERT_NE(Conc::FindJobType(Conc::MakeJobTypeKey(kAIJob)), nullptr);
    const bool started = Conc::IsInitialized();
    if (!started)
        Conc::Init();
    CGameStateRun::RunAIJob();
    EXPECT_EQ(updates, 2);
    if (!started)
        Conc::Shutdown();
    g_gameState = previous;
    NVumAI::CAISystem::SetInstance(nullptr);
}

// The program declares every resource class: the factory gets a creator for
// each of the 23, text tables included.
TEST(SystemWiring, TheFactoryHasACreatorForEveryResourceClass)
{
    InstallSystemTable();
    CResourceFactory factory;
    factory.RegisterCreators();
    const char* const classes[] = {"IAnimation",       "CModel",
                                   "CPfxInstance",     "CAnimationSet",
                                   "ITextureBase",     "CVDollResource",
                                   "CPALResource",     "CDecalResource",
                                   "CAITeamResource",  "CCutscene",
                                   "CTrackEvents",     "CAnimationScript",
                                   "CStateMachine",    "CCharacterPDType",
                                   "CSSTemplateResource", "CFont",
                                   "CModelBatchResource", "CGuiPresentation",
                                   "CAITeamPropertyResource", "CItemSettingsResource",
                                   "CLocalizedTextResource", "CSkinnedMergeModelResource",
                                   "CAIPatchResource"};
    for (const char* name : classes)
        EXPECT_NE(factory.FindCreator(factory.GetTypeId(name)), nullptr) << name;
    EXPECT_EQ(factory.GetCreatorCount(), 23u);
    IResourceFactory::SetInstance(nullptr);
}
