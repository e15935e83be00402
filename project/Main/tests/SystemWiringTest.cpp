#include "Main/SystemWiring.h"

#include "Base/Conc.h"
#include "Base/Slicer.h"
#include "Game/World/GameWorld.h"
#include "GameSystem/ObjectCollisionHandler.h"
#include "GameSystem/SaveManager.h"

#include <gtest/gtest.h>

// The steps after the second initialisation register the palette job types
// and create the slicer and the collision handler, each only once.
TEST(SystemWiring, PostInitializationCreatesWhatIsMissingOnce)
{
    FinishPostInitializationSteps();
    const Conc::SJobDescriptor* palette = Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob));
    const Conc::SJobDescriptor* scaled = Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob));
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(palette, scaled);
    CSlicer* slicer = CSlicer::GetInstance();
    ASSERT_NE(slicer, nullptr);
    CObjectCollisionHandler* collisions = CObjectCollisionHandler::GetInstance();
    ASSERT_NE(collisions, nullptr);

    FinishPostInitializationSteps();
    EXPECT_EQ(Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob)), palette);
    EXPECT_EQ(Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob)), scaled);
    EXPECT_EQ(CSlicer::GetInstance(), slicer);
    EXPECT_EQ(CObjectCollisionHandler::GetInstance(), collisions);
}

// Once both exist, the saves reach the game world's records.
TEST(SystemWiring, SaveManagerWritesThroughTheGameWorld)
{
    CGameWorld world;
    CGameWorld::SetInstance(&world);
    CSaveManager saves;
    CSaveManager::SetInstance(&saves);
    ConnectGameSystemsSteps();
    EXPECT_EQ(&saves.GetWorld(), static_cast<ISaveWorld*>(&world));
    CSaveManager::SetInstance(nullptr);
    CGameWorld::SetInstance(nullptr);
}
