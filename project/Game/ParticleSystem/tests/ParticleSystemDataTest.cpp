/*
 * Checks how a property container becomes particle system data: effect records, scalars, flags,
 * emitter settings, linked systems and mesh models. Most tests fill a container by key, read it
 * through ReadData into a fresh object and compare the fields, so defaults show wherever a key was
 * left out. The last test goes through the particle manager instead, loading whole files from
 * memory streams.
 */
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleModel.h"
#include "SampleParticles.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace NParticleDataTest
{
using NParticleSystem::CParticleSystemData;

uint32_t K(const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); }

// Adds one child for each number, named by printing the number into the pattern. Gaps in the list
// become gaps in the children, which the run tests rely on.
void AddEffects(CPropertyContainer& root, const char* pattern, std::initializer_list<int> numbers,
                const char* className = "CParticleVisualSize")
{
    for (const int n : numbers)
    {
        char name[40];
        std::snprintf(name, sizeof name, pattern, n);
        root.CreateChild(K(name)).SetString(K("_class"), className);
    }
}

// Each call reads into a new object, so no value survives from an earlier read of the same
// container.
std::unique_ptr<CParticleSystemData> ReadData(const CPropertyContainer& root,
                                              const std::string& name = "sample")
{
    auto data = std::make_unique<CParticleSystemData>();
    data->Read(root, name);
    return data;
}

TEST(ParticleSystemDataTest, EffectRecordRunsStopAtGapsAndCaps)
{
    struct SCase
    {
        const char* what;
        void (*fill)(CPropertyContainer&);
        size_t records;
    };
    const SCase cases[] = {
        {"0, 1 and 3",
         [](CPropertyContainer& r) {
             // Number 2 is missing, so the run ends there and child 3 is not read: two records.
             AddEffects(r, "effect_%d", {0, 1, 3});
         },
         2},
        {"40 children",
         [](CPropertyContainer& r) {
             // Forty children run without a gap, but reading stops at the cap of 32 records.
             for (int n = 0; n < 40; ++n)
                 AddEffects(r, "effect_%d", {n});
         },
         32},
        {"effect_ beats visual_",
         [](CPropertyContainer& r) {
             // A single effect_ child is enough to have the visual_effect_ children ignored, so
             // the result is 1 and not 3.
             AddEffects(r, "effect_%d", {0});
             AddEffects(r, "visual_effect_%d", {0, 1});
         },
         1},
        {"visual then physical",
         [](CPropertyContainer& r) {
             // Without effect_ children the two other runs are joined: 2 visual + 1 physical = 3.
             AddEffects(r, "visual_effect_%d", {0, 1});
             AddEffects(r, "physical_effect_%d", {0}, "CParticlePhysicalForce");
         },
         3},
        {"none", [](CPropertyContainer&) {}, 0},
    };
    for (const SCase& c : cases)
    {
        // A new container for each case keeps the children of one case out of the next.
        CPropertyContainer root;
        c.fill(root);
        const auto data = ReadData(root);
        EXPECT_EQ(data->effects.size(), c.records) << c.what;
        // The count in the parameters has to match the length of the record list.
        EXPECT_EQ(size_t(data->params.effectCount), c.records) << c.what;
    }
    CPropertyContainer mixed;
    AddEffects(mixed, "visual_effect_%d", {0, 1});
    AddEffects(mixed, "physical_effect_%d", {0}, "CParticlePhysicalForce");
    const auto data = ReadData(mixed);
    EXPECT_EQ(data->effects[0].kind, NParticleSystem::PARTICLE_EFFECT_SIZE);
    EXPECT_EQ(data->effects[2].kind, NParticleSystem::PARTICLE_EFFECT_FORCE) << "visual records come first";
    // Slots are numbered across both runs: the visual records take 0 and 1, so the first physical
    // one gets 2.
    EXPECT_EQ(data->effects[2].slot, 2);
}

TEST(ParticleSystemDataTest, EffectRecordsReadTheirKindsKeysAndUnknownClassesStayInert)
{
    CPropertyContainer root;
    CPropertyContainer& anim = root.CreateChild(K("effect_0"));
    anim.SetString(K("_class"), "CParticleVisualAnimation");
    // The parameter words hold integers or floats depending on their place: the end frame is read
    // back as an integer from word 1, the rate as a float from word 3.
    anim.SetInt(K("anim_end_frame"), 7);
    anim.SetFloat(K("fps"), 12.0f);
    anim.SetFloat(K("end_time"), 0.5f);
    CPropertyContainer& odd = root.CreateChild(K("effect_1"));
    odd.SetString(K("_class"), "CParticleSomethingElse");
    // An unknown class still takes up a record. Its "size" is not read, since that key belongs to
    // a particular kind, but the start time is read for a record of no kind too.
    odd.SetFloat(K("size"), 3.0f);
    odd.SetFloat(K("start_time"), 0.25f);
    const auto data = ReadData(root);
    ASSERT_EQ(data->effects.size(), 2u);
    EXPECT_EQ(data->effects[0].parameters[1].u, 7u);
    EXPECT_EQ(data->effects[0].parameters[2].u, 1u) << "loop defaults on";
    EXPECT_FLOAT_EQ(data->effects[0].parameters[3].f, 12.0f);
    EXPECT_FLOAT_EQ(data->effects[0].endTime, 0.5f);
    EXPECT_EQ(data->effects[1].kind, NParticleSystem::PARTICLE_EFFECT_NONE);
    EXPECT_EQ(data->effects[1].parameters[0].u, 0u);
    EXPECT_FLOAT_EQ(data->effects[1].startTime, 0.25f);
}

// Each class name sets its kind and slot and then the kind's defaults; only
// the animation's loop word starts at 1, and every effect runs over the whole life.
TEST(ParticleSystemDataTest, EveryEffectKindStartsFromItsDefaults)
{
    // The order matters: a name's index here is the kind value expected for it below.
    const char* const classes[] = {"CParticlePhysicalForce",   "CParticlePhysicalDamping",
                                   "CParticleVisualAnimation", "CParticleVisualRotate",
                                   "CParticleVisualSize",      "CParticleVisualColor",
                                   "CParticleVisualOpacity",   "CParticleVisualEmissive"};
    CPropertyContainer root;
    for (int kind = 0; kind < 8; ++kind)
    {
        char name[24];
        std::snprintf(name, sizeof name, "effect_%d", kind);
        root.CreateChild(K(name)).SetString(K("_class"), classes[kind]);
    }
    const auto data = ReadData(root);
    ASSERT_EQ(data->effects.size(), 8u);
    for (int kind = 0; kind < 8; ++kind)
    {
        const SParticleEffect& effect = data->effects[size_t(kind)];
        EXPECT_EQ(effect.kind, kind);
        EXPECT_EQ(effect.slot, kind);
        // Kind 2 is the animation and word 2 its loop switch, the one word expected to be 1.
        for (int word = 0; word < 6; ++word)
            EXPECT_EQ(effect.parameters[word].u, kind == 2 && word == 2 ? 1u : 0u) << kind << " " << word;
        EXPECT_EQ(effect.startTime, 0.0f) << kind;
        EXPECT_EQ(effect.endTime, 1.0f) << kind;
    }
}

TEST(ParticleSystemDataTest, ScalarsAreClampedTruncatedAndDefaulted)
{
    CPropertyContainer root;
    // Colours are clamped to 0..1, so 1.7 becomes 1 and -0.2 becomes 0, while the start frame
    // below is cut to a whole number, 3.9 to 3.
    root.SetFloat(K("initial_particle_red"), 1.7f);
    root.SetFloat(K("initial_particle_green"), -0.2f);
    root.SetFloat(K("initial_particle_animation"), 3.9f);
    root.SetInt(K("emitter_type"), 4);
    // The rate is stored as its reciprocal: 60 particles a second give an interval of 1/60.
    root.CreateChild(K("emitter")).SetFloat(K("particle_rate"), 60.0f);
    root.SetFloat(K("initial_particle_rotation"), 0.5f);
    // The same value 2 is used for two switches: here any nonzero value sets the flag, while
    // additive_blend looks at bit 0 alone and stays off.
    root.SetInt(K("lock_xy"), 2);
    root.SetInt(K("additive_blend"), 2); // bit 0 clear
    root.SetInt(K("play_above_water"), 0);
    const auto data = ReadData(root);
    EXPECT_FLOAT_EQ(data->params.initialRed, 1.0f);
    EXPECT_FLOAT_EQ(data->params.initialGreen, 0.0f);
    EXPECT_FLOAT_EQ(data->params.initialFrame, 3.0f);
    EXPECT_FLOAT_EQ(data->params.emitter.interval, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(data->params.emitter.shapeSize[1], 10.0f) << "cylinder defaults";
    EXPECT_EQ(data->params.emitter.rotation, CVector3f(0.0f, 0.0f, 0.5f));
    // From here on some checks are on values the container never set, so they pin down defaults:
    // priority 128, type 0 and the finite flag.
    EXPECT_EQ(data->renderingPriority, 128);
    EXPECT_EQ(data->particleType, 0);
    EXPECT_TRUE(data->flagsB & NParticleSystem::PARTICLE_B_LOCK_XY);
    EXPECT_FALSE(data->flagsB & NParticleSystem::PARTICLE_B_ADDITIVE);
    EXPECT_FALSE(data->params.flagsA & NParticleSystem::PARTICLE_A_ABOVE_WATER);
    EXPECT_TRUE(data->params.flagsA & NParticleSystem::PARTICLE_A_FINITE);
    EXPECT_EQ(data->key, HashLittle("sample", 6, 0));

    CPropertyContainer plain;
    plain.SetInt(K("emitter_type"), 3);
    // An empty emitter child is enough to make the system emit; with no rate given the interval is
    // 1/30.
    plain.CreateChild(K("emitter"));
    EXPECT_FLOAT_EQ(ReadData(plain)->params.emitter.interval, 1.0f / 30.0f);
    EXPECT_EQ(ReadData(plain)->params.emitter.emitting, 1);
}

TEST(ParticleSystemDataTest, ParticleCountsOutsideSixteenBitsKeepTheCurrentValue)
{
    // 40000 is above the signed 16-bit maximum of 32767. -5 would fit but is refused as well, and
    // both leave the default of 100.
    for (const int32_t count : {40000, -5})
    {
        // Created inside the loop so that the expected single message is counted for each value
        // separately.
        NTest::CDiagnostics diagnostics;
        CPropertyContainer root;
        root.SetInt(K("particles"), count);
        EXPECT_EQ(ReadData(root)->params.maxParticles, 100) << count;
        EXPECT_EQ(diagnostics.CountContaining("particles out of range"), 1u) << count;
    }
    // Zero is a valid count and is kept; it does not fall back to 100.
    CPropertyContainer zero;
    zero.SetInt(K("particles"), 0);
    EXPECT_EQ(ReadData(zero)->params.maxParticles, 0);
}

TEST(ParticleSystemDataTest, WithoutAnEmitterTheSystemNeverEmits)
{
    CPropertyContainer onlyType;
    onlyType.SetInt(K("emitter_type"), 3);
    CPropertyContainer notAContainer;
    notAContainer.SetInt(K("emitter_type"), 3);
    // The key exists but holds a float and no child container, which has to count as having no
    // emitter.
    notAContainer.SetFloat(K("emitter"), 1.0f);
    for (const CPropertyContainer* root : {&onlyType, &notAContainer})
    {
        const auto data = ReadData(*root);
        EXPECT_EQ(data->params.emitter.emitting, 0);
        // The emitter type is not taken over either: type 3 was given, yet the point type remains.
        EXPECT_EQ(data->params.emitter.type, NParticleSystem::PARTICLE_EMITTER_POINT);
    }
}

TEST(ParticleSystemDataTest, LinkedSystemsSpawnSystemAndMeshSlots)
{
    CPropertyContainer root;
    // Number 1 is set without number 0, so the list stays empty until linked_system_0 is added
    // further down.
    root.SetString(K("linked_system_1"), "late.psmb");
    // Only the last extension is cut and the rest is lower-cased, so the hashed name is the 11
    // characters of "spark.trail".
    root.SetString(K("particle_spawn_system"), "Spark.Trail.psmb");
    root.SetString(K("mesh"), "Models/a.mdl");
    // With "mesh" present, "mesh_1" is passed over: "mesh" fills slot 0 and "mesh_2" slot 1.
    root.SetString(K("mesh_1"), "Models/ignored.mdl");
    root.SetString(K("mesh_2"), "Models/b.mdl");
    root.SetString(K("physics_2"), "Physics/B.pfx");
    EXPECT_TRUE(ReadData(root)->linkedKeys.empty()) << "a missing number 0 ends the list";
    EXPECT_EQ(ReadData(root)->meshCount, 0) << "sprites make no models";
    const auto spawned = ReadData(root);
    EXPECT_EQ(spawned->spawnKey, HashLittle("spark.trail", 11, 0));
    EXPECT_TRUE(spawned->params.flagsA & NParticleSystem::PARTICLE_A_SPAWN_SYSTEM);

    root.SetString(K("linked_system_0"), "first.psmb");
    // Type 1 makes the reader build mesh models; under the default type the same mesh keys gave
    // none.
    root.SetInt(K("particle_type"), 1);
    const auto data = ReadData(root);
    ASSERT_EQ(data->linkedKeys.size(), 2u);
    EXPECT_EQ(data->linkedKeys[0], HashLittle("first", 5, 0));
    ASSERT_EQ(data->meshCount, 2);
    // Forward slashes become backslashes in the mesh name, and the folder is kept.
    EXPECT_EQ(data->meshModels[0]->GetMeshName(), "Models\\a.mdl");
    EXPECT_EQ(data->meshModels[1]->GetMeshName(), "Models\\b.mdl");
    // The physics key is different: it is made from the lower-cased file name without its folder,
    // here the 5 characters of "b.pfx".
    EXPECT_EQ(data->meshModels[1]->GetPhysicsKey(), HashLittle("b.pfx", 5, 0));
    EXPECT_FALSE(data->meshModels[0]->IsActive());
    // Slots past meshCount hold no model.
    EXPECT_EQ(data->meshModels[2], nullptr);
}

TEST(ParticleSystemDataTest, TheManagerKeysLoadedFilesByBaseNameAndRefusesDamagedOnes)
{
    NParticleSystem::CParticleManager manager;
    CPropertyContainer root;
    NSampleData::SampleBoxEmitterParticles(root);
    const std::string bytes = NSampleData::SampleParticleFileBytes(root);
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    const CParticleSystemData* data = manager.LoadSystemData(stream, "Effects\\Box_Emitter.PSMB");
    ASSERT_NE(data, nullptr);
    // Folder, extension and capitals do not take part in the key.
    EXPECT_EQ(data->key, HashLittle("box_emitter", 11, 0));
    EXPECT_EQ(data->effects.size(), 3u);
    EXPECT_EQ(manager.GetSystemData(data->key), data);

    NTest::CDiagnostics diagnostics;
    // Half of the file's bytes make a stream that ends too early.
    const std::string cut = bytes.substr(0, bytes.size() / 2);
    NLibrary::CRamStream damaged(cut.data(), cut.size());
    EXPECT_EQ(manager.LoadSystemData(damaged, "cut.psmb"), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("cut.psmb is no particle effect file"), 1u);
    // The refused file adds no entry; only the first load is counted.
    EXPECT_EQ(manager.GetDataCount(), 1u);
}
} // namespace NParticleDataTest
