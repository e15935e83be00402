/*
 * Drives the creature manager and its birds, insects, fish and rats against a fake world, so that
 * spawning, movement, drawing and death can be checked without a real level. A test fills a
 * property tree, hands it to the manager, then alternates manager updates with changes to the
 * camera, ground, weather or clock. The manager gives one kind a spawn turn per frame, chosen by
 * its frame counter modulo the number of kinds, so tests steer that counter to force or prevent a
 * spawn. What the creatures do comes back through counters in the fake world and through the
 * manager's pools. Some tests skip the manager's update and call a record directly with a
 * hand-built frame.
 */
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFish.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFlying.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureRat.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/World/GameObject.h"
#include "Game/World/ProjectileSource.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockCreature.h"
#include "TestSupport/Diagnostics.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace NAmbientCreaturesTest
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// A level world seen from a camera looking along -z; every call is counted.
class CFakeCreatureWorld final : public ICreatureWorld
{
public:
    bool IsClockPaused() const override { return paused; }
    float GetFrameTime() const override { return dt; }
    float GetFrameRate() const override { return fps; }
    uint32_t GetTimeMs() const override { return timeMs; }
    bool GetCamera(CMatrix4f& world) const override
    {
        world = camera;
        return true;
    }
    bool IsPointInRange(const CVector3f& point) const override
    {
        // Row 2 of the camera matrix points backward, so the negated dot product is the distance
        // ahead. With an unturned camera at the origin, a point at z = -20 has depth 20 and is in
        // range, while z = 20 gives -20 and is rejected.
        const float depth = -CVector3f::Dot(point - camera.GetTranslation(), camera.GetRow(2));
        return depth >= 0.5f && depth <= 1000.0f;
    }
    bool IsSphereVisible(const CVector3f&, float) const override { return true; }
    uint32_t GetRenderFrame() const override { return 0; }
    void GetWeather(float& s, float& p) const override
    {
        s = severity;
        p = precipitation;
    }
    // A test that needs sloping ground sets the function; while it is empty the flat value applies
    // at any position.
    float GetTerrainHeight(const CVector3f& at) const override { return height ? height(at) : ground; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
    bool IsGrass(const CVector3f&) const override { return grass; }
    bool CastRay(const CVector3f&, const CVector3f&, bool& terrain) const override
    {
        // Counted even though the method is const, which is why the counter is mutable. The
        // rotation test relies on this to limit the rays cast in one frame.
        ++rays;
        terrain = rayTerrain;
        return rayHits;
    }
    SGameModelInstance* CreateModel(const std::string&, const CMatrix4f&) override
    {
        ++modelsMade;
        // The deque owns the models and callers hold plain pointers. Adding at the end of a deque
        // leaves existing elements where they are, so earlier pointers stay valid; a vector would
        // break them when it grows.
        return &models.emplace_back();
    }
    // Adds one for a real model and nothing for null, so a release of an empty slot does not
    // disturb the count.
    void ReleaseModel(SGameModelInstance* model) override { modelsReleased += model != nullptr; }
    void PlaceModel(SGameModelInstance*, const CMatrix4f&, float) override {}
    void SubmitModel(SGameModelInstance*, bool underWater) override
    {
        ++submits;
        lastUnderWater = underWater;
    }
    void PlayEffect(int32_t id, const CMatrix4f&) override { effects.push_back(id); }
    std::shared_ptr<CGameObject> CreateDeathBody(const CPropertyContainer*) override
    {
        auto body = std::make_shared<CGameObject>();
        // Bodies are tracked by address without keeping them alive; the caller's shared pointer is
        // the owner. The entry goes again in DestroyDeathBody.
        bodies[body.get()] = CVector3f();
        return body;
    }
    void DestroyDeathBody(const std::shared_ptr<CGameObject>& body) override
    {
        bodies.erase(body.get());
        ++bodiesDestroyed;
    }
    void DropDeathBody(const std::shared_ptr<CGameObject>& body, const CMatrix4f& at) override
    {
        bodies[body.get()] = at.GetTranslation();
        ++bodiesDropped;
    }
    void PushDeathBody(const std::shared_ptr<CGameObject>&, const CVector3f&, const CVector3f&) override
    {
        ++pushes;
    }
    CVector3f GetDeathBodyPosition(const std::shared_ptr<CGameObject>& body) const override
    {
        const auto found = bodies.find(body.get());
        // A body that was destroyed or not made here yields a default vector instead of failing.
        return found != bodies.end() ? found->second : CVector3f();
    }
    CVector3f GetPlayerPosition() const override { return camera.GetTranslation(); }
    int32_t GetPlayerStance() const override { return 1; }
    int32_t GetHidingPlace() const override { return 0; }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override { hits.push_back(record); }

    void PlaceCamera(const CVector3f& at) { camera.SetTranslation(at); }
    // The next frame's clock.
    void Tick() { timeMs += 33; }

    bool paused = false;
    float dt = 1.0f / 30.0f;
    float fps = 30.0f;
    uint32_t timeMs = 100000;
    CMatrix4f camera;
    float severity = 0.0f;
    float precipitation = 0.0f;
    float ground = 250.0f;
    std::function<float(const CVector3f&)> height;
    bool grass = true;
    bool rayHits = false;
    bool rayTerrain = false;
    mutable int rays = 0;
    int modelsMade = 0;
    int modelsReleased = 0;
    int submits = 0;
    bool lastUnderWater = false;
    std::vector<int32_t> effects;
    std::deque<SGameModelInstance> models;
    std::map<const CGameObject*, CVector3f> bodies;
    int bodiesDestroyed = 0;
    int bodiesDropped = 0;
    int pushes = 0;
    std::vector<SAnimalHitRecordOut> hits;
};

// Stands in for the weapon of a shot. The three ids differ from one another, so a hit record that
// mixed up its fields would show, and forgotten shots are kept in order of arrival.
class CRecordingWeapon final : public IProjectileSource
{
public:
    void ReportMiss(const CVector3f&, int32_t) override {}
    bool GetHolderPosition(CVector3f&) const override { return false; }
    void ForgetShot(int32_t shotId) override { forgotten.push_back(shotId); }
    void GetReportIds(int32_t& item, int32_t& ammunition, int32_t& scope) const override
    {
        item = 11;
        ammunition = 22;
        scope = 33;
    }
    std::vector<int32_t> forgotten;
};

// Adds one kind's section with its pool size and weather limits. The default limit of 10 lies far
// above the fake world's calm weather of 0, so weather matters only to a test that passes a lower
// one. The returned reference points into the root, which must outlive it.
CPropertyContainer& Section(CPropertyContainer& root, const char* name, int32_t amount, float threshold = 10.0f)
{
    CPropertyContainer& section = root.CreateChild(K(name));
    section.SetFloat(K("WeatherSeverityThreshold"), threshold);
    section.SetFloat(K("PrecipitationThreshold"), threshold);
    section.SetInt(K("MaxAmount"), amount);
    return section;
}

// A bird whose spawn draw always passes and whose bands hold anywhere.
CPropertyContainer& EagerBird(CPropertyContainer& birds, const char* name, float size)
{
    CPropertyContainer& bird = birds.CreateChild(K(name));
    bird.SetFloat(K("BodySize"), size);
    bird.SetFloat(K("Frequency"), 1e6f);
    bird.SetFloat(K("MinRelativeAltitude"), -1e4f);
    bird.SetFloat(K("MaxRelativeAltitude"), 1e4f);
    bird.SetFloat(K("MaxAbsoluteAltitude"), 1e4f);
    bird.SetFloat(K("MinAbsoluteAltitude"), -1e4f);
    return bird;
}

// The insect counterpart of the eager bird. The draw is governed by "SpawnFrequency" here and by
// "Frequency" for birds, so the two helpers cannot share their keys.
CPropertyContainer& EagerInsect(CPropertyContainer& insects, float size)
{
    CPropertyContainer& insect = insects.CreateChild(K("midge"));
    insect.SetFloat(K("BodySize"), size);
    insect.SetFloat(K("SpawnFrequency"), 1e6f);
    insect.SetFloat(K("MinRelativeAltitude"), -1e4f);
    insect.SetFloat(K("MaxRelativeAltitude"), 1e4f);
    insect.SetFloat(K("MaxAbsoluteAltitude"), 1e4f);
    return insect;
}

// A rat with no cooldown, so that a rat turn is not lost to waiting. Later tests read its numbers
// back: a top speed of 3 when fleeing and effect 9 when shot.
CPropertyContainer& EagerRat(CPropertyContainer& rats)
{
    CPropertyContainer& rat = rats.CreateChild(K("rat"));
    rat.SetFloat(K("SpawnFrequency"), 1e6f);
    rat.SetFloat(K("SpawnCooldownMin"), 0.0f);
    rat.SetFloat(K("SpawnCooldownMax"), 0.0f);
    rat.SetFloat(K("VelocityMin"), 1.0f);
    rat.SetFloat(K("VelocityMax"), 3.0f);
    rat.SetInt(K("DeathEffect"), 9);
    rat.CreateChild(K("DeathPhysicsObject")).SetString(K("name"), "rat_body");
    return rat;
}

// A fish that lives 1 to 4 m deep. With the water surface at 200 its targets belong between y =
// 196 and y = 199, and the draw distance of 40 sets how far off it survives.
CPropertyContainer& EagerFish(CPropertyContainer& fishes)
{
    CPropertyContainer& fish = fishes.CreateChild(K("trout"));
    fish.SetFloat(K("SpawnFrequency"), 1e6f);
    fish.SetFloat(K("SpawnCooldownMin"), 0.0f);
    fish.SetFloat(K("SpawnCooldownMax"), 0.0f);
    fish.SetFloat(K("DepthMin"), 1.0f);
    fish.SetFloat(K("DepthMax"), 4.0f);
    fish.SetFloat(K("DrawDistance"), 40.0f);
    return fish;
}

// Frames until the kind's turn comes, so that its spawn runs next.
void RunUntilTurn(CCreatureManager& manager, CFakeCreatureWorld& world, CCreatureManager::EKind kind)
{
    // Stops before the wanted turn is used, so the caller must call Update once more to get the
    // spawn. If the turn is already due, nothing runs. The frames passed on the way are real
    // updates in which other kinds may spawn and living creatures move.
    while (manager.GetFrameCounter() % CCreatureManager::E_KIND_COUNT != uint32_t(kind))
    {
        manager.Update();
        world.Tick();
    }
}

struct AmbientCreaturesTest : ::testing::Test
{
    // A fixed seed starts each test from the same random sequence, so draws do not depend on which
    // tests ran before.
    void SetUp() override { NPlatform::SRand(7); }
    // A manager over the fake world with what the root describes.
    CCreatureManager& Make(const CPropertyContainer& settings)
    {
        // Replaces any earlier manager, so pointers and references into the old one's pools must
        // not be used after this.
        manager = std::make_unique<CCreatureManager>(&world);
        manager->Setup(settings);
        return *manager;
    }
    // A snapshot of the world for tests that call a creature directly. Camera, dt and time are
    // copied, so a new frame has to be built after changing them. The cast is needed because this
    // method is const while the frame wants a world it can change.
    SCreatureFrame Frame() const
    {
        SCreatureFrame frame;
        frame.world = const_cast<CFakeCreatureWorld*>(&world);
        frame.manager = manager.get();
        frame.camera = world.camera;
        frame.cameraPosition = world.camera.GetTranslation();
        frame.dt = world.dt;
        frame.fps = world.fps;
        frame.timeMs = world.timeMs;
        return frame;
    }

    // Members are destroyed in reverse order, so the manager goes first, while the world it points
    // to and the message collector still exist. Keep the manager last.
    NTest::CDiagnostics diagnostics;
    CFakeCreatureWorld world;
    CPropertyContainer root;
    std::unique_ptr<CCreatureManager> manager;
};

TEST_F(AmbientCreaturesTest, MaxAmountSizesEachKindAndIsCapped)
{
    struct SCase
    {
        const char* section;
        CCreatureManager::EKind kind;
        int32_t amount; // -1: no key
        int32_t capacity;
    };
    // One case each for a missing key, an explicit zero, an ordinary amount and an amount above
    // the cap.
    const SCase cases[] = {{"Birds", CCreatureManager::E_BIRDS, -1, 0},
                           {"Insects", CCreatureManager::E_INSECTS, 0, 0},
                           {"Fishes", CCreatureManager::E_FISH, 12, 12},
                           {"Rats", CCreatureManager::E_RATS, 5000, CCreatureManager::kMaxAmount}};
    for (const SCase& c : cases)
    {
        CPropertyContainer& section = root.CreateChild(K(c.section));
        // The section exists even when the key does not, so the first case tests the missing
        // amount and not a missing section.
        if (c.amount >= 0)
            section.SetInt(K("MaxAmount"), c.amount);
    }
    Make(root);
    for (const SCase& c : cases)
    {
        EXPECT_EQ(manager->GetCapacity(c.kind), c.capacity) << c.section;
        EXPECT_EQ(manager->GetFree(c.kind), c.capacity) << c.section;
    }
    // The pool itself has the capped size, so the 5000 asked for is not allocated behind a smaller
    // reported capacity.
    EXPECT_EQ(manager->GetRats().size(), size_t(CCreatureManager::kMaxAmount));
    // Lowering the amount is reported once, with the number asked for and the section it came
    // from.
    EXPECT_EQ(diagnostics.CountContaining("\"MaxAmount\" 5000 of \"Rats\""), 1u);
}

TEST_F(AmbientCreaturesTest, MissingSettingsFileLeavesEveryKindEmpty)
{
    manager = std::make_unique<CCreatureManager>(&world);
    CPropertyContainer settings;
    settings.SetString(K("settings_file"), "settings\\no_such_creatures.bin");
    // An unreadable settings file does not fail the start-up: the manager returns true, leaves a
    // message and runs on with empty pools.
    EXPECT_TRUE(manager->InitializeSystem(&settings));
    for (int kind = 0; kind < CCreatureManager::E_KIND_COUNT; ++kind)
        EXPECT_EQ(manager->GetCapacity(CCreatureManager::EKind(kind)), 0);
    EXPECT_EQ(diagnostics.CountContaining("no creature settings"), 1u);
    // Eight frames in a row give each of the four kinds two turns, so an empty pool is tried for
    // every one of them.
    for (int frame = 0; frame < 8; ++frame)
        manager->Update();
    EXPECT_EQ(world.modelsMade, 0);
}

TEST_F(AmbientCreaturesTest, ZeroMaxAmountSpawnsNothingWhateverTheTypes)
{
    EagerBird(Section(root, "Birds", 0), "crow", 0.4f);
    EagerRat(Section(root, "Rats", 0));
    Make(root);
    // Forty frames make ten turns per kind. The types would spawn readily, so only the empty pools
    // can hold them back.
    for (int frame = 0; frame < 40; ++frame)
        manager->Update();
    EXPECT_TRUE(manager->GetBirds().empty());
    EXPECT_EQ(manager->GetInUse(CCreatureManager::E_BIRDS), 0);
    EXPECT_EQ(world.modelsMade, 0);
}

// One kind spawns a frame in turn, the counter wraps 999 to 0 without a gap,
// the one rat ray goes round, and the pools never move.
TEST_F(AmbientCreaturesTest, ThousandFramesKeepTheRotationOneRatRayAndThePools)
{
    EagerBird(Section(root, "Birds", 8), "crow", 0.4f);
    EagerRat(Section(root, "Rats", 4));
    Make(root);
    world.PlaceCamera(CVector3f(0.0f, world.ground + 1.7f, 0.0f));
    // The addresses are kept to prove that the pools do not reallocate. A bird holds a plain
    // pointer to its leader inside the same vector, which would dangle if the vector moved.
    const CCreatureInstanceBird* birds = manager->GetBirds().data();
    const CCreatureInstanceRat* rats = manager->GetRats().data();
    // Starting at 990 puts the wrap ten frames in, and a thousand frames bring the counter round
    // to 990 again.
    manager->SetFrameCounter(990);
    std::vector<int32_t> kinds;
    int framesWithRats = 0;
    for (int frame = 0; frame < 1000; ++frame)
    {
        world.rays = 0;
        // Read before the update, so the frame in which the first rat arrives is left out of the
        // ray limit below.
        const bool ratsRunning = manager->GetInUse(CCreatureManager::E_RATS) > 0;
        manager->Update();
        world.Tick();
        kinds.push_back(manager->GetLastSpawnKind());
        if (ratsRunning)
        {
            ++framesWithRats;
            EXPECT_LE(world.rays, 1) << "frame " << frame;
        }
    }
    // Without this the ray check could pass simply because no rats were around.
    EXPECT_GT(framesWithRats, 900);
    EXPECT_EQ(manager->GetFrameCounter(), 990u);
    // 990 % 4 = 2: insects (none here), rats, then 999 -> 0 gives birds.
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const int32_t expected = int32_t((990 + i) % 1000 % 4);
        // The value -1 marks a turn on which nothing spawned, as on the fish and insect turns here
        // or when a pool is full.
        if (kinds[i] != -1)
        {
            EXPECT_EQ(kinds[i], expected) << "frame " << i;
        }
    }
    // This frame must show a real spawn. The earlier bird turns were at 992 and 996, so at most
    // two of the eight slots are taken when the counter reaches 0.
    EXPECT_EQ(kinds[10], CCreatureManager::E_BIRDS) << "999 wraps to 0, a bird turn";
    EXPECT_EQ(manager->GetBirds().data(), birds);
    EXPECT_EQ(manager->GetRats().data(), rats);
    EXPECT_GT(manager->GetInUse(CCreatureManager::E_BIRDS), 0);
}

TEST_F(AmbientCreaturesTest, HeavyRainStopsSpawningWhileTheLivingFlyOn)
{
    // The limit of 0.5 lies above the initial precipitation of 0 and below the 0.6 set later, so
    // the first bird can spawn and the following ones cannot.
    EagerBird(Section(root, "Birds", 4, 0.5f), "crow", 0.4f);
    Make(root);
    RunUntilTurn(*manager, world, CCreatureManager::E_BIRDS);
    manager->Update();
    ASSERT_EQ(manager->GetInUse(CCreatureManager::E_BIRDS), 1);
    const CVector3f before = manager->GetBirds()[0].position;
    world.precipitation = 0.6f;
    // Ten bird turns pass with three slots free, so a count that stays at 1 is due to the rain and
    // not to a full pool.
    for (int frame = 0; frame < 40; ++frame)
        manager->Update();
    EXPECT_EQ(manager->GetInUse(CCreatureManager::E_BIRDS), 1);
    // The living bird must have covered more than a metre, which shows that rain stops the spawn
    // step and not the flight.
    EXPECT_GT(CVector3f::Distance(manager->GetBirds()[0].position, before), 1.0f);
}

// Spawned at 300 x 0.9 body sizes (insects 0.8), gone beyond 300.
TEST_F(AmbientCreaturesTest, FlyingCreaturesSpawnAndLeaveAtTheirBodySizeDistances)
{
    struct SCase
    {
        CCreatureManager::EKind kind;
        float spawn;
        float leave;
    };
    // A bird of size 0.4 leaves at 300 x 0.4 = 120 and spawns at 0.9 of that, 108. An insect of
    // size 0.04 leaves at 12 and spawns at 0.8 of that, 9.6.
    for (const SCase& c : {SCase{CCreatureManager::E_BIRDS, 108.0f, 120.0f},
                           SCase{CCreatureManager::E_INSECTS, 9.6f, 12.0f}})
    {
        CPropertyContainer settings;
        if (c.kind == CCreatureManager::E_BIRDS)
            EagerBird(Section(settings, "Birds", 1), "crow", 0.4f);
        else
            EagerInsect(Section(settings, "Insects", 1), 0.04f);
        Make(settings);
        world.PlaceCamera(CVector3f(0.0f, 260.0f, 0.0f));
        RunUntilTurn(*manager, world, c.kind);
        manager->Update();
        ASSERT_EQ(manager->GetInUse(c.kind), 1) << c.leave;
        // A reference into the pool, so it shows the creature's current position after later
        // updates.
        const CCreatureInstanceFlying& record =
            c.kind == CCreatureManager::E_BIRDS
                ? static_cast<const CCreatureInstanceFlying&>(manager->GetBirds()[0])
                : static_cast<const CCreatureInstanceFlying&>(manager->GetInsects()[0]);
        const CVector3f camera = world.camera.GetTranslation();
        // One frame's flight after spawning.
        EXPECT_NEAR(CVector3f::Distance(record.position, camera), c.spawn, c.spawn * 0.005f) << c.leave;
        // A unit vector from the creature to the camera. Placing the camera along it sets the
        // distance exactly, for the bird 119.5, where it stays, and then 120.5, where it goes.
        const CVector3f away = (camera - record.position).Normalized();
        world.PlaceCamera(record.position + away * (c.leave - 0.5f));
        manager->SetFrameCounter(1); // a fish turn: nothing spawns
        manager->Update();
        EXPECT_EQ(manager->GetInUse(c.kind), 1) << c.leave;
        // Measured from the position after the last update, since the creature moved in it.
        world.PlaceCamera(record.position + away * (c.leave + 0.5f));
        // The last update left the counter at 2, an insect turn, on which an eager insect could
        // take the freed slot and hide that the first one left.
        manager->SetFrameCounter(1);
        manager->Update();
        EXPECT_EQ(manager->GetInUse(c.kind), 0) << c.leave;
    }
}

TEST_F(AmbientCreaturesTest, FollowerWhoseLeaderLeftCruisesOn)
{
    CPropertyContainer& birds = Section(root, "Birds", 2);
    EagerBird(birds, "crow", 0.4f);
    Make(root);
    RunUntilTurn(*manager, world, CCreatureManager::E_BIRDS);
    manager->Update();
    // One bird arrives per bird turn, so the pair needs two rounds.
    RunUntilTurn(*manager, world, CCreatureManager::E_BIRDS);
    manager->Update();
    std::vector<CCreatureInstanceBird>& records = manager->GetBirds();
    ASSERT_EQ(manager->GetInUse(CCreatureManager::E_BIRDS), 2);
    // Two metres apart puts the other bird close enough to be taken as leader; where the two
    // spawned is random.
    records[0].position = records[1].position + CVector3f(2.0f, 0.0f, 0.0f);
    ASSERT_TRUE(records[1].FindLeader(Frame()));
    EXPECT_EQ(records[1].leader, &records[0]);
    EXPECT_FALSE(records[0].FindLeader(Frame())) << "a leader never follows its follower";
    records[1].state = CCreatureInstanceBird::E_FOLLOW;
    // The leader's slot is freed by hand while the follower still points at it, which is the
    // situation the next update has to notice.
    records[0].state = CCreatureInstanceBird::E_FREE;
    world.dt = 1e-6f; // no random state change in this step
    records[1].Update(Frame());
    EXPECT_EQ(records[1].state, CCreatureInstanceBird::E_CRUISE);
    // The pointer must be dropped along with the state, because the freed slot can be used again
    // by an unrelated bird.
    EXPECT_EQ(records[1].leader, nullptr);
}

TEST_F(AmbientCreaturesTest, FlyingCreatureInViewWritesThreeQuadsOfItsAtlasRow)
{
    EagerBird(Section(root, "Birds", 1), "swallow", 0.4f).SetInt(K("Index"), 3);
    Make(root);
    RunUntilTurn(*manager, world, CCreatureManager::E_BIRDS);
    manager->Update();
    CCreatureInstanceBird& bird = manager->GetBirds()[0];
    ASSERT_FALSE(bird.IsFree());
    // Twenty metres ahead of the camera: in view, and well inside the 120 m at which a bird of
    // this size would leave.
    bird.position = CVector3f(0.0f, 0.0f, -20.0f);
    manager->SetFrameCounter(1);
    // A step this short keeps the bird practically where the test put it.
    world.dt = 1e-6f;
    manager->Update();
    // Three quads of two triangles with three vertices each make 18 vertices and 6 primitives.
    ASSERT_EQ(manager->GetVertexCount(), 18);
    EXPECT_EQ(manager->GetPrimitiveCount(), 6u);
    const NGraphicsEngine::SCreatureVertex* vertices = manager->GetVertices();
    for (int i = 0; i < 18; ++i)
    {
        // Row 3 of 8 runs from 3/8, moved in by 1/512, to 4/8, that is from 0.376953125 to 0.5.
        // These fractions are exact in binary, so comparing with == is sound.
        EXPECT_TRUE(vertices[i].v == 3.0f / 8.0f + 1.0f / 512.0f || vertices[i].v == 4.0f / 8.0f) << i;
        EXPECT_FLOAT_EQ(vertices[i].packedNormal, PackedCreatureNormal());
    }
    // The body quad's left edge, then the wings' tips and roots.
    EXPECT_FLOAT_EQ(vertices[0].u, 0.2578125f);
    EXPECT_FLOAT_EQ(vertices[7].u, 0.0f);
    EXPECT_FLOAT_EQ(vertices[6].u, 0.25f);

    bird.position = CVector3f(0.0f, 0.0f, 20.0f); // behind the camera
    manager->SetFrameCounter(1);
    manager->Update();
    // The bird is still alive at 20 m but out of view. The counts fall back to zero, so vertices
    // of the previous frame are not drawn again.
    EXPECT_EQ(manager->GetVertexCount(), 0);
    EXPECT_EQ(manager->GetPrimitiveCount(), 0u);
}

TEST_F(AmbientCreaturesTest, RatsSpawnOnlyOnGrassWellAboveTheWater)
{
    struct SCase
    {
        bool grass;
        float ground;
        bool spawns;
    };
    // The ground must lie above 205: exactly 205 is refused and 205.5 accepted. The spawning case
    // has to stay last, because the single slot would remain taken and upset the count of a case
    // after it.
    const SCase cases[] = {{false, 250.0f, false}, {true, 205.0f, false}, {true, 204.0f, false},
                           {true, 205.5f, true}};
    EagerRat(Section(root, "Rats", 1));
    Make(root);
    for (const SCase& c : cases)
    {
        world.grass = c.grass;
        world.ground = c.ground;
        world.PlaceCamera(CVector3f(0.0f, c.ground + 1.7f, 0.0f));
        // Each round is one rat turn, so every case gets five chances.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            RunUntilTurn(*manager, world, CCreatureManager::E_RATS);
            manager->Update();
            world.Tick();
        }
        EXPECT_EQ(manager->GetInUse(CCreatureManager::E_RATS), c.spawns ? 1 : 0)
            << c.grass << " " << c.ground;
    }
    const CCreatureInstanceRat& rat = manager->GetRats()[0];
    EXPECT_NE(rat.state, CCreatureInstanceRat::E_FREE);
    // The count runs over all cases, so it also shows that the refused attempts made no models.
    EXPECT_EQ(world.modelsMade, 5) << "a body and four legs";
}

TEST_F(AmbientCreaturesTest, RatWithinThreeMetresFleesAtItsTopSpeed)
{
    EagerRat(Section(root, "Rats", 1));
    Make(root);
    while (manager->GetInUse(CCreatureManager::E_RATS) == 0)
    {
        manager->Update();
        world.Tick();
    }
    CCreatureInstanceRat& rat = manager->GetRats()[0];
    rat.state = CCreatureInstanceRat::E_RUNNING;
    // Two metres to the side and one below the camera is a distance of about 2.24, inside the
    // three metres.
    rat.position = CVector3f(2.0f, world.ground, 0.0f);
    world.PlaceCamera(CVector3f(0.0f, world.ground + 1.0f, 0.0f));
    // Speed and countdown start at zero, so the values checked afterwards must come from this one
    // update.
    rat.speed = 0.0f;
    rat.headingCountdown = 0.0f;
    rat.Update(Frame(), false);
    EXPECT_FLOAT_EQ(rat.speed, 3.0f);
    // Straight away in three dimensions would be (2, -1, 0), whose unit vector has x = 0.894.
    // Passing 0.99 requires a heading with the height difference taken out.
    EXPECT_GT(rat.heading.x, 0.99f) << "straight away from the camera";
    EXPECT_GE(rat.headingCountdown, 2.0f * 0.5f);
}

// Reported once, its body dropped and pushed, kept until far away.
TEST_F(AmbientCreaturesTest, ShotRatKeepsItsBodyAndIsReportedOnce)
{
    EagerRat(Section(root, "Rats", 1));
    Make(root);
    world.PlaceCamera(CVector3f(0.0f, world.ground + 1.7f, 0.0f));
    while (manager->GetInUse(CCreatureManager::E_RATS) == 0)
    {
        manager->Update();
        world.Tick();
    }
    CCreatureInstanceRat& rat = manager->GetRats()[0];
    // A copy, since the later distances are measured from the place where the rat was shot.
    const CVector3f at = rat.position;
    CRecordingWeapon weapon;
    manager->HitTest(at + CVector3f(0.6f, 0.0f, 0.0f), 5, &weapon);
    EXPECT_TRUE(world.hits.empty()) << "beyond the hit distance";

    manager->HitTest(at + CVector3f(0.2f, 0.0f, 0.0f), 5, &weapon);
    // A second hit in the same frame finds the rat already dead. It adds neither a report nor
    // another push, as the counts below show.
    manager->HitTest(at, 5, &weapon);
    ASSERT_EQ(world.hits.size(), 1u);
    EXPECT_EQ(world.hits[0].shotId, 5);
    EXPECT_EQ(world.hits[0].weaponId, 11);
    EXPECT_EQ(world.hits[0].scopeId, 33);
    EXPECT_EQ(world.hits[0].stance, 1);
    // The distance from the player to the rat in whole centimetres, rounded down.
    EXPECT_EQ(world.hits[0].distanceCms,
              int32_t(std::floor(CVector3f::Distance(world.camera.GetTranslation(), at) * 100.0f)));
    EXPECT_EQ(weapon.forgotten, std::vector<int32_t>{5});
    // The effect id comes from "DeathEffect" in the rat's settings.
    EXPECT_EQ(world.effects, std::vector<int32_t>{9});
    EXPECT_EQ(rat.state, CCreatureInstanceRat::E_DEAD);
    EXPECT_EQ(world.bodiesDropped, 1);
    EXPECT_EQ(world.pushes, 1) << "once a frame";

    // A new frame allows the body to be pushed again.
    manager->Update();
    manager->HitTest(at, 6, &weapon);
    EXPECT_EQ(world.hits.size(), 1u) << "a dead rat is pushed, not reported";
    EXPECT_EQ(world.pushes, 2);

    // The body stays at 19 m and is removed at 21 m. The fake world does not move a pushed body,
    // so it still lies where it was dropped.
    world.PlaceCamera(at + CVector3f(19.0f, 0.0f, 0.0f));
    manager->Update();
    EXPECT_EQ(rat.state, CCreatureInstanceRat::E_DEAD);
    world.PlaceCamera(at + CVector3f(21.0f, 0.0f, 0.0f));
    manager->Update();
    EXPECT_TRUE(rat.IsFree());
    EXPECT_EQ(world.bodiesDestroyed, 1);
    // The body and four legs made at the spawn are handed back, so no model is left behind.
    EXPECT_EQ(world.modelsReleased, 5);
}

TEST_F(AmbientCreaturesTest, FishBehindTheCameraLiveFartherThanFishInFront)
{
    struct SCase
    {
        float z; // the camera looks along -z
        bool alive;
    };
    // Draw distance 40: in front up to 40, behind up to 40 x 1.414.
    const SCase cases[] = {{-39.0f, true}, {-41.0f, false}, {56.0f, true}, {57.0f, false}};
    EagerFish(Section(root, "Fishes", 1));
    Make(root);
    world.ground = 150.0f;
    // Camera and fish share the height 202 and x = 0, so their distance is simply the size of z.
    world.PlaceCamera(CVector3f(0.0f, 202.0f, 0.0f));
    for (const SCase& c : cases)
    {
        CCreatureInstanceFish& fish = manager->GetFish()[0];
        CCreatureTypeFish* type = CCollection<CCreatureTypeFish>::GetFirst();
        ASSERT_NE(type, nullptr);
        // The cases share one record. A case that lets the fish die frees it, and the next one
        // must spawn it again before placing it.
        if (!fish.active)
            fish.Spawn(*type, CVector3f(), Frame());
        fish.position = CVector3f(0.0f, 202.0f, c.z);
        // Without velocity the fish is judged at the distance given in the case and not at one it
        // swam to.
        fish.velocity = CVector3f();
        EXPECT_EQ(fish.Update(Frame()), c.alive) << c.z;
        EXPECT_EQ(fish.active, c.alive) << c.z;
    }
    EXPECT_EQ(manager->GetInUse(CCreatureManager::E_FISH), 0);
}

TEST_F(AmbientCreaturesTest, FishTargetsStayInTheirDepthBand)
{
    EagerFish(Section(root, "Fishes", 1));
    Make(root);
    CCreatureTypeFish* type = CCollection<CCreatureTypeFish>::GetFirst();
    ASSERT_NE(type, nullptr);
    CCreatureInstanceFish& fish = manager->GetFish()[0];
    // Rising ground: deep water to the west, a shore to the east.
    world.height = [](const CVector3f& at) { return 195.0f + at.x; };
    fish.Spawn(*type, CVector3f(-3.0f, 197.0f, 0.0f), Frame());
    for (int pick = 0; pick < 200; ++pick)
    {
        // The fish is moved from x = -6, with 11 m of water, to x = 3.95, with only 1.05 m, so the
        // band is tested right up to the shore.
        fish.position = CVector3f(-6.0f + 0.05f * float(pick), 197.0f, 0.0f);
        // A random direction per pick, so that targets are not tested for one way of swimming
        // only.
        fish.velocity = NCreatures::RandomUnitVector();
        fish.PickTarget(Frame());
        EXPECT_LE(fish.target.y, 200.0f - 1.0f) << pick;
        EXPECT_GE(fish.target.y, 200.0f - 4.0f) << pick;
    }
}

TEST_F(AmbientCreaturesTest, SchoolOfFishSpawnsUnderWaterAndSubmitsFromBelow)
{
    EagerFish(Section(root, "Fishes", 8)).SetInt(K("NumSpawnsMin"), 4);
    Make(root);
    world.ground = 150.0f;
    // One metre below the water surface at 200, so that the models are submitted as seen from
    // under water.
    world.PlaceCamera(CVector3f(0.0f, 199.0f, 0.0f));
    RunUntilTurn(*manager, world, CCreatureManager::E_FISH);
    manager->Update();
    // A single fish turn brings a whole school, unlike a bird turn, which adds one bird.
    EXPECT_GE(world.modelsMade, 4);
    EXPECT_LE(world.modelsMade, 5) << "NumSpawnsMax itself is never drawn";
    // Cleared so that the comparison below covers one update, with one submit per living fish.
    world.submits = 0;
    manager->Update();
    EXPECT_EQ(world.submits, manager->GetInUse(CCreatureManager::E_FISH));
    EXPECT_TRUE(world.lastUnderWater);
}

TEST_F(AmbientCreaturesTest, TypeKeysMendWhatWouldDivideByZeroOrIndexPastTheTable)
{
    CPropertyContainer fishNode;
    fishNode.SetInt(K("NumSpawnsMin"), 4);
    // Equal bounds leave a range of zero width, which would divide by zero if the draw took a
    // remainder by it. The result has to be the bound itself.
    fishNode.SetInt(K("NumSpawnsMax"), 4);
    CCreatureTypeFish fish;
    fish.Read(fishNode, 0);
    EXPECT_EQ(fish.DrawSchoolSize(), 4);

    CPropertyContainer ratNode;
    ratNode.SetInt(K("FullStopFrequency"), 0);
    // The value of the key, not the number in its name, selects the flag. Zone 9 lies past the
    // eight flags and is dropped; zone 3 sets the fourth.
    ratNode.SetInt(K("GameZone_0"), 9);
    ratNode.SetInt(K("GameZone_1"), 3);
    // Leg angles are given in degrees and stored in radians, so 90 becomes 1.5707963.
    ratNode.SetVec3(K("Leg2_Angle"), CVector3f(90.0f, 0.0f, 0.0f));
    CCreatureTypeRat rat;
    rat.Read(ratNode, 0);
    EXPECT_EQ(rat.fullStopFrequency, 10);
    EXPECT_FALSE(rat.hasSpawnFrequency) << "without the key the type never spawns";
    EXPECT_EQ(rat.gameZones, (std::array<bool, 8>{false, false, false, true, false, false, false, false}));
    EXPECT_NEAR(rat.legAngles[2].x, 1.5707963f, 1e-5f);

    CPropertyContainer insectNode;
    // The wing beat is read from this key exactly as spelled, so changing the spelling would lose
    // the setting. The body size is not set and keeps its default of 0.04.
    insectNode.SetFloat(K("WingBeatm_SpawnFrequency"), 11.0f);
    CCreatureTypeInsect insect;
    insect.Read(insectNode);
    EXPECT_FLOAT_EQ(insect.flight.wingBeatFrequency, 11.0f);
    EXPECT_FLOAT_EQ(insect.flight.bodySize, 0.04f);
}

TEST(CreatureRenderBlockTest, KindIsCreaturesAndABlockWithoutBufferLocksNothing)
{
    // The type has to exist before the block, which finds it without being handed it. Declared
    // first, it is also destroyed after the block.
    NGraphicsEngine::CCreatureRenderBlock::CCreatureRenderBlockType type;
    EXPECT_STREQ(type.GetName(), "Creatures");
    EXPECT_TRUE(type.IsOpaque());
    NGraphicsEngine::CCreatureRenderBlock block;
    EXPECT_EQ(block.GetType(), &type);
    // Null is a regular answer here, so code that writes vertices must check for it.
    EXPECT_EQ(block.LockVertices(), nullptr) << "no buffer yet";
}
} // namespace NAmbientCreaturesTest
