// The head-shot test of the aim: the aim ray meets an animal's ragdoll and
// the body it meets decides.
#include "Base/Clock.h"
#include "Base/Stream.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Player/PlayerAimControl.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A pelvis and a head one above the other.
std::shared_ptr<NAnimationSystem::IRagdoll> PelvisAndHeadRagdoll()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "aimed";
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "aimed";
    for (int16_t bone = 0; bone < 2; ++bone)
    {
        skeleton->boneNames.push_back(bone == 0 ? "ragdoll_Pelvis" : CPlayerAimControl::kHeadBody);
        // Bone 0 gets parent -1 and so is the root; bone 1 gets parent 0, which hangs the head
        // from the pelvis.
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        // The offset is relative to the parent, so the pelvis sits at height 1 and the head at
        // height 2. That gap lets a level ray aimed at one body miss the other.
        local.translation = {0.0f, 1.0f, 0.0f};
        skeleton->referencePose.push_back(local);
        NPlatform::SRagdollBody body;
        body.bone = bone;
        ragdoll->bodies.push_back(body);
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    // The container is written to bytes and read back, so the ragdoll comes through the same
    // loading path as one from a file. The bytes stay in a local that outlives the stream reading
    // them, and a failed load returns null, which stops the test at its first assertion.
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "aimed.rag");
    auto loaded = std::make_shared<NAnimationSystem::IRagdoll>();
    return loaded->Load(stream) ? loaded : nullptr;
}
} // namespace

TEST(PlayerAimHeadShot, TheBodyTheAimMeetsDecidesTheHeadShot)
{
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    {
        // The inner scope destroys the animal, the ragdoll and the aim while the physics system
        // and the clock are still installed.
        const std::shared_ptr<NAnimationSystem::IRagdoll> file = PelvisAndHeadRagdoll();
        ASSERT_TRUE(file);
        auto animal = std::make_shared<CAnimalCharacter>();
        auto ragdoll = std::make_shared<NAnimationSystem::CRagdollInstanceImpl>(file, physics);
        ragdoll->Init(static_cast<IPfxGameObject*>(animal.get()), 0, 1);
        ragdoll->AddToWorld();
        animal->GetBase().SetRagdoll(ragdoll, nullptr);
        ASSERT_EQ(ragdoll->GetBodies().size(), 2u);
        auto hunter = std::make_shared<CCharacter>();
        CPlayerAimControl aim;
        CMatrix4f projection;
        projection.SetPerspectiveFov(1.1f, 1.5f, 0.5f, 1000.0f);
        // Bodies keep the order in which they were pushed, so 1 is the head and 0 the pelvis. The
        // head goes first: the second pass then also shows that the same aim object drops its
        // head-shot result once the ray meets another body.
        for (const auto& [body, head] : {std::pair{size_t(1), true}, std::pair{size_t(0), false}})
        {
            CMatrix4f placed;
            ragdoll->GetBodies()[body]->GetTransform(placed, true);
            // Ten metres behind the body, looking at it down -z.
            CMatrix4f camera;
            camera.SetTranslation(placed.GetTranslation() + CVector3f(0.0f, 0.0f, 10.0f));
            // The ray has to be set before Update, which tests what it meets. The camera shares
            // the body's x and y, so the middle of the view runs straight through the body.
            aim.UpdateAimRay(camera, projection);
            aim.Update(hunter.get(), 0.0f);
            EXPECT_EQ(aim.IsHeadShot(), head) << "body " << body;
        }
        ragdoll->RemoveFromWorld();
    }
    CPhysicsSystem::SetInstance(nullptr);
    Base::CClock::SetInstance(nullptr);
}
