#include "Game/Character/AnimatedModel.h"

#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/TrackEvents.h"
#include "GameSystem/World/GameMaterial.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"
#include "SampleEffects.h"

#include <gtest/gtest.h>

namespace NAnimatedModelTest
{
uint32_t ModelKey(const char* name) { return MakeKeyFromString(name); }

// Still water, its surface at height 2.
class CShallowSea final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return 2.0f; }
    float GetWaterHeight(float, float) const override { return 2.0f; }
};

// One effect entry as a test describes it. A null start or stop leaves that key out of the
// container, which differs from writing an empty one.
struct SEffectEntry
{
    const char* name;
    int32_t uid; // 0: none written
    const char* start;
    const char* stop;
    bool atSurface;
};

CPropertyContainer EffectsFile(std::initializer_list<SEffectEntry> entries, int32_t count)
{
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(ModelKey("effect_settings"));
    // The count is written as given and not taken from the entries, so a test can declare 0
    // effects while an entry is present.
    settings.SetInt(ModelKey("number_of_effects"), count);
    for (const SEffectEntry& e : entries)
    {
        CPropertyContainer& entry = settings.CreateChild(ModelKey(e.name));
        if (e.uid != 0)
            entry.SetInt(ModelKey("uid"), e.uid);
        if (e.start)
            entry.SetString(ModelKey("start_event"), e.start);
        if (e.stop)
            entry.SetString(ModelKey("stop_event"), e.stop);
        // No skeleton in these tests has this bone, so reading an entry also goes through the
        // fallback for unknown bones.
        entry.SetString(ModelKey("attached_to_bone"), "NoSuchBone");
        entry.SetInt(ModelKey("play_at_water_surface"), e.atSurface ? 1 : 0);
    }
    return root;
}

// Sends a named event the way an animation track does. The label has to be the one the effects
// listen under, and the owner in the record decides whose effects react. The owner is const here
// while the record wants a plain void pointer, hence the cast.
void SendTrackEvent(const char* name, const void* owner)
{
    CSendEvent handle;
    handle.Parse(name, NAnimationSystem::kTrackEventLabel);
    NAnimationSystem::STrackEventRecord record{0.0f, const_cast<void*>(owner), nullptr};
    handle.Send(&record);
}

// The uid of the first entry with one, in the container's own order.
int32_t FirstUid(const CPropertyContainer& root)
{
    const CPropertyContainer& settings = root.GetChild(ModelKey("effect_settings"));
    // The container may keep its children in another order than they were created in, so the tests
    // look the order up instead of assuming it.
    for (auto at = settings.FirstChild(); at != settings.End(); at = settings.NextChild(at))
    {
        int32_t uid = 0;
        if (settings.ChildAt(at).GetInt(ModelKey("uid"), uid))
            return uid;
    }
    return -1;
}

TEST(AnimatedModelEffects, EventsOfTheOwnerActAsTheirFirstBinding)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    CMatrix4f world;
    world.SetTranslation(CVector3f(0.0f, 300.0f, 0.0f));
    // These two serve only through their addresses, which tell one event owner from another.
    const int owner = 0, stranger = 0;
    // In the game the animations' track files name the channels first.
    CSendEvent tracks;
    tracks.Parse("fx_go fx_halt", NAnimationSystem::kTrackEventLabel);
    CAnimatedModelEffects effects(&owner, &world);
    const CPropertyContainer file = EffectsFile({{"a", 5, "fx_go", "fx_halt", true},
                                                 {"b", 3, "fx_go fx_halt", nullptr, true},
                                                 {"c", 0, "fx_go", nullptr, true}},
                                                3);
    ASSERT_TRUE(effects.ReadEffects(file, nullptr));
    // Sorted by uid, the entry without one skipped, the unknown bone on bone 0.
    ASSERT_EQ(effects.GetRecords().size(), 2u);
    EXPECT_EQ(effects.GetRecords()[0].uid, 3);
    EXPECT_EQ(effects.GetRecords()[1].bone, 0);

    SendTrackEvent("fx_go", &stranger);
    EXPECT_EQ(effects.GetLastStarted(), -1) << "another owner's event";
    SendTrackEvent("fx_go", &owner);
    // Entries 5 and 3 both start on fx_go. The one that comes first in the container wins, not the
    // one that comes first in the records, which are sorted by uid.
    const int32_t first = FirstUid(file);
    EXPECT_EQ(effects.GetLastStarted(), first);
    // "fx_halt" stops 5 where 5 comes first, and starts 3 where 3 does.
    SendTrackEvent("fx_halt", &owner);
    EXPECT_EQ(effects.GetLastStarted(), first == 5 ? 5 : 3);
    SendTrackEvent("fx_go", nullptr);
    EXPECT_EQ(effects.GetRunningCount(), 0u) << "no effect system, nothing plays";
    CEventSystem::SetInstance(nullptr);
}

TEST(AnimatedModelEffects, BelowTwoHundredAnEffectMovesToTheWaterSurfaceWhenAsked)
{
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    CShallowSea sea;
    physics.SetSea(&sea);
    for (const bool atSurface : {true, false})
    {
        CMatrix4f world;
        // Height 150 is under the 200 of the test's name, so the water rule applies. With the flag
        // set the effect lands on the sea at 2, without it the effect stays at 150. The other
        // tests that start effects sit at 300 and 251 to keep out of this rule.
        world.SetTranslation(CVector3f(4.0f, 150.0f, 0.0f));
        const int owner = 0;
        CAnimatedModelEffects effects(&owner, &world);
        ASSERT_TRUE(effects.ReadEffects(EffectsFile({{"splash", 7, "splash", nullptr, atSurface}}, 1), nullptr));
        effects.StartEffect(7);
        EXPECT_EQ(effects.GetLastStarted(), 7);
        EXPECT_FLOAT_EQ(effects.GetLastPlacement().GetTranslation().y, atSurface ? 2.0f : 150.0f);
        effects.StartEffect(8);
        EXPECT_EQ(effects.GetLastStarted(), 7) << "no record for 8";
    }
    // The sea is a local that dies before the physics system does, so the pointer to it is cleared
    // first.
    physics.SetSea(nullptr);
    CPhysicsSystem::SetInstance(nullptr);
}

// Level ground at height 250, above the water line.
class CLevelModelGround final : public CPfxSampledHeightField
{
public:
    using CPfxSampledHeightField::CPfxSampledHeightField;
    float GetHeightAt(int, int) const override { return 250.0f; }
};

// One terrain material everywhere, or none.
class CModelTerrainMaterials final : public CPhysicsSystem::IPfxMaterialManager
{
public:
    explicit CModelTerrainMaterials(int32_t terrain) : m_terrain(terrain) {}
    const SPfxMaterial& GetMaterial(uint32_t) const override { return m_material; }
    // The position is ignored, and -1 stands for a place without a terrain material.
    int32_t GetMaterialAt(const CVector3f&) const override { return m_terrain; }

private:
    int32_t m_terrain;
    SPfxMaterial m_material;
};

TEST(AnimatedModelEffects, OnTerrainTheSurfaceIsTheTerrainsMaterialAtTheHit)
{
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    const CVector3f corner(-64.0f, 0.0f, -64.0f);
    // The ground is 128 wide and its corner is at -64, so it spans -64 to 64 and lies under the
    // point (4, 0) used below. The lambda holds corner by reference, which works because corner is
    // declared first and outlives the instance.
    auto ground = std::make_shared<CPfxHeightFieldInstance>(
        physics, CVector3f(128.0f, 2200.0f, 128.0f), CVector3f(1.0f, 1.0f, 1.0f),
        [&corner](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
            return std::make_unique<CLevelModelGround>(owner, info, corner, instance);
        });
    CMatrix4f world;
    world.SetTranslation(CVector3f(4.0f, 251.0f, 0.0f));
    // A direct ray from 1 above the ground finds the shape that the effect should also hit. Its
    // answer is the reference for the fallback cases.
    SPfxRayResult direct;
    CDefaultClosestMaterialRayHitCollector any;
    ASSERT_TRUE(physics.CastRay({world.GetTranslation(), CVector3f(0.0f, -1.0f, 0.0f)}, 0.0f, 10.0f, direct, 0,
                                false, 0, any));
    ASSERT_NE(direct.hitShape, nullptr);
    // The low five bits, 0 to 31, are the material expected when the terrain gives none.
    const int32_t shapeWord = static_cast<int32_t>(direct.hitShape->GetUserWord() & 0x1fu);

    // A manager that answers 9 wins over the shape. A manager that answers -1, or no manager at
    // all, falls back to the shape's own material.
    const struct
    {
        bool manager;
        int32_t terrain;
        int32_t expected;
    } cases[] = {{true, 9, 9}, {true, -1, shapeWord}, {false, 0, shapeWord}};
    for (const auto& item : cases)
    {
        // Lives for one pass only, while physics keeps a pointer to it, so the effect is started
        // within the same pass.
        CModelTerrainMaterials materials(item.terrain);
        physics.SetMaterialManager(item.manager ? &materials : nullptr);
        const int owner = 0;
        CAnimatedModelEffects effects(&owner, &world);
        ASSERT_TRUE(effects.ReadEffects(EffectsFile({{"dust", 7, "dust", nullptr, false}}, 1), nullptr));
        effects.StartEffect(7);
        EXPECT_EQ(effects.GetLastSurface().kind, SEffectInteractionKey::kMaterial);
        EXPECT_EQ(effects.GetLastSurface().value, item.expected)
            << "manager " << item.manager << " terrain " << item.terrain;
    }
    physics.SetMaterialManager(nullptr);
    // The height field goes while the physics system it was made with is still installed.
    ground.reset();
    CPhysicsSystem::SetInstance(nullptr);
}

TEST(AnimatedModelEffects, FilesWithoutSettingsOrEffectsLoadNothing)
{
    const int owner = 0;
    CMatrix4f world;
    CAnimatedModelEffects effects(&owner, &world);
    EXPECT_FALSE(effects.ReadEffects(CPropertyContainer(), nullptr));
    // The container does hold a valid entry. The declared count of 0 is what makes the read fail.
    EXPECT_FALSE(effects.ReadEffects(EffectsFile({{"a", 5, "fx_go", nullptr, true}}, 0), nullptr));
    EXPECT_TRUE(effects.GetRecords().empty());
    EXPECT_FALSE(effects.LoadEffects("", nullptr));
}

// Bodies are made inside frames, where reading may not wait: the sample
// deer's effects file is read all the same.
TEST(AnimatedModelEffects, TheSampleDeerEffectsLoadInsideAFrame)
{
    CPathManager* oldPaths = CPathManager::GetInstance();
    CPathManager paths;
    paths.SetMasterRoot(std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
    CPathManager::SetInstance(&paths);
    const bool saved = NLibrary::g_syncLoadLock;
    // Puts the loader in the state it has inside a frame. The load has to succeed all the same and
    // leave the flag as it found it, which is checked right after.
    NLibrary::g_syncLoadLock = true;
    int owner = 0;
    const CMatrix4f world;
    NCharacterSystem::CAnimationControl control;
    CAnimatedModelEffects effects(&owner, &world);
    EXPECT_TRUE(effects.LoadEffects(NSampleData::kDeerModelEffectsFile, &control));
    EXPECT_TRUE(NLibrary::g_syncLoadLock);
    ASSERT_EQ(effects.GetRecords().size(), 2u);
    EXPECT_EQ(effects.GetRecords()[0].uid, 1);
    EXPECT_FALSE(effects.GetRecords()[0].followBone);
    EXPECT_TRUE(effects.GetRecords()[1].followBone);
    EXPECT_FALSE(effects.GetRecords()[1].playAtWaterSurface);
    NLibrary::g_syncLoadLock = saved;
    CPathManager::SetInstance(oldPaths);
}

TEST(AnimatedModel, StaysUnloadedWithoutItsResourcesAndRestoresSyncReading)
{
    const bool saved = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = true;
    CAnimatedModel model;
    EXPECT_FALSE(model.Load("", "machine", "set", "", CMatrix4f()));
    // No animation manager: no state machine to be had.
    EXPECT_FALSE(model.Load("skeleton", "machine", "set", "", CMatrix4f()));
    EXPECT_TRUE(NLibrary::g_syncLoadLock);
    EXPECT_FALSE(model.IsLoaded());
    EXPECT_FALSE(model.DoAct(NAnimationSystem::EventIdString("AM_ACT_CALL")));
    EXPECT_EQ(model.GetAnimationSource(), nullptr);
    // An update without a loaded model must leave the movement at zero.
    model.Update(CMatrix4f(), 0.1f);
    EXPECT_EQ(model.GetMovement().Length(), 0.0f);
    NLibrary::g_syncLoadLock = saved;
}
} // namespace NAnimatedModelTest
