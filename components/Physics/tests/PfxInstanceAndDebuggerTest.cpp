/*
 * Pins down what code gets from the instance interface when nothing is overridden, when a body can
 * be traced back to a shared owner, and how debug drawing turns into recorded lines. The owner
 * lookup is tried on a body with one obstacle at a time, ending with an instance that asks during
 * its own destructor. The debugger tests draw into a recorder and read its lines back, clearing it
 * between shapes so that the counts stay separate. The last test ties material key constants to
 * the hashes of their names.
 */
#include "Base/Key.h"
#include "Physics/GameMaterialKeys.h"
#include "Physics/PfxDebugger.h"
#include "Physics/PfxInstance.h"
#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

using NPhysicsTest::CTestBoxInstance;
using NPhysicsTest::CTestPhantomInstance;

namespace NInstanceTest
{
// An instance with nothing but the interface's defaults.
class CDefaultInstance : public IPfxInstance
{
public:
    // The one override here, so the other answers in the test come from the interface itself.
    bool IsOfType(int32_t) const override { return false; }
};

// Asks for its owner while it is being destroyed.
class CDyingBox : public CTestBoxInstance
{
public:
    using CTestBoxInstance::CTestBoxInstance;
    // Must be set before the box dies, since the destructor writes through it without a check.
    std::shared_ptr<IPfxInstance>* seen = nullptr;
    // The base part is still whole at this point, so GetBody() works, but the last shared
    // reference has already gone and no new owner can be made from it.
    ~CDyingBox() override { *seen = GetBodyOwner(GetBody().get()); }
};
} // namespace NInstanceTest

using namespace NInstanceTest;

TEST(PfxInstance, TheInterfaceDefaultsAreTheDocumentedOnes)
{
    CDefaultInstance instance;
    EXPECT_EQ(instance.GetType(), -1);
    EXPECT_EQ(instance.GetMass(), 1.0f);
    CAABB box({1, 2, 3}, {4, 5, 6});
    EXPECT_FALSE(instance.GetLocalAabb(box));
    EXPECT_EQ(instance.Clone(CMatrix4f()), nullptr);
    EXPECT_FALSE(instance.IsInWorld());
    EXPECT_EQ(instance.GetKindScalar(), 80.0f);
    EXPECT_EQ(instance.GetDataCache(), nullptr);
    EXPECT_EQ(instance.SetMotionType(1), 0);
    EXPECT_TRUE(instance.IsActive());
    // Filled with other values first, so the zero vector proves that the call wrote its result.
    CVector3f closest(7, 8, 9);
    instance.GetClosestPoint(closest, {1, 1, 1});
    EXPECT_EQ(closest, CVector3f());
    EXPECT_FALSE(instance.HasMarkerProperty());
    EXPECT_TRUE(instance.ReservedCheck(1, 2));
    EXPECT_EQ(instance.GetSystemGroup(), 0u);
    EXPECT_FALSE(instance.IgnoresShape(nullptr));
    EXPECT_EQ(instance.GetOwner(), nullptr);
    EXPECT_EQ(instance.GetDataSize(), 0u);
}

TEST(PfxInstance, GetBodyOwnerFindsOnlyLiveRigidBodyInstances)
{
    CPhysicsSystem system;
    auto box = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(GetBodyOwner(box->GetBody().get()), box);

    // The body below is given this phantom as its instance: the property is then present and not
    // null, and the lookup has to refuse it by kind.
    CTestPhantomInstance phantom;
    auto body =
        NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(1.0f), 1.0f,
                                        NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Dynamic);
    EXPECT_EQ(GetBodyOwner(body.get()), nullptr) << "no property 1";
    body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(&phantom));
    EXPECT_EQ(GetBodyOwner(body.get()), nullptr) << "not a rigid-body kind";
    body->SetProperty(kPfxPropertyInstance, nullptr);
    EXPECT_EQ(GetBodyOwner(body.get()), nullptr) << "a null value";
    EXPECT_EQ(GetBodyOwner(nullptr), nullptr);

    // Built directly on the stack, so no shared pointer manages it and there is none to return.
    CTestBoxInstance unshared(system, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(GetBodyOwner(unshared.GetBody().get()), nullptr) << "no shared owner";

    // Starts out as a real owner, so a null afterwards can only have been written by the dying
    // box's destructor at the end of the block.
    std::shared_ptr<IPfxInstance> seen = box;
    {
        auto dying = MakePfxInstance<CDyingBox>(system, 0.0f, 0.0f, 0.0f);
        dying->seen = &seen;
    }
    EXPECT_EQ(seen, nullptr) << "an instance on its way out has no owner to hand out";
}

TEST(PfxDebugger, ColoursAreUnpackedFromARGBAndPrimitivesReachTheRenderer)
{
    CPfxDebugLineRecorder recorder;
    CPfxDebugger debugger(&recorder);
    debugger.DrawLine({0, 0, 0}, {1, 0, 0}, 0xFFFF0000u, 0xFFFFFF00u);
    ASSERT_EQ(recorder.GetLines().size(), 1u);
    EXPECT_EQ(recorder.GetLines()[0].fromColor, CColor4f(1, 0, 0, 1));
    EXPECT_EQ(recorder.GetLines()[0].toColor, CColor4f(1, 1, 0, 1));
    // Four different bytes expose any swapped channel: the top byte 0x80 is alpha and ends up
    // last, followed in the packed value by red 0x33, green 0x66 and blue 0x99.
    EXPECT_EQ(ColorFromARGB(0x80336699u),
              CColor4f(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0x80 / 255.0f));

    recorder.Clear();
    debugger.DrawWhiteLine({0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(recorder.GetLines().size(), 1u);
    EXPECT_EQ(recorder.GetLines()[0].fromColor, CColor4f(1, 1, 1, 1));
    EXPECT_EQ(recorder.GetLines()[0].toColor, CColor4f(1, 1, 1, 1));

    recorder.Clear();
    debugger.DrawBox({0, 0, 0}, {1, 2, 3}, 0xFF00FF00u);
    ASSERT_EQ(recorder.GetLines().size(), 12u);
    float total = 0.0f;
    for (const auto& line : recorder.GetLines())
        total += (line.to - line.from).Length();
    // A box has four edges along each axis, so the lengths add up to 4 * (1 + 2 + 3) = 24. The sum
    // catches a diagonal drawn in place of an edge, which the count of 12 would miss.
    EXPECT_FLOAT_EQ(total, 4.0f * (1 + 2 + 3));

    recorder.Clear();
    CMatrix4f frame;
    frame.SetTranslation({5, 0, 0});
    debugger.DrawTransform(frame, 2.0f);
    debugger.DrawCross({1, 1, 1}, 0.5f, 0xFFFFFFFFu);
    // Three lines for the axes of the transform and three for the cross. The x axis comes first
    // and runs from 5 to 5 + 2 = 7.
    EXPECT_EQ(recorder.GetLines().size(), 6u);
    EXPECT_EQ(recorder.GetLines()[0].to, CVector3f(7, 0, 0));
}

TEST(PfxDebugger, VisibilityIsTheCamerasAndNothingWithoutARenderer)
{
    CPfxDebugLineRecorder recorder;
    // The camera looks along negative z with a far distance of 100, so the boxes around z = -10,
    // 10 and -210 are in view, behind and too far.
    recorder.SetCamera({0, 0, 0}, {0, 0, -1}, 100.0f);
    CPfxDebugger debugger(&recorder);
    EXPECT_TRUE(debugger.IsVisible(CAABB({-1, -1, -11}, {1, 1, -9})));
    EXPECT_FALSE(debugger.IsVisible(CAABB({-1, -1, 9}, {1, 1, 11}))) << "behind the camera";
    EXPECT_FALSE(debugger.IsVisible(CAABB({-1, -1, -211}, {1, 1, -209}))) << "beyond the far distance";

    CPfxDebugger blind(nullptr);
    // Drawing without a renderer has to be harmless, and the box that was visible above now counts
    // as hidden.
    blind.DrawLine({0, 0, 0}, {1, 1, 1}, 0, 0);
    EXPECT_FALSE(blind.IsVisible(CAABB({-1, -1, -11}, {1, 1, -9})));
}

TEST(GameMaterialKeys, KeysAreTheHashesOfTheirNames)
{
    EXPECT_EQ(NGameMaterialKeys::kUid, MakeKeyFromString("uid"));
    EXPECT_EQ(NGameMaterialKeys::kConductivityElectricity, MakeKeyFromString("conductivity_electricity"));
    EXPECT_EQ(NGameMaterialKeys::kRicochetAngle, MakeKeyFromString("ricochet_angle"));
}
