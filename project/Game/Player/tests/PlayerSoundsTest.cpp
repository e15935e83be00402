/*
 * Drives CPlayerSounds against a fake host and checks its footstep count, its two rustles and its
 * vegetation scan. The host hands out one recording controller and a fresh fake sound for each
 * request, and keeps both within the test's reach. A test sets the host's vegetation cell or
 * passes a speed, calls the update method, then reads levels, handles and controller inputs.
 * Update is called first where a test needs the controller.
 */
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Player/PlayerSounds.h"
#include "FakeSoundInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace NPlayerSoundsTest
{
// Keeps the last mode and the last value of each input. Mode starts at -1, so a value of 2 shows
// that SetMode was called.
class CRecordingController final : public IAnimalSoundController
{
public:
    void SetMode(int32_t value) override { mode = value; }
    void SetSlot(int32_t) override {}
    void SetInput(int32_t input, float value) override { inputs[input] = value; }
    void SetVelocity(const CVector3f&) override {}
    void SetPosition(const CVector3f&) override {}
    int32_t mode = -1;
    std::map<int32_t, float> inputs;
};

// The sound system and the world as the player's sounds see them.
class CFakeSoundHost final : public ICharacterSoundHost
{
public:
    bool HasSoundSystem() const override { return true; }
    std::shared_ptr<IAnimalSoundController> CreateController(const CCharacter&) override { return controller; }
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t bankId, int32_t soundId) override
    {
        created.emplace_back(bankId, soundId);
        auto sound = std::make_shared<NSoundTest::CFakeSoundInstance>();
        // The host keeps its own reference, so a test can still ask whether a sound stopped after
        // CPlayerSounds has dropped its handle.
        sounds.push_back(sound);
        return sound;
    }
    bool IsSoundPaused() const override { return paused; }
    bool GetVegetationCell(const CVector3f&, SVegetationCellView& view) const override
    {
        view = cell;
        return true;
    }
    uint32_t GetFrameCounter() const override { return 0; }

    std::shared_ptr<CRecordingController> controller = std::make_shared<CRecordingController>();
    std::vector<std::pair<int32_t, int32_t>> created;
    std::vector<std::shared_ptr<NSoundTest::CFakeSoundInstance>> sounds;
    bool paused = false;
    SVegetationCellView cell;
};

TEST(PlayerSounds, FootstepsFallOnTheTwoBeatsOfALoop)
{
    struct SCase
    {
        float last, now;
        int32_t steps;
    };
    // The beats lie at 0 and 0.5. From 0.4 to 0.6 passes one, 0.9 to 0.1 wraps past 0, and -0.1 to
    // 0.6 passes both. Starting exactly on 0 counts that beat, while no movement counts nothing,
    // even on 0.5. A huge last position still gives one step, and NaN gives none.
    for (const SCase& c : {SCase{0.4f, 0.6f, 1}, SCase{0.9f, 0.1f, 1}, SCase{0.1f, 0.4f, 0}, SCase{0.0f, 0.2f, 1},
                           SCase{0.5f, 0.5f, 0}, SCase{0.2f, 0.2f, 0}, SCase{-0.1f, 0.6f, 2},
                           SCase{1.0e30f, 0.1f, 1}, SCase{std::nanf(""), 0.6f, 0}})
        EXPECT_EQ(CPlayerSounds::CountFootsteps(c.last, c.now), c.steps) << c.last << " -> " << c.now;
}

TEST(PlayerSounds, TheRustleFadesTwoPerSecondThenStops)
{
    CCharacter character;
    CFakeSoundHost host;
    CPlayerSounds sounds(character, host, nullptr);
    sounds.Update(0.0f);
    EXPECT_EQ(host.controller->mode, 2) << "the player's own controller";

    character.GetControl().walk = false;
    // Eight frames of 0.125 s make one second at speed 5, enough to reach full level. The single
    // created pair shows that later frames reuse the sound started earlier.
    for (int frame = 0; frame < 8; ++frame)
        sounds.UpdateMovementRustle(0.125f, 5.0f);
    EXPECT_EQ(sounds.GetRustleLevel(), 1.0f);
    ASSERT_NE(sounds.GetHandle(0), nullptr);
    EXPECT_EQ(host.created, (std::vector<std::pair<int32_t, int32_t>>{{5, 7}}));
    EXPECT_TRUE(sounds.GetHandle(0)->IsPlaying());

    // At speed 0.01 the level falls by 2 x 0.25 = 0.5 a call, so it goes from 1.0 to 0.5 and then
    // to 0, where the handle is released.
    sounds.UpdateMovementRustle(0.25f, 0.01f);
    EXPECT_NEAR(sounds.GetRustleLevel(), 0.5f, 1e-5f);
    EXPECT_NE(sounds.GetHandle(0), nullptr);
    sounds.UpdateMovementRustle(0.25f, 0.01f);
    EXPECT_EQ(sounds.GetRustleLevel(), 0.0f);
    EXPECT_EQ(sounds.GetHandle(0), nullptr) << "stopped at 0";
    EXPECT_FALSE(host.sounds[0]->IsPlaying());
}

TEST(PlayerSounds, BushesAndTheCellIndexDecideTheVegetationRustle)
{
    CCharacter character;
    CFakeSoundHost host;
    CPlayerSounds sounds(character, host, nullptr);
    sounds.Update(0.0f);
    const CVector3f player(100.0f, 10.0f, 100.0f);
    host.cell.cellX = 3;
    host.cell.cellZ = 4;
    // The box spans 99 to 101 in x and z and starts at the player's height, so the player stands
    // inside it.
    host.cell.bushes.push_back({CVector3f(99.0f, 10.0f, 99.0f), CVector3f(101.0f, 11.5f, 101.0f)});
    sounds.UpdateVegetationSounds(0.1f, 1.0f, player);
    EXPECT_EQ(sounds.GetVegetationLevel(), 1.0f);
    EXPECT_EQ(host.controller->inputs[3], 1.0f);
    ASSERT_NE(sounds.GetHandle(1), nullptr);

    SVegetationCellView far;
    far.bushes.push_back({CVector3f(130.0f, 10.0f, 99.0f), CVector3f(132.0f, 11.5f, 101.0f)});
    EXPECT_FALSE(sounds.TouchesBush(far, player));

    // The bush still surrounds the player, so the cell index alone silences the rustle. Clearing
    // the inputs first makes any new write visible.
    host.cell.cellX = 512;
    host.controller->inputs.clear();
    sounds.UpdateVegetationSounds(0.1f, 1.0f, player);
    EXPECT_TRUE(host.controller->inputs.empty()) << "a cell past 511 is not heard";
}
// Grass tufts are brushed like trees: one a metre taller than the feet is a
// contact; of a cell with 40 the scan tests every eighth, 5 a frame.
TEST(PlayerSounds, GrassTuftsTallerThanTheFeetAreBrushedEveryEighthOneAFrame)
{
    CCharacter character;
    CFakeSoundHost host;
    CPlayerSounds sounds(character, host, nullptr);
    const CVector3f player(100.0f, 10.0f, 100.0f);
    SVegetationCellView cell;
    cell.plants.push_back(GrassContact(CVector3f(100.1f, 10.0f, 100.0f), 0.6f, 1.0f));
    EXPECT_TRUE(sounds.TouchesVegetation(player, cell));
    EXPECT_EQ(sounds.GetPlantsTested(), 1);

    // A second object starts its scan and its count from zero. All 40 tufts stand 20 m or more
    // away, so no contact cuts the scan short of 40 / 8 = 5 tests.
    CPlayerSounds elsewhere(character, host, nullptr);
    SVegetationCellView meadow;
    for (int i = 0; i < 40; ++i)
        meadow.plants.push_back(GrassContact(CVector3f(120.0f + float(i), 10.0f, 100.0f), 0.6f, 0.3f));
    EXPECT_FALSE(elsewhere.TouchesVegetation(player, meadow)) << "short grass far off";
    EXPECT_EQ(elsewhere.GetPlantsTested(), 5);
}
} // namespace NPlayerSoundsTest
