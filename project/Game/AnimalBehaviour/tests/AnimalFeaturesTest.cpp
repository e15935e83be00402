// Feature models, bone offsets and fades on the sample deer's skeleton.
#include "AnimalBodyTestSupport.h"

#include "Base/PathManager.h"
#include "Game/AnimalBehaviour/AnimalComponent.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "platform/Animation/Pose.h"

#include <gtest/gtest.h>

namespace NAnimalFeaturesTest
{
// The folder is fixed when the build defines the macro; otherwise the string is empty and the
// master root is just "/".
std::string FeatureSampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// Compares all sixteen elements with a tolerance of 1e-4, since the two sides multiply the same
// matrices by different routes and may round differently. A failure names its row and column.
void ExpectMatrixNear(const CMatrix4f& actual, const CMatrix4f& expected)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], 1e-4f) << row << ", " << column;
}

// The sample deer's skeleton without machines or clips, a 120 % entry and
// the model-instance manager.
class AnimalFeaturesTest : public testing::Test
{
protected:
    // Every manager instance is set before the body is made, and the population entry is given
    // before the world transform. The description and the entry both carry 120 %, so the factor of
    // 1.2 expected below holds whichever of the two is read.
    AnimalFeaturesTest()
    {
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(FeatureSampleDataFolder() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NAnimationSystem::CAnimationSetManager::SetInstance(&m_sets);
        CModelInstanceManager::SetInstance(&m_instances);
        SAnimalDescription description = NAnimalBodyTest::DeerDescription();
        description.info.skeleton = "Characters\\Deer\\deer.skel";
        description.sizePercent = 120;
        m_body = std::make_shared<CAnimalCharacter>(description, m_world);
        CreateAnimalComponents(description, *m_body);
        m_body->SetSoundHost(nullptr);
        m_entry.sizePercent = 120;
        m_body->SetPopulationEntry(&m_entry);
        // A turned and shifted placement, so that a product taken in the wrong order, or without
        // the world matrix, gives a different result.
        CMatrix4f world;
        world.SetRotationY(0.5f);
        world.SetTranslation(CVector3f(3.0f, 210.0f, -4.0f));
        m_body->GetBase().SetWorldTransform(world);
    }
    // The body goes first, while the managers it was built with are still set. The instance
    // pointers are then cleared, because the members they point to are destroyed right after this
    // destructor. The pending animation controls are deleted once the body is gone.
    ~AnimalFeaturesTest() override
    {
        m_body.reset();
        CModelInstanceManager::SetInstance(nullptr);
        NAnimationSystem::CAnimationSetManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        NCharacterSystem::DeletePendingAnimationControls();
    }
    int Bone(const char* name) const { return m_body->GetBase().GetSkeleton()->FindBoneIndex(name); }
    const NCharacterSystem::CAnimationControl& Control() const
    {
        return *m_body->GetBase().GetAnimationControl();
    }

    NTest::CDiagnostics m_diagnostics;
    CEventSystem m_events;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
    NAnimationSystem::CAnimationSetManager m_sets;
    CModelInstanceManager m_instances;
    NAnimalBodyTest::CTestAnimalWorld m_world;
    CAnimalPopulationManager m_manager;
    CAnimalType m_type;
    // Holds references to the manager and the type, so both are declared before it. It has a
    // single animal, which the entry below refers to.
    CAnimalPopulation m_population{m_manager, 1, m_type, 1, 0, "", {}, {}};
    CPopulationAnimal& m_entry = *m_population.GetAnimals()[0];
    std::shared_ptr<CAnimalCharacter> m_body;
};
} // namespace NAnimalFeaturesTest
using namespace NAnimalFeaturesTest;

TEST_F(AnimalFeaturesTest, AModelFeatureFollowsItsBoneAtTheAnimalsSize)
{
    ASSERT_TRUE(m_body->GetBase().GetSkeleton());
    // Must be above 0, because bone 0 is also the answer for an unknown name and the two features
    // could not be told apart.
    const int head = Bone("Head");
    ASSERT_GT(head, 0);
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", false, false, 1.0f, 0.0f));
    ASSERT_TRUE(m_body->AttachFeatures(0, "NoSuchBone", "horn.lod", true, false, 1.0f, 0.0f));
    const std::vector<SAnimalFeature>& features = m_body->GetFeatures();
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].bone, head);
    EXPECT_EQ(features[1].bone, 0) << "an unknown bone name attaches at bone 0";
    ASSERT_NE(features[0].instance, nullptr);
    EXPECT_TRUE(features[0].owned);

    m_body->UpdatePostFrame();
    CMatrix4f scale;
    scale.SetScale(CVector3f(1.2f, 1.2f, 1.2f));
    // Read from left to right: the size is applied in the bone's own space, then the bone's place
    // in the body, then the body's place in the world. Scaling last would also stretch the bone's
    // distance from the origin.
    const CMatrix4f expected = scale * Control().GetBoneTransform(head) * m_body->GetWorldMatrix();
    ExpectMatrixNear(features[0].matrix, expected);
    const NModelSystem::CModelInstance& model = *features[0].instance->instance;
    // The instance keeps two world matrices and the lowest bit of the frame counter picks the one
    // for this frame, so frame 7 uses slot 1 and frame 8 slot 0.
    ExpectMatrixNear(model.world[NGraphicsEngine::GetGraphicsFrameCounter() & 1], expected);
    // The mirrored one is turned over on its local x axis.
    CMatrix4f mirror;
    mirror.SetScale(CVector3f(-1.2f, 1.2f, 1.2f));
    ExpectMatrixNear(features[1].matrix, mirror * Control().GetBoneTransform(0) * m_body->GetWorldMatrix());
}

TEST_F(AnimalFeaturesTest, APaperDollPartIsWidenedOnceAndABorrowedModelOnlyHiddenWhenTheBodyGoes)
{
    // Puts the part on the body first, since a feature of kind 1 is looked up among the attached
    // models and not loaded. The name and the bounds are set by hand, so the match and the
    // widening have known input.
    SGameModelInstance* part = m_body->GetBase().AddAttachmentModel("Models\\Deer\\Antler_L.rbm");
    ASSERT_TRUE(part && part->instance && part->instance->model);
    NModelSystem::CModel& model = *part->instance->model;
    model.name = "Models\\Deer\\Antler_L.rbm";
    const float low[3] = {0.0f, 0.0f, 0.0f};
    const float high[3] = {1.0f, 2.0f, 2.0f}; // diagonal 3
    std::copy(low, low + 3, model.boundsMin);
    std::copy(high, high + 3, model.boundsMax);
    EXPECT_FALSE(m_body->AttachFeatures(1, "", "antler_r.rbm", false, false, 1.0f, 0.0f)) << "no such part";
    ASSERT_TRUE(m_body->AttachFeatures(1, "", "antler_l.rbm", false, false, 1.0f, 0.0f));
    // The same part again, with other case, forward slashes and its folder. It must match as well,
    // yet must not widen the bounds a second time.
    ASSERT_TRUE(m_body->AttachFeatures(1, "", "MODELS/deer/antler_l.rbm", false, false, 1.0f, 0.0f));
    // This reference points into the feature vector, so it is used up before the next attachment,
    // which may move the elements.
    const SAnimalFeature& feature = m_body->GetFeatures()[0];
    EXPECT_EQ(feature.instance, part);
    EXPECT_EQ(feature.bone, -1);
    EXPECT_TRUE(feature.borrowed);
    EXPECT_FALSE(feature.owned);
    // The diagonal is sqrt(1 + 4 + 4) = 3. Each low side goes from 0 to -3 and the high sides from
    // 1, 2, 2 to 4, 5, 5; widening twice would give -6 on the low sides.
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_FLOAT_EQ(model.boundsMin[axis], low[axis] - 3.0f) << axis;
        EXPECT_FLOAT_EQ(model.boundsMax[axis], high[axis] + 3.0f) << axis;
    }

    // A loaded model goes with the body; the borrowed one is hidden only.
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", false, false, 1.0f, 0.0f));
    // The instance pointer is kept and not the feature, because the features go with the body
    // while the flags are read afterwards.
    SGameModelInstance* loaded = m_body->GetFeatures().back().instance;
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", false, true, 1.0f, 0.0f));
    SGameModelInstance* lent = m_body->GetFeatures().back().instance;
    m_body.reset();
    EXPECT_FALSE(lent->instance->flags & NModelSystem::CModelInstance::kReleased);
    EXPECT_FALSE(lent->instance->flags & NModelSystem::CModelInstance::kVisible);
    EXPECT_TRUE(loaded->instance->flags & NModelSystem::CModelInstance::kReleased);
}

TEST_F(AnimalFeaturesTest, BoneOffsetsMoveAndScaleTheirBonesInThePose)
{
    const int head = Bone("Head");
    const int neck = Bone("Neck");
    ASSERT_GT(head, 0);
    ASSERT_GT(neck, 0);
    CAnimalCharacter::SNamedBoneOffset offset;
    offset.scale = CVector3f(2.0f, 1.0f, 0.5f);
    offset.offset = CVector3f(0.0f, 0.1f, 0.0f);
    offset.bones = {"Head", "Neck", "NoSuchBone"};
    m_body->AttachBoneOffsets({offset});
    ASSERT_EQ(m_body->GetBoneOffsets().size(), 1u);
    // The unknown name is not dropped but becomes bone 0, so the list keeps its length and order.
    EXPECT_EQ(m_body->GetBoneOffsets()[0].bones, (std::vector<int32_t>{head, neck, 0}));

    NPlatform::CAnimPose& pose = Control().GetPose()->GetPose();
    // A copy, because the pose is a reference to the live one that the update changes in place.
    const NPlatform::SQsTransform before = pose.GetBoneLocal(size_t(head));
    m_body->UpdatePostFrame();
    const NPlatform::SQsTransform after = pose.GetBoneLocal(size_t(head));
    EXPECT_FLOAT_EQ(after.translation.x, before.translation.x);
    // The offset is added to the local translation while the scale is multiplied into the local
    // scale: y grows by 0.1, x doubles and z halves.
    EXPECT_FLOAT_EQ(after.translation.y, before.translation.y + 0.1f);
    EXPECT_FLOAT_EQ(after.scale.x, before.scale.x * 2.0f);
    EXPECT_FLOAT_EQ(after.scale.z, before.scale.z * 0.5f);
}

TEST_F(AnimalFeaturesTest, AlphaReachesEveryFeatureModel)
{
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", false, false, 1.0f, 0.0f));
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", true, false, 1.0f, 0.0f));
    // 0.5 of 255 is 127.5, cut down to 127. The plain and the mirrored model must both get it, and
    // the body's own fade must agree.
    m_body->SetAlpha(0.5f);
    for (const SAnimalFeature& feature : m_body->GetFeatures())
        EXPECT_EQ(feature.instance->instance->GetAlpha(), 127);
    EXPECT_EQ(m_body->GetFade(), 127);
}
