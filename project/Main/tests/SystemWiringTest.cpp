#include "Main/SystemWiring.h"

#include "Base/Conc.h"
#include "Base/Slicer.h"
#include "Game/Player/Player.h"
#include "Game/World/GameWorld.h"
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
