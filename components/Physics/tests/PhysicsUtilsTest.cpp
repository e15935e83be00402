/*
 * Checks the physics helper functions one at a time with small inputs worked out by hand. Where a
 * function writes through its argument, the target is often filled with a telling value first, so
 * that a missing write or one too many shows up.
 */
#include "Physics/PhysicsUtils.h"

#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Physics/PfxFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace NPhysicsUtilsTest
{
// A rotation of angle radians about the unit axis, as (x, y, z, w).
void AxisAngle(float (&q)[4], float x, float y, float z, float angle)
{
    // A quaternion holds half the angle: 0.5 radians about y gives y = sin 0.25, about 0.247, and
    // w = cos 0.25, about 0.969. The axis must have length 1.
    const float s = std::sin(angle / 2);
    q[0] = x * s;
    q[1] = y * s;
    q[2] = z * s;
    q[3] = std::cos(angle / 2);
}

TEST(PhysicsUtilsTest, HingeTargetIsTheTurnAboutTheHingeAxis)
{
    struct SCase
    {
        float axis[3];
        float rotationAxis[3];
        float angle;
        float expected;
    };
    // Only the turn about the hinge's own axis counts: 0.8 about x gives 0 for a hinge along y,
    // and turning about the opposite axis flips the sign. The axis of length 2 must not scale the
    // angle.
    const SCase cases[] = {
        {{0, 1, 0}, {0, 1, 0}, 0.0f, 0.0f},   {{0, 1, 0}, {0, 1, 0}, 0.5f, 0.5f},
        {{0, 1, 0}, {0, 1, 0}, -0.5f, -0.5f}, {{0, 1, 0}, {1, 0, 0}, 0.8f, 0.0f},
        {{1, 0, 0}, {-1, 0, 0}, 0.5f, -0.5f}, {{0, 0, 2}, {0, 0, 1}, 3.0f, 3.0f},
    };
    for (const SCase& c : cases)
    {
        SPfxHinge hinge{std::make_shared<SPfxHingeRecord>()};
        hinge.data->frameA.m[0] = c.axis[0];
        hinge.data->frameA.m[1] = c.axis[1];
        hinge.data->frameA.m[2] = c.axis[2];
        // No case expects 9, so a target that was never written fails even where the answer is 0.
        hinge.data->targetAngle = 9.0f;
        float q[4];
        AxisAngle(q, c.rotationAxis[0], c.rotationAxis[1], c.rotationAxis[2], c.angle);
        SetHingeMotorTargetAngle(hinge, q);
        EXPECT_NEAR(hinge.data->targetAngle, c.expected, 1e-5f) << c.angle;
        // The same rotation written with the opposite sign gives the same angle.
        for (float& v : q)
            v = -v;
        SetHingeMotorTargetAngle(hinge, q);
        EXPECT_NEAR(hinge.data->targetAngle, c.expected, 1e-5f) << c.angle;
    }
}

TEST(PhysicsUtilsTest, KitQuaternionIgnoresTranslationAndFollowsTheRotation)
{
    CMatrix4f m;
    m.m[3][0] = 50.0f;
    m.m[3][2] = -7.0f;
    float q[4];
    ToKitQuaternion(m, q);
    EXPECT_FLOAT_EQ(q[0], 0.0f);
    EXPECT_FLOAT_EQ(q[1], 0.0f);
    EXPECT_FLOAT_EQ(q[2], 0.0f);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    // A quarter turn about y.
    CMatrix4f turn;
    // Only four cells change, so the others must already hold the identity from the constructor.
    turn.m[0][0] = 0;
    turn.m[0][2] = -1;
    turn.m[2][0] = 1;
    turn.m[2][2] = 0;
    ToKitQuaternion(turn, q);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both the root of
    // 0.5. Signs are dropped because a quaternion and its negative describe the same rotation.
    const float half = std::sqrt(0.5f);
    EXPECT_NEAR(std::fabs(q[1]), half, 1e-5f);
    EXPECT_NEAR(std::fabs(q[3]), half, 1e-5f);
    EXPECT_FLOAT_EQ(q[0], 0.0f);
    EXPECT_FLOAT_EQ(q[2], 0.0f);
}

TEST(PhysicsUtilsTest, SwapMatrixBytesSwapsEachWordInPlace)
{
    uint8_t matrix[64];
    for (int i = 0; i < 64; ++i)
        matrix[i] = static_cast<uint8_t>(i);
    uint8_t swapped[64];
    std::memcpy(swapped, matrix, 64);
    SwapMatrixBytes(swapped);
    // Each byte starts out as its own index, so the first word 0, 1, 2, 3 must become 3, 2, 1, 0,
    // and the last word must begin with 63. Swapping twice restores the matrix.
    EXPECT_EQ(swapped[0], 3);
    EXPECT_EQ(swapped[3], 0);
    EXPECT_EQ(swapped[60], 63);
    SwapMatrixBytes(swapped);
    EXPECT_EQ(std::memcmp(swapped, matrix, 64), 0);
}

TEST(PhysicsUtilsTest, RootDirectoryJoinsTheTextsAsTheyStand)
{
    CPathManager paths;
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), "");
    EXPECT_EQ(paths.GetRootDirectory(false), "");
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), "D:\\Game\\");
    paths.SetDirectory(CPathManager::KeyOf("ProjectRoot"), "C:\\Project");
    paths.SetDirectory(CPathManager::KeyOf("EditorDirectory"), "Intermediate\\");
    EXPECT_EQ(paths.GetRootDirectory(false), "D:\\Game\\");
    // No separator is put between the parts, so a directory has to bring its own trailing
    // backslash.
    EXPECT_EQ(paths.GetRootDirectory(true), "C:\\ProjectIntermediate\\");
}

TEST(PhysicsUtilsTest, ParticleDefaultsWriteOnlyTheKindsWords)
{
    SParticleEffect animation;
    std::memset(animation.parameters, 0xEE, sizeof(animation.parameters));
    SetParticleEffectDefaults(animation, E_PARTICLE_VISUAL_ANIMATION);
    EXPECT_EQ(animation.parameters[0].u, 0u);
    EXPECT_EQ(animation.parameters[1].u, 0u);
    EXPECT_EQ(animation.parameters[2].u, 1u);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(animation.parameters[i].f, 0.0f);
    EXPECT_EQ(animation.startTime, 0.0f);
    EXPECT_EQ(animation.endTime, 1.0f);

    SParticleEffect size;
    // The fill leaves 0xEEEEEEEE in each word whatever the byte order. The size kind sets only the
    // first word, so the next five must keep the pattern.
    std::memset(size.parameters, 0xEE, sizeof(size.parameters));
    SetParticleEffectDefaults(size, E_PARTICLE_VISUAL_SIZE);
    EXPECT_EQ(size.parameters[0].f, 0.0f);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(size.parameters[i].u, 0xEEEEEEEEu) << i;
    EXPECT_EQ(size.endTime, 1.0f);
}
} // namespace NPhysicsUtilsTest
