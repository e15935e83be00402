/*
 * Drives CModelInstanceManager through whole frames and checks what becomes of the instances it is
 * given: fading, release, visibility, dynamic list membership, shadow casting and the passes it
 * publishes. A test places a box model, gets back a record, changes it through the manager and
 * then calls Update, which applies fades, list removals and deletes. A fixed-step clock makes the
 * alpha values exact, and the camera set up by the fixture decides what is in view. Clock and
 * manager are shared by the fixture, and the manager must be shut down before the engine
 * underneath it.
 */
#include "Graphics/ModelInstanceManager.h"
#include "Base/Clock.h"
#include "Graphics/LodModel.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShadowManager.h"
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using NModelSystem::CModelInstance;

namespace ModelInstanceManagerTests
{
// A model with bounds only (no blocks): enough for culling and fades.
std::shared_ptr<NModelSystem::CModel> BoxModel(float halfSize)
{
    auto model = std::make_shared<NModelSystem::CMeshModel>();
    for (int axis = 0; axis < 3; ++axis)
    {
        model->boundsMin[axis] = -halfSize;
        model->boundsMax[axis] = halfSize;
    }
    return model;
}

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation(CVector3f(x, y, z));
    return matrix;
}

class ModelInstanceManagerTest : public GraphicsEngineFixture
{
protected:
    // The clock is installed as the global instance before the manager exists, so fades already
    // run on fixed steps. At 4 frames a second a full fade of 255 moves by 255 * 0.25 = 63.75 per
    // update.
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        clock.SetFixedStep(true);
        clock.SetFixedStepRate(4.0f); // 0.25 s per frame
        clock.Update();
        Base::CClock::SetInstance(&clock);
        manager = std::make_unique<CModelInstanceManager>();
        ASSERT_TRUE(manager->InitializeSystem(nullptr));
        // The default camera at the origin looking along -z.
        cameras->GetActiveCamera().Update();
    }

    // Runs in reverse of SetUp: the manager goes first, while clock and engine still exist. An
    // instance in the delete queue outlives one round of process and flip, so the rounds here
    // empty the queue before the engine is torn down.
    void TearDown() override
    {
        manager->ShutdownSystem();
        manager.reset();
        Base::CClock::SetInstance(nullptr);
        for (int i = 0; i < 3; ++i)
        {
            CModelInstance::ProcessDeleteQueue();
            CModelInstance::FlipFrame();
        }
        GraphicsEngineFixture::TearDown();
    }

    // Ownership of the instance moves into the manager. The returned record is a plain pointer
    // that must not be read after the update that frees it.
    SGameModelInstance* Place(float halfSize, const CMatrix4f& at)
    {
        return manager->GetInstance(std::make_unique<CModelInstance>(BoxModel(halfSize)), &at);
    }

    Base::CClock clock;
    std::unique_ptr<CModelInstanceManager> manager;
};

TEST_F(ModelInstanceManagerTest, FadeInStepsByFrameTimeThenLeavesTheList)
{
    SGameModelInstance* record = Place(1.0f, At(0, 0, -10));
    record->instance->SetAlpha(0.0f);
    manager->AddFadeIn(record);
    // Adding 63.75 and dropping the fraction gives 63, then 126.75 becomes 126, 189.75 becomes 189
    // and 252.75 becomes 252. The fifth step would pass 255 and is clamped there, which ends the
    // fade.
    for (int expected : {63, 126, 189, 252, 255})
    {
        manager->Update();
        EXPECT_EQ(record->instance->GetAlpha(), expected);
    }
    EXPECT_FALSE(manager->IsFadingIn(record));
}

TEST_F(ModelInstanceManagerTest, FadeOutQueuesOnceThenReleasesAndFrees)
{
    SGameModelInstance* record = Place(1.0f, At(0, 0, -10));
    const size_t live = manager->GetLiveCount();
    EXPECT_TRUE(manager->QueueInstance(record));
    EXPECT_FALSE(manager->QueueInstance(record));
    // Going down, the fraction is dropped from the result and not from the step: 255 - 63.75 =
    // 191.25 gives 191, where a whole step of 63 would give 192.
    for (int expected : {191, 127, 63})
    {
        manager->Update();
        EXPECT_EQ(record->instance->GetAlpha(), expected);
    }
    EXPECT_TRUE(manager->IsFadingOut(record));
    // The fourth step reaches 0: released, and freed within the same update.
    manager->Update();
    // From here the pointer serves to ask about the lists; the test no longer reads the record
    // through it.
    EXPECT_FALSE(manager->IsFadingOut(record));
    EXPECT_EQ(manager->GetLiveCount(), live - 1);
}

TEST_F(ModelInstanceManagerTest, ReleaseTwiceIsListedOnceAndFreedOnce)
{
    SGameModelInstance* kept = Place(1.0f, At(0, 0, -10));
    SGameModelInstance* record = Place(1.0f, At(0, 0, -10));
    manager->ReleaseInstance(record);
    manager->ReleaseInstance(record);
    EXPECT_TRUE(manager->IsReleased(record));
    // Release only marks the record, so both instances still count until Update frees one. The
    // peak keeps the 2 afterwards.
    EXPECT_EQ(manager->GetLiveCount(), 2u);
    manager->Update();
    EXPECT_EQ(manager->GetLiveCount(), 1u);
    EXPECT_EQ(manager->GetPeakLiveCount(), 2u);
    EXPECT_EQ(manager->GetDynamicRecords().size(), 1u);
    EXPECT_EQ(manager->GetDynamicRecords()[0], kept);
}

TEST_F(ModelInstanceManagerTest, DynamicDrawFollowsVisibilityAndTheFirstPersonBit)
{
    SGameModelInstance* inView = Place(1.0f, At(0, 0, -10));
    SGameModelInstance* behind = Place(1.0f, At(0, 0, 50));
    // Same place as the instance behind the camera, so the first-person bit alone explains why
    // this one is drawn.
    SGameModelInstance* firstPerson = Place(1.0f, At(0, 0, 50));
    firstPerson->flags |= SGameModelInstance::kFirstPerson;
    manager->RaiseVisitStamp();
    manager->Update();
    // Records hold the stamp in 16 bits, so the manager's wider counter is cut down before
    // comparing.
    const uint16_t stamp = static_cast<uint16_t>(manager->GetVisitStamp());
    EXPECT_EQ(inView->stamp, stamp);
    EXPECT_NE(behind->stamp, stamp);
    EXPECT_EQ(behind->instance->flags & CModelInstance::kVisible, 0);
    EXPECT_EQ(firstPerson->stamp, stamp);
    EXPECT_NE(firstPerson->instance->flags & CModelInstance::kVisible, 0);
    // The world box follows the placement.
    EXPECT_FLOAT_EQ(inView->worldMin[2], -11.0f);
    EXPECT_FLOAT_EQ(inView->worldMax[2], -9.0f);
}

TEST_F(ModelInstanceManagerTest, RemoveDynamicHidesAtOnceAndLeavesTheListAtTheNextUpdate)
{
    SGameModelInstance* record = Place(1.0f, At(0, 0, -10));
    manager->RemoveDynamic(record);
    ASSERT_EQ(manager->GetDynamicRecords().size(), 1u);
    manager->RaiseVisitStamp();
    // UpdateDynamic alone skips the removed record but leaves it listed; the full Update below
    // drops it.
    manager->UpdateDynamic();
    EXPECT_EQ(record->stamp, 0xFFFF); // not drawn
    EXPECT_EQ(record->instance->flags & CModelInstance::kVisible, 0);
    manager->Update();
    EXPECT_TRUE(manager->GetDynamicRecords().empty());
    manager->AddDynamic(record);
    manager->AddDynamic(record);
    EXPECT_EQ(manager->GetDynamicRecords().size(), 1u);
    // Unlike RemoveDynamic, this takes the record off the list at once, without waiting for an
    // update.
    manager->MakeStatic(record);
    EXPECT_TRUE(manager->GetDynamicRecords().empty());
    EXPECT_EQ(record->flags & SGameModelInstance::kMoving, 0);
}

TEST_F(ModelInstanceManagerTest, ShadowBuffersTakeCastersByBoxAndSize)
{
    // The engine's shadow manager, both buffers around the origin.
    NGraphicsEngine::CShadowManager& shadows = *engine->GetShadowManager();
    ASSERT_TRUE(shadows.IsEnabled());
    for (int buffer = 0; buffer < 2; ++buffer)
        shadows.SetPlacement(buffer, CVector3f(0, 0, 0), 100.0f, 1650.0f, 0.0f);
    shadows.Update();
    // A cube of side 5 / sqrt(3) has a diagonal of exactly 5.
    const float half = 2.5f / std::sqrt(3.0f);
    SGameModelInstance* small = Place(half, At(0, 0, 0));
    SGameModelInstance* large = Place(3.0f, At(0, 0, 0));
    shadows.SetEnabled(false);
    EXPECT_FALSE(manager->CastsIntoShadowBuffer(large, 0));
    shadows.SetEnabled(true);
    EXPECT_NEAR(small->Diagonal(), 5.0f, 1e-5f);
    // A diagonal of 5 is too small for buffer 1 but enough for buffer 0. The large box, 6 *
    // sqrt(3) or about 10.4 across, passes for both.
    EXPECT_FALSE(manager->CastsIntoShadowBuffer(small, 1));
    EXPECT_TRUE(manager->CastsIntoShadowBuffer(small, 0));
    EXPECT_TRUE(manager->CastsIntoShadowBuffer(large, 1));
    large->flags &= static_cast<uint8_t>(~SGameModelInstance::kCastsShadow);
    EXPECT_FALSE(manager->CastsIntoShadowBuffer(large, 0));
    // Far outside both buffers' squares nothing casts.
    SGameModelInstance* far = Place(3.0f, At(5000, 0, 0));
    EXPECT_FALSE(manager->CastsIntoShadowBuffer(far, 0));
    EXPECT_FALSE(manager->CastsIntoShadowBuffer(far, 1));
}

TEST_F(ModelInstanceManagerTest, PassesArePublishedAndTakenBack)
{
    EXPECT_EQ(GetModelReceivers().opaque,
              static_cast<NGraphicsEngine::IRenderPass*>(manager->GetPass(CModelInstanceManager::E_STATIC)));
    EXPECT_EQ(GetModelReceivers().shadow[1], static_cast<NGraphicsEngine::IRenderPass*>(
                                                 manager->GetPass(CModelInstanceManager::E_SHADOW_1)));
    EXPECT_EQ(manager->GetPass(CModelInstanceManager::E_FP)->GetCamera(), manager->GetFirstPersonCamera());
    EXPECT_FLOAT_EQ(manager->GetFirstPersonCamera()->farPlane, 5.0f);
    // TearDown shuts the manager down again after this, so a second shutdown has to be harmless.
    manager->ShutdownSystem();
    EXPECT_EQ(GetModelReceivers().opaque, nullptr);
    EXPECT_EQ(manager->GetPass(CModelInstanceManager::E_STATIC), nullptr);
}
} // namespace ModelInstanceManagerTests
