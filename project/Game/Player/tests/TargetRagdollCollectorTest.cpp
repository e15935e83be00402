#include "Game/Player/TargetRagdollCollector.h"
#include "CharacterRigTestSupport.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Animals lend ragdolls of file 1 from the rig's manager; the description's
// only set names that file.
class TargetRagdollCollector : public testing::Test
{
protected:
    TargetRagdollCollector()
    {
        auto description = std::make_shared<NAnimationSystem::CRagdollDescription>();
        NAnimationSystem::SRagdollParameters set;
        set.name = NAnimationSystem::RagdollParamIdString("default");
        description->SetParameters(set);
        description->SetDefaultParameters(set.name);
        description->SetRagdollFile(0, set.name, 1);
        rig.animations.GetRagdollPool().SetDescription(description);
    }
    ~TargetRagdollCollector() override { rig.animations.GetRagdollPool().SetDescription(nullptr); }

    std::shared_ptr<CAnimalCharacter> LivingAnimalWithARagdollToLend()
    {
        rig.animations.lendable[1].push_back(std::make_shared<NAnimationSystem::IRagdollInstance>());
        return std::make_shared<CAnimalCharacter>();
    }

    NCharacterRigTest::CCharacterRig rig;
    CTargetRagdollCollector collector;
};

// Frames as a loaded machine runs them: the clock clamps each to 67 ms.
TEST_F(TargetRagdollCollector, AnAnimalKeepsItsRagdollWhileOfferedAndLosesItASecondAfter)
{
    constexpr float kClampedFrame = 0.067f;
    const std::shared_ptr<CAnimalCharacter> animal = LivingAnimalWithARagdollToLend();
    collector.Offer(animal, 0.0f);
    collector.Update(kClampedFrame);
    ASSERT_TRUE(animal->GetBase().GetRagdollInstance()) << "the first update lends it";
    EXPECT_EQ(animal->GetRagdollFlags(), CTargetRagdollCollector::kRagdollReason);
    EXPECT_EQ(animal->GetRagdollOwnerId(), CTargetRagdollCollector::kRequestValue);

    // Offered every frame (the aim resting on it), it stays.
    for (int frame = 0; frame < 30; ++frame)
    {
        collector.Offer(animal, 0.0f);
        collector.Update(kClampedFrame);
    }
    EXPECT_TRUE(animal->GetBase().GetRagdollInstance());

    // Offered once, sixteen such frames run the second out: a shot that
    // lands then finds no ragdoll.
    for (int frame = 0; frame < 13; ++frame)
        collector.Update(kClampedFrame);
    EXPECT_TRUE(animal->GetBase().GetRagdollInstance()) << "0.94 s after the last offer";
    collector.Update(kClampedFrame);
    collector.Update(kClampedFrame);
    EXPECT_FALSE(animal->GetBase().GetRagdollInstance());
    EXPECT_EQ(animal->GetRagdollFlags(), 0u);
    EXPECT_FALSE(collector.GetAnimal(0)) << "the slot is free again";
}

TEST_F(TargetRagdollCollector, ASixteenthAnimalWaitsWhileFifteenHoldTheAimsPriority)
{
    std::vector<std::shared_ptr<CAnimalCharacter>> animals;
    for (size_t i = 0; i < CTargetRagdollCollector::kSlotCount; ++i)
    {
        animals.push_back(LivingAnimalWithARagdollToLend());
        collector.Offer(animals.back(), 0.0f);
    }
    const std::shared_ptr<CAnimalCharacter> sixteenth = LivingAnimalWithARagdollToLend();
    collector.Offer(sixteenth, 0.0f);
    collector.Update(0.1f);
    for (size_t i = 0; i < CTargetRagdollCollector::kSlotCount; ++i)
        EXPECT_EQ(collector.GetAnimal(i), animals[i]) << i;
    EXPECT_FALSE(sixteenth->GetBase().GetRagdollInstance());

    // A slot of a weaker priority gives way: its animal's ragdoll goes back.
    collector.Offer(animals[3], 0.5f);
    collector.Offer(sixteenth, 0.0f);
    collector.Update(0.1f);
    EXPECT_EQ(collector.GetAnimal(3), sixteenth);
    EXPECT_FALSE(animals[3]->GetBase().GetRagdollInstance());
    EXPECT_TRUE(sixteenth->GetBase().GetRagdollInstance());
}
