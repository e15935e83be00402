/*
 * Checks how an avatar takes a message: the AI system finds the agent behind the avatar, and the
 * bone number in the message becomes a ragdoll bone when the agent has a target character. A
 * two-body ragdoll is written to bytes and loaded back, so the tests need no ragdoll asset on
 * disk. The fixture installs the clock, physics and AI singletons, then links ragdoll, character,
 * avatar, agent and team in that order. The tests start from this finished chain, and the
 * destructor takes it apart starting at the team.
 */
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "AI/TeamStructure.h"
#include "Base/Clock.h"
#include "Base/Stream.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/CharacterBase.h"
#include "Game/World/GameObject.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace NAgentAvatarMessageTest
{
// Two boxes, one joint: ragdoll bones 0 and 1.
std::shared_ptr<NAnimationSystem::IRagdoll> TwoBodyRagdoll()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "pair";
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "pair";
    for (int16_t bone = 0; bone < 2; ++bone)
    {
        skeleton->boneNames.push_back(bone == 0 ? "ragdoll_Pelvis" : "ragdoll_Head");
        // The parent is the bone before it: bone 0 gets -1 and so has no parent, bone 1 gets 0.
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        local.translation = {0.0f, 0.5f, 0.0f};
        skeleton->referencePose.push_back(local);
        NPlatform::SRagdollBody body;
        body.bone = bone;
        ragdoll->bodies.push_back(body);
    }
    NPlatform::SRagdollConstraint joint;
    joint.bodyA = 0;
    joint.bodyB = 1;
    joint.pivot = {0.0f, 0.75f, 0.0f};
    ragdoll->constraints.push_back(joint);
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "pair.rag");
    auto loaded = std::make_shared<NAnimationSystem::IRagdoll>();
    // A failed load gives null. The fixture then leaves its ragdoll pointer empty, and the bone
    // test stops at its first assertion.
    return loaded->Load(stream) ? loaded : nullptr;
}

class CTargetBody final : public CGameObject
{
public:
    NCharacterSystem::CCharacterBase* GetCharacterBase() const override { return &base; }
    // Mutable because the const getter above hands out a non-const pointer to it.
    mutable NCharacterSystem::CCharacterBase base;
};
} // namespace NAgentAvatarMessageTest

using NAgentAvatarMessageTest::CTargetBody;

class AgentAvatarMessage : public testing::Test
{
protected:
    // The member objects already exist when this body runs. The avatar and the agent are made here
    // instead, after the memory start and with the singletons in place.
    AgentAvatarMessage()
    {
        NVumAI::MemStartup();
        Base::CClock::SetInstance(&clock);
        CPhysicsSystem::SetInstance(&physics);
        NVumAI::CAISystem::SetInstance(&ai);
        ragdollFile = NAgentAvatarMessageTest::TwoBodyRagdoll();
        if (ragdollFile)
        {
            ragdoll = std::make_shared<NAnimationSystem::CRagdollInstanceImpl>(ragdollFile, physics);
            ragdoll->Init(nullptr, 0, 1);
        }
        body->SetRagdoll(ragdoll, nullptr);
        avatar = std::make_unique<CAgentAvatar>();
        avatar->SetCharacter(body);
        agent = std::make_unique<NVumAI::CPlanningAgent>(scheduler, ai.GetFactory());
        agent->SetAvatar(avatar.get());
        team.AddMember(agent.get());
        ai.RegisterTeamStructure(&team);
    }
    // Links are undone before the objects they point to go away: the team leaves the AI system and
    // drops its member while the agent still lives, and the agent goes before the avatar it was
    // given.
    ~AgentAvatarMessage() override
    {
        ai.UnregisterTeamStructure(&team);
        team.RemoveMember(agent.get());
        agent.reset();
        avatar.reset();
        body.reset();
        ragdoll.reset();
        NVumAI::CAISystem::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
        Base::CClock::SetInstance(nullptr);
        NVumAI::MemShutdown();
    }

    Base::CClock clock;
    CPhysicsSystem physics;
    NVumAI::CAISystem ai;
    NVumAI::CPlanningScheduler scheduler;
    NVumAI::CAITeamStructure team;
    std::shared_ptr<NAnimationSystem::IRagdoll> ragdollFile;
    std::shared_ptr<NAnimationSystem::CRagdollInstanceImpl> ragdoll;
    std::shared_ptr<NCharacterSystem::CCharacterBase> body =
        std::make_shared<NCharacterSystem::CCharacterBase>();
    std::unique_ptr<CAgentAvatar> avatar;
    std::unique_ptr<NVumAI::CPlanningAgent> agent;
};

TEST_F(AgentAvatarMessage, TheAgentIsFoundThroughTheAvatarItDrives)
{
    EXPECT_EQ(ai.FindAgentForMessage(*avatar), agent.get());
    CAgentAvatar stranger;
    EXPECT_EQ(ai.FindAgentForMessage(stranger), nullptr);
}

TEST_F(AgentAvatarMessage, TheTargetsBoneLandsOnTheBodysRagdollOnlyWithATargetCharacter)
{
    ASSERT_TRUE(ragdoll);
    auto target = std::make_shared<CTargetBody>();
    struct SCase
    {
        bool withTarget;
        uintptr_t bone;
        int16_t ragdollBone;
    };
    // A two-body ragdoll has no bone 7. Cut to 32 bits, 1 << 40 would become 0, a valid bone, so
    // the expected -1 shows that the full value is tested.
    for (const SCase& c :
         {SCase{false, 1, -1}, SCase{true, 1, 1}, SCase{true, 7, -1}, SCase{true, uintptr_t(1) << 40, -1}})
    {
        agent->SetTargetObject(c.withTarget ? std::weak_ptr<CRtti>(target) : std::weak_ptr<CRtti>());
        // Starts as true so that the false expected below must have been written by HandleMessage.
        // Its return value is a separate answer and stays true.
        bool handled = true;
        EXPECT_TRUE(avatar->HandleMessage(3, c.bone, handled));
        EXPECT_FALSE(handled);
        EXPECT_EQ(avatar->GetMessageRagdollBone(), c.ragdollBone) << c.withTarget << " bone " << c.bone;
        EXPECT_GE(avatar->GetLastMessageTime(), 0.0f);
    }
    // A target gone is no target: nothing maps.
    agent->SetTargetObject(target);
    // The agent was handed the target as a weak pointer, so letting go of this shared pointer ends
    // the object.
    target.reset();
    bool handled = true;
    avatar->HandleMessage(3, 1, handled);
    EXPECT_EQ(avatar->GetMessageRagdollBone(), -1);
}
