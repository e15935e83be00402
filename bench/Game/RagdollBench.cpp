// Twenty three-body ragdolls on a floor, stepped for a second of physics:
// driven towards their pose before every step, beside the same bodies and
// joints left undriven. The ratio is the cost of the driving. The same for
// twenty deer ragdolls (the sample deer's body, neck and head) whose joint
// motors hold the pose (the powered-constraint controller), beside them limp.
#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollInstance.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace NAnimationSystem;

namespace
{
// Compares simulation cost with and without pose control. Two builders write a three-bone skeleton
// and its matching ragdoll into animation-file bytes. StepRagdolls loads those bytes into one
// resource shared by all the instances, sets the scene up outside the timed loop, and times
// nothing but physics steps. Each benchmark pairs a builder with a controller type from
// Controlled, so the two halves of a ratio differ in the parameters alone. The physics system is
// published through a global pointer for the length of one run.
constexpr int kRagdolls = 20;
constexpr int kSteps = 60;

// Builds a vertical chain. Bone translations are relative to the parent, while joint pivots are
// given in the space of the whole skeleton, so the two must be kept in step by hand when either
// changes.
std::vector<uint8_t> BenchRagdollFile()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "chain";
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "chain";
    for (int16_t bone = 0; bone < 3; ++bone)
    {
        skeleton->boneNames.push_back("ragdoll_" + std::to_string(bone));
        // Bone 0 gets parent -1, which marks it as the root; bones 1 and 2 hang from the bone
        // before them.
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        // Adding up the local offsets puts the bones at heights 1.0, 1.35 and 1.7.
        local.translation = {0.0f, bone == 0 ? 1.0f : 0.35f, 0.0f};
        skeleton->referencePose.push_back(local);
        NPlatform::SRagdollBody body;
        body.bone = bone;
        body.mass = 10.0f;
        body.halfExtents = {0.15f, 0.12f, 0.1f};
        ragdoll->bodies.push_back(body);
        // The root has no body before it to be joined to, so three bodies give two joints.
        if (bone > 0)
        {
            NPlatform::SRagdollConstraint joint;
            joint.bodyA = int16_t(bone - 1);
            joint.bodyB = bone;
            // The pivot lies halfway between the two bones: bone 1 gives 0.825 + 0.35 = 1.175,
            // midway between 1.0 and 1.35, and bone 2 gives 1.525, midway between 1.35 and 1.7.
            joint.pivot = {0.0f, 0.825f + 0.35f * bone, 0.0f};
            ragdoll->constraints.push_back(joint);
        }
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    return NPlatform::WriteAnimContainer(container, error);
}

// As the sample deer's file has it: a ragdoll joint at the neck, a hinge
// with its motor force at the head.
std::vector<uint8_t> BenchDeerFile()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "deer_ragdoll";
    const char* names[] = {"ragdoll_Body", "ragdoll_Neck", "ragdoll_Head"};
    // Offsets from the parent bone. Summed, they put the neck at (0, 1.2, 0.4) and the head at (0,
    // 1.55, 0.55), the same points used as joint pivots below; move one and the other must follow.
    const NPlatform::SAnimVec3 places[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.2f, 0.4f}, {0.0f, 0.35f, 0.15f}};
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "deer";
    for (int16_t bone = 0; bone < 3; ++bone)
    {
        skeleton->boneNames.push_back(names[bone]);
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        local.translation = places[bone];
        skeleton->referencePose.push_back(local);
    }
    // One body object is filled in three times and copied into the list each time. A field that is
    // not set again keeps its value from the previous body, so a new field set for one body has to
    // be set for the later ones too.
    NPlatform::SRagdollBody body;
    body.bone = 0;
    body.mass = 60.0f;
    body.halfExtents = {0.2f, 0.25f, 0.6f};
    ragdoll->bodies.push_back(body);
    body.bone = 1;
    body.mass = 8.0f;
    body.shape = NPlatform::SRagdollBody::SHAPE_CAPSULE;
    body.halfExtents = {0.08f, 0.15f, 0.08f};
    body.localTranslation = {0.0f, 0.15f, 0.05f};
    ragdoll->bodies.push_back(body);
    body.bone = 2;
    body.mass = 5.0f;
    body.shape = NPlatform::SRagdollBody::SHAPE_SPHERE;
    body.halfExtents = {0.12f, 0.12f, 0.12f};
    body.localTranslation = {0.0f, 0.05f, 0.1f};
    ragdoll->bodies.push_back(body);
    // The neck leaves its type and motor force at the struct's defaults; the head below sets both.
    NPlatform::SRagdollConstraint neck;
    neck.bodyA = 0;
    neck.bodyB = 1;
    neck.pivot = {0.0f, 1.2f, 0.4f};
    neck.axis = {0.0f, 0.9f, 0.4f};
    neck.minAngle = -0.3f;
    neck.maxAngle = 0.3f;
    neck.coneAngle = 0.6f;
    ragdoll->constraints.push_back(neck);
    NPlatform::SRagdollConstraint head;
    head.type = NPlatform::SRagdollConstraint::kTypeLimitedHinge;
    head.bodyA = 1;
    head.bodyB = 2;
    head.pivot = {0.0f, 1.55f, 0.55f};
    head.minAngle = -0.7f;
    head.maxAngle = 0.5f;
    head.motorMaxForce = 40.0f;
    ragdoll->constraints.push_back(head);
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    return NPlatform::WriteAnimContainer(container, error);
}

// Runs one scene for the whole benchmark. The ragdolls are posed once and not put back between
// iterations, so each iteration carries on from where the last one left the bodies.
void StepRagdolls(benchmark::State& state, const std::vector<uint8_t>& bytes, const SRagdollParameters& parameters)
{
    CPhysicsSystem physics;
    // The global pointer refers to a local object, so it has to be cleared before this function
    // returns.
    CPhysicsSystem::SetInstance(&physics);
    int layer = 1;
    // Finds the first layer from 1 upwards that the group filter lets collide with ragdoll bodies.
    // On a layer whose pair is disabled the floor would not hold them up.
    while (layer < 32 && !physics.GetGroupFilter().IsLayerPairEnabled(CRagdollInstanceImpl::kBodyLayer, layer))
        ++layer;
    NPlatform::SPhysicsTransform placed;
    // The floor box is 0.5 in half height and centred at -0.5, so its top face lies at height 0.
    placed.SetPosition({0.0f, -0.5f, 0.0f});
    auto floor = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({100.0f, 0.5f, 100.0f}), 0.0f,
                                                 placed, NPlatform::EMotionType::Fixed);
    floor->SetFilterWord(uint32_t(layer));
    physics.GetWorld().Add(floor);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "bench.rag");
    auto resource = std::make_shared<IRagdoll>();
    resource->Load(stream);
    {
        // The inner block destroys the instances, which were built on this physics system, before
        // the floor is removed and the global pointer cleared.
        std::vector<std::unique_ptr<CRagdollInstanceImpl>> ragdolls;
        for (int i = 0; i < kRagdolls; ++i)
        {
            ragdolls.push_back(std::make_unique<CRagdollInstanceImpl>(resource, physics));
            // The second argument differs for each ragdoll, running from 1 to 20.
            ragdolls.back()->Init(nullptr, i + 1, 1u);
            ragdolls.back()->ApplyParameters(parameters);
            CMatrix4f at;
            // Lays the ragdolls out in rows of five, 2 units apart: number 7 goes to x = 4, z = 2,
            // and the last, number 19, to x = 8, z = 6.
            at.SetTranslation(CVector3f(float(i % 5) * 2.0f, 0.0f, float(i / 5) * 2.0f));
            ragdolls.back()->AddToWorld();
            ragdolls.back()->SetPose(at, nullptr);
        }
        for (auto _ : state)
            for (int step = 0; step < kSteps; ++step)
            {
                // Each step is waited for before the next is kicked, so the time covers finished
                // steps. Sixty steps of 1/60 make one simulated second per iteration.
                physics.KickStep(1.0f / 60.0f);
                physics.WaitForStep();
            }
    }
    physics.GetWorld().Remove(*floor);
    CPhysicsSystem::SetInstance(nullptr);
}

SRagdollParameters Controlled(int32_t controllerType)
{
    SRagdollParameters parameters;
    parameters.controllerType = controllerType;
    // Type 0 turns the pose mapping off along with the controller; the other types used here, 1
    // and 3, need it on.
    parameters.mapAnimationToPhysics = controllerType != 0;
    return parameters;
}

// The file bytes are built as an argument, before the timed loop starts, so writing them is not
// measured.
void BM_RagdollsDriven(benchmark::State& state) { StepRagdolls(state, BenchRagdollFile(), Controlled(1)); }
void BM_RagdollsUndriven(benchmark::State& state) { StepRagdolls(state, BenchRagdollFile(), Controlled(0)); }
void BM_DeerPoweredConstraint(benchmark::State& state) { StepRagdolls(state, BenchDeerFile(), Controlled(3)); }
void BM_DeerLimp(benchmark::State& state) { StepRagdolls(state, BenchDeerFile(), Controlled(0)); }
BENCHMARK(BM_RagdollsDriven)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RagdollsUndriven)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeerPoweredConstraint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeerLimp)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Each pair names the measured benchmark first and its reference second. The names are plain
    // strings, so renaming a benchmark function means changing them here too.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_RagdollsDriven", "BM_RagdollsUndriven"},
                                  {"BM_DeerPoweredConstraint", "BM_DeerLimp"}});
}
