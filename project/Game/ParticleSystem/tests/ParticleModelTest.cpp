/*
 * Checks how a particle model gets its rigid body from a registered prototype, puts it into the
 * physics world, follows it and takes it out again. The fixture registers a box under "rock.pfx"
 * and lays a fixed box as ground; the tests build a model from that name and mostly work on a copy
 * of it. Bodies move only in Step, so a test that wants the model to follow its body calls Update
 * afterwards.
 */
#include "Game/ParticleSystem/ParticleModel.h"
#include "Base/Matrix.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace particle_model_test
{
using NParticleSystem::CParticleModel;

constexpr float kParticleFrame = 1.0f / 60.0f;
constexpr uint32_t kTerrainLayer = 19;

// Half is half the box's edge length, so 0.25 makes a box 0.5 on a side. A mass of zero selects a
// fixed body, which is how the ground is made.
std::shared_ptr<CPfxRigidBody> MakeParticleTestBody(CPhysicsSystem& system, float half, float mass,
                                                    const CVector3f& at)
{
    NPlatform::SPhysicsTransform placed;
    placed.SetPosition({at.x, at.y, at.z});
    auto body = NPlatform::CPhysicsBody::Create(
        NPlatform::CPhysicsShape::CreateBox({half, half, half}), mass, placed,
        mass > 0.0f ? NPlatform::EMotionType::Dynamic : NPlatform::EMotionType::Fixed);
    return MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
}

CMatrix4f ParticleAt(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

// A physics system with "rock.pfx" registered (a 0.5 m box of 1 kg) and
// terrain whose top is at y = 0: the particles' layer meets only terrain and
// static collision.
class ParticleModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The models are constructed without a system argument, so the instance is set before a
        // test builds one.
        CPhysicsSystem::SetInstance(&system);
        prototype = MakeParticleTestBody(system, 0.25f, 1.0f, CVector3f());
        handle = system.GetFactory().RegisterPfx("rock.pfx", prototype);
        // A half extent of 50 around a centre at y = -50 puts the top face at y = 0.
        ground = MakeParticleTestBody(system, 50.0f, 0.0f, CVector3f(0.0f, -50.0f, 0.0f));
        ground->GetRigidBody()->SetFilterWord(kTerrainLayer);
        ground->AddToWorld();
    }
    void TearDown() override
    {
        ground->RemoveFromWorld();
        CPhysicsSystem::SetInstance(nullptr);
    }
    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kParticleFrame);
            system.WaitForStep();
        }
    }

    // Declared first and so destroyed last: the bodies and the handle below go before the system
    // they were made in.
    CPhysicsSystem system;
    std::shared_ptr<CPfxRigidBody> prototype;
    std::shared_ptr<CPfxRigidBody> ground;
    CPfxInstance handle;
};

TEST_F(ParticleModelTest, DataAndParticleCopiesHaveTheirOwnBodiesOnTheParticleLayer)
{
    // Folder and capitals differ from the registered name on purpose; the key check below shows
    // that neither counts.
    CParticleModel data("Models\\rock.mdl", "Physics\\Rock.pfx", CMatrix4f());
    ASSERT_TRUE(data.HasRigidBody());
    EXPECT_EQ(data.GetPhysicsKey(), CPfxFactory::MakeNameKey("rock.pfx"));
    CParticleModel particle(data);
    ASSERT_TRUE(particle.HasRigidBody());
    EXPECT_NE(particle.GetRigidBody(), data.GetRigidBody());
    for (const CParticleModel* model : {&data, &particle})
    {
        // The low 16 bits hold the collision layer, the high 16 bits the low half of the body's
        // system group.
        const uint32_t word = model->GetRigidBody()->GetRigidBody()->GetFilterWord();
        EXPECT_EQ(word & 0xFFFFu, CParticleModel::kCollisionLayer);
        EXPECT_EQ(word >> 16, model->GetRigidBody()->GetSystemGroup() & 0xFFFFu);
        EXPECT_FALSE(model->GetRigidBody()->IsInWorld());
    }
    // No physics file, or one the factory does not know: a model without a body.
    EXPECT_FALSE(CParticleModel("Models\\rock.mdl", "", CMatrix4f()).HasRigidBody());
    EXPECT_FALSE(CParticleModel("Models\\rock.mdl", "missing.pfx", CMatrix4f()).HasRigidBody());
}

TEST_F(ParticleModelTest, AnActiveBodyFallsAndTheModelFollowsIt)
{
    CParticleModel data("Models\\rock.mdl", "rock.pfx", CMatrix4f());
    CParticleModel particle(data);
    particle.SetTransform(ParticleAt(0.0f, 10.0f, 0.0f));
    particle.Activate();
    ASSERT_TRUE(particle.GetRigidBody()->IsInWorld());
    particle.SetVelocity(CVector3f(2.0f, 0.0f, 0.0f), CVector3f());
    // Thirty frames are half a second: at 2 units a second x gets near 1, and with gravity near
    // 9.8 the body drops about 1.2 from y = 10. The limits below leave room for the integration.
    Step(30);
    particle.Update(CVector3f());
    CVector3f position;
    CVector3f velocity;
    ASSERT_TRUE(particle.GetBodyMotion(position, velocity));
    EXPECT_LT(position.y, 9.0f);
    EXPECT_GT(position.x, 0.5f);
    EXPECT_LT(velocity.y, -1.0f);
    EXPECT_NEAR(particle.GetTransform().GetTranslation().y, position.y, 1e-3f);
    // It comes to rest on the ground.
    Step(300);
    particle.Update(CVector3f());
    ASSERT_TRUE(particle.GetBodyMotion(position, velocity));
    // A resting box has its centre one half extent, 0.25, above the ground.
    EXPECT_NEAR(position.y, 0.25f, 0.05f);

    particle.Deactivate();
    EXPECT_FALSE(particle.IsActive());
    EXPECT_FALSE(particle.GetRigidBody()->IsInWorld());
    EXPECT_FALSE(particle.GetBodyMotion(position, velocity));
}

TEST_F(ParticleModelTest, AnActiveBodyOutsideTheWorldJoinsItWithinThreeThousandUnits)
{
    CParticleModel data("Models\\rock.mdl", "rock.pfx", CMatrix4f());
    CParticleModel particle(data);
    particle.SetTransform(ParticleAt(100.0f, 5.0f, 0.0f));
    particle.Activate();
    // Taken out by hand while the model stays active, so that only Update can bring the body back.
    particle.GetRigidBody()->RemoveFromWorld();
    particle.Update(CVector3f(3200.0f, 5.0f, 0.0f)); // 3100 away
    EXPECT_FALSE(particle.GetRigidBody()->IsInWorld());
    particle.Update(CVector3f(3000.0f, 5.0f, 0.0f)); // 2900 away
    EXPECT_TRUE(particle.GetRigidBody()->IsInWorld());
    // An inactive model's body stays out.
    particle.Deactivate();
    // The distance is now zero, so only the model's inactive state can keep the body out.
    particle.Update(CVector3f(100.0f, 5.0f, 0.0f));
    EXPECT_FALSE(particle.GetRigidBody()->IsInWorld());
}
} // namespace particle_model_test
