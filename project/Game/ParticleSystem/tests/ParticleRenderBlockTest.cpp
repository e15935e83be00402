/*
 * Checks the shader registers that live particles are turned into, and the fade and animation
 * constants that go with them. MakeSystem fills a system with particles whose x position equals
 * their index, so a batch's first float tells which particle was written first. Batches runs
 * WriteBatches with a camera at the origin and keeps a copy of each batch for the checks.
 */
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleRenderBlock.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace NParticleRenderBlockTest
{
using NGraphicsEngine::CParticleRenderBlock;
using NParticleSystem::CParticleManager;
using NParticleSystem::CParticleSystem;
using NParticleSystem::CParticleSystemData;

struct SBatch
{
    std::vector<float> registers;
    uint32_t particles;
};

// A system of `count` live particles i at (i, 0, 0), size 1, opacity 1.
class ParticleRenderBlockTest : public ::testing::Test
{
protected:
    CParticleSystem& MakeSystem(int count)
    {
        // The limit is set before Initialize, which takes the data; the particles are then written
        // directly into the work area, with no emitter involved.
        m_data.params.maxParticles = int16_t(count);
        m_system.Initialize(m_data);
        m_system.Work().liveCount = int16_t(count);
        for (int i = 0; i < count; ++i)
        {
            NParticleSystem::SParticle& p = m_system.Work().particles[i];
            p.position = CVector3f(float(i), 0.0f, 0.0f);
            p.size = 1.0f;
            p.opacity = 1.0f;
        }
        return m_system;
    }

    std::vector<SBatch> Batches(bool depth, float fade = 1.0f)
    {
        std::vector<SBatch> batches;
        CParticleRenderBlock::SView view{CVector3f(), CMatrix4f()};
        CParticleRenderBlock::WriteBatches(m_system, view, fade, depth,
                                           [&](const float* r, uint32_t count, uint32_t particles) {
                                               // The count is in registers of four floats, so count
                                               // * 4 floats are copied.
                                               batches.push_back({std::vector<float>(r, r + count * 4), particles});
                                           });
        return batches;
    }

    // The system is constructed from the manager, so the manager has to be declared before it.
    CParticleManager m_manager;
    CParticleSystemData m_data;
    CParticleSystem m_system{m_manager};
};

TEST_F(ParticleRenderBlockTest, SixtyOneParticlesTakeTwoDrawsFromTheLastOne)
{
    MakeSystem(61);
    const std::vector<SBatch> colour = Batches(false);
    ASSERT_EQ(colour.size(), 2u);
    // A colour particle takes three registers and a draw holds 60 particles: 60 x 3 = 180, and the
    // 61st leaves 3 for the second draw.
    EXPECT_EQ(colour[0].registers.size(), 180u * 4);
    EXPECT_EQ(colour[0].particles, 60u);
    EXPECT_EQ(colour[1].registers.size(), 3u * 4);
    EXPECT_FLOAT_EQ(colour[0].registers[0], 60.0f) << "the last live particle first";
    EXPECT_FLOAT_EQ(colour[1].registers[0], 0.0f);
    const std::vector<SBatch> depth = Batches(true, 0.5f);
    ASSERT_EQ(depth.size(), 2u);
    // The depth pass sends two registers for a particle, so 60 particles make 120.
    EXPECT_EQ(depth[0].registers.size(), 120u * 4);
    EXPECT_EQ(depth[1].registers.size(), 2u * 4);
    EXPECT_FLOAT_EQ(depth[1].registers[6], 0.5f) << "opacity times the distance fade";
}

TEST_F(ParticleRenderBlockTest, InvisibleParticlesStayLiveButAreNotSent)
{
    MakeSystem(61);
    // One of 61 particles drops out, and the remaining 60 fit a single draw.
    m_system.Work().particles[5].opacity = 0.0f;
    const std::vector<SBatch> batches = Batches(false);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].particles, 60u);
    EXPECT_EQ(m_system.Work().liveCount, 61);
    // A distance fade of zero brings every particle's opacity to zero, so no batch is written at
    // all.
    EXPECT_TRUE(Batches(false, 0.0f).empty());
}

TEST_F(ParticleRenderBlockTest, FadeBandNearFadeAndFrames)
{
    struct SCase
    {
        float distance;
        float fade;
    };
    // With a limit of 100 the fade stays at 1 up to 80 and then falls linearly over 20 units: (100
    // - 90) / 20 = 0.5. It is not clamped below, so 110 gives -0.5.
    for (const SCase c : {SCase{0.0f, 1.0f}, {80.0f, 1.0f}, {90.0f, 0.5f}, {100.0f, 0.0f}, {110.0f, -0.5f}})
        EXPECT_NEAR(CParticleRenderBlock::DistanceFade(c.distance, 100.0f), c.fade, 1e-5f) << c.distance;

    MakeSystem(1);
    float constant[4];
    CParticleRenderBlock::AnimationConstant(m_system, constant);
    EXPECT_FLOAT_EQ(constant[3], 10000.0f) << "no near fade length";
    // This is a reference into the system, so the edits reach the next AnimationConstant call.
    CParticleSystem::SDrawParameters& draw = m_system.EditDrawParameters();
    draw.fadeLengthNear = 2.0f;
    draw.startDistance = 4.0f;
    draw.framesAcross = 4;
    draw.framesDown = 0;
    CParticleRenderBlock::AnimationConstant(m_system, constant);
    EXPECT_FLOAT_EQ(constant[0], 0.25f);
    EXPECT_FLOAT_EQ(constant[1], 1.0f) << "no frames down counts as one";
    EXPECT_FLOAT_EQ(constant[2], 2.0f);
    EXPECT_FLOAT_EQ(constant[3], 0.5f);
}

TEST_F(ParticleRenderBlockTest, StretchAndVelocityRotation)
{
    MakeSystem(1);
    NParticleSystem::SParticle& p = m_system.Work().particles[0];
    p.velocity = CVector3f(2.0f, 0.0f, 0.0f);
    p.rotation = CVector3f(0.0f, 0.0f, 0.3f);
    // The default "max_stretch" of 1 never stretches; the rotation is the particle's.
    std::vector<SBatch> batches = Batches(false);
    // In a colour particle's twelve floats, index 11 is the stretch and index 9 the rotation
    // angle.
    EXPECT_FLOAT_EQ(batches[0].registers[11], 1.0f);
    EXPECT_FLOAT_EQ(batches[0].registers[9], 0.3f);

    CParticleSystem::SDrawParameters& draw = m_system.EditDrawParameters();
    draw.maxStretch = 2.5f;
    draw.minStretch = 1.0f;
    draw.stretchFactor = 0.5f;
    m_data.flagsB = NParticleSystem::PARTICLE_B_ROTATE_TO_VELOCITY;
    // Initialize has to run again to take the changed flags, so the draw parameters and the
    // particle are copied first and put back afterwards.
    const CParticleSystem::SDrawParameters kept = draw;
    const NParticleSystem::SParticle moving = p;
    m_system.Initialize(m_data);
    m_system.EditDrawParameters() = kept;
    m_system.Work().liveCount = 1;
    m_system.Work().particles[0] = moving;
    batches = Batches(false);
    EXPECT_FLOAT_EQ(batches[0].registers[11], 2.0f) << "1 x min(2 x 0.5 + 1, 2.5)";
    // Moving along the camera's x: measured from its y axis.
    EXPECT_NEAR(batches[0].registers[9], -std::numbers::pi_v<float> / 2.0f, 1e-5f);
}
} // namespace NParticleRenderBlockTest
