/*
 * Exercises character expressions against a camera and a sound player that the tests control, so
 * each accepted expression shows up as a recorded sound id. Settings are built in memory and
 * applied to the manager's expression central. Expressions then reach it either straight through
 * the character's queue call or through a sent track event, whose data pointer the fixture
 * resolves to a character. Time moves only when a test calls the central's update, which also
 * turns an expression that has fired into lower perception and a global pause.
 */
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterExpression.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "TestSupport/Diagnostics.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace NCharacterExpressionTest
{
uint32_t Key(const char* name) { return MakeKeyFromString(name); }

// A camera the test places and a player that counts what it is asked to play.
class CFakeExpressionSounds final : public IExpressionSoundPlayer
{
public:
    std::shared_ptr<NSoundLibrary::ISoundInstance> Play(int32_t soundId, const CVector3f&) override
    {
        played.push_back(soundId);
        // There is no sound instance to hand back, yet the expression still counts as played: the
        // queue call returns true and the pauses start.
        return nullptr;
    }
    bool GetListenerPosition(CVector3f& position) const override
    {
        // The camera stays at the origin unless a test moves it, so a character placed at (0, 0,
        // z) is exactly z away from it.
        position = camera;
        return true;
    }
    bool GetCameraPosition(CVector3f& position) const override
    {
        position = camera;
        return true;
    }
    CVector3f camera{0.0f, 0.0f, 0.0f};
    std::vector<int32_t> played;
};

// Returns the new entry so that the caller can chain the key its type needs. A null event leaves
// the event_name key out altogether, which is how an entry without an event is made.
CPropertyContainer& AddEntry(CPropertyContainer& table, const char* name, int32_t type, const char* event)
{
    CPropertyContainer& entry = table.CreateChild(Key(name));
    entry.SetInt(Key("type_id"), type);
    if (event)
        entry.SetString(Key("event_name"), event);
    return entry;
}

class CharacterExpressionTest : public testing::Test
{
protected:
    CharacterExpressionTest()
    {
        // Both instances are registered before the character is initialised, and the members they
        // point to belong to this fixture.
        CEventSystem::SetInstance(&m_events);
        CCharacterManager::SetInstance(&m_manager);
        // A fixed seed makes the random pause lengths repeat from run to run; the tests still
        // check them as ranges.
        NPlatform::SRand(7);
        m_manager.GetExpressionCentral().SetSoundPlayer(m_sounds);
        // A sender is recognised by the address of its record, not by its contents. Any other
        // pointer resolves to no character.
        m_manager.GetExpressionCentral().SetSenderResolver(
            [this](void* data) { return data == &m_record ? &m_character : nullptr; });
        m_character.Init(CCharacterInfo());
    }
    ~CharacterExpressionTest() override
    {
        // The destructor body runs before the members are destroyed, so neither global pointer
        // outlives the object it refers to.
        CCharacterManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    CCharacterExpressionCentral& Central() { return m_manager.GetExpressionCentral(); }
    void PlaceCharacter(const CVector3f& position)
    {
        CMatrix4f world;
        world.SetTranslation(position);
        m_character.GetBase().SetWorldTransform(world);
    }

    CEventSystem m_events;
    CCharacterManager m_manager;
    std::shared_ptr<CFakeExpressionSounds> m_sounds = std::make_shared<CFakeExpressionSounds>();
    CCharacter m_character;
    // What the character's track events carry.
    NAnimationSystem::STrackEventRecord m_record{0.0f, nullptr, nullptr};
};

TEST_F(CharacterExpressionTest, TheTableKeepsOnlyEntriesThatPassTheirTypeRules)
{
    CPropertyContainer settings;
    settings.SetFloat(Key("min_range"), 5.0f);
    CPropertyContainer& table = settings.CreateChild(Key("event_lookup_table"));
    // Of the ten entries a to j, only a, c, e and j survive. The others fail on a negative sound
    // id (b), their cue (d), an unlisted type (f), a missing event (g), a negative type (h) or a
    // missing type (i).
    AddEntry(table, "a", 2, "grunt").SetInt(Key("sound_id"), 4);
    AddEntry(table, "b", 2, "broken").SetInt(Key("sound_id"), -1);
    AddEntry(table, "c", 0, "cue").SetString(Key("cue_name"), "breath");
    AddEntry(table, "d", 1, "empty_cue").SetString(Key("cue_name"), "");
    AddEntry(table, "e", 1, "cue_list").CreateChild(Key("cue_names")).SetString(Key("0"), "sigh");
    AddEntry(table, "f", 7, "unknown").SetInt(Key("sound_id"), 3);
    AddEntry(table, "g", 2, nullptr).SetInt(Key("sound_id"), 5);
    AddEntry(table, "h", -1, "untyped").SetInt(Key("sound_id"), 6);
    table.CreateChild(Key("i")).SetString(Key("event_name"), "no_type");
    AddEntry(table, "j", 2, "forced").SetInt(Key("sound_id"), 9);
    table.GetChild(Key("j")).SetInt(Key("force_execute"), 1);
    Central().Apply(settings);

    EXPECT_FLOAT_EQ(Central().GetMinimumRange(), 5.0f);
    EXPECT_FLOAT_EQ(Central().GetMaximumRange(), 50.0f) << "an absent key keeps its value";
    std::vector<int32_t> sounds;
    int32_t forced = 0;
    for (const auto& entry : Central().GetEntries())
    {
        // Both cue entries show up as -1 here, so one sorted list checks how many entries were
        // kept and which sounds they hold, independent of the table's order.
        sounds.push_back(entry->expressions.empty() ? -1 : entry->expressions[0].soundId);
        forced += entry->force;
    }
    std::sort(sounds.begin(), sounds.end());
    EXPECT_EQ(sounds, (std::vector<int32_t>{-1, -1, 4, 9})) << "two cue entries and two sounds";
    EXPECT_EQ(forced, 1);

    NTest::CDiagnostics diagnostics;
    EXPECT_TRUE(Central().Load(""));
    EXPECT_FALSE(Central().Load("settings\\no_such_expressions.bin"));
    EXPECT_EQ(diagnostics.CountContaining("does not open"), 1u);
}

TEST_F(CharacterExpressionTest, OneExpressionHalvesPerceptionAndStartsTheGlobalPause)
{
    PlaceCharacter(CVector3f(0.0f, 0.0f, 10.0f));
    SCharacterExpressionRecord expression;
    expression.kind = SCharacterExpressionRecord::kSoundKind;
    expression.soundId = 3;
    ASSERT_TRUE(m_character.QueueExpression(expression));
    EXPECT_EQ(m_sounds->played, std::vector<int32_t>{3});
    EXPECT_TRUE(Central().HasFired());
    const float pause = m_character.GetExpression()->GetPauseTimer();
    EXPECT_GE(pause, 30.0f);
    EXPECT_LE(pause, 40.0f);

    // A zero step handles the fired expression without letting time pass, so the values below are
    // the ones just set, before any recovery or countdown.
    Central().Update(0.0f);
    EXPECT_FLOAT_EQ(Central().GetPerception(), 0.5f);
    EXPECT_FLOAT_EQ(Central().GetCurrentRange(), 30.0f);
    EXPECT_GE(Central().GetGlobalPauseTimer(), 5.0f);
    EXPECT_LE(Central().GetGlobalPauseTimer(), 6.0f);
    EXPECT_FALSE(Central().HasFired());

    // Regained at 0.1 per second: the range is back at its maximum after 5 s,
    // and stays there.
    for (int second = 0; second < 6; ++second)
        Central().Update(1.0f);
    EXPECT_FLOAT_EQ(Central().GetPerception(), 1.0f);
    // The range is 30 at perception 0.5 and 50 at 1, so each 0.1 adds 4 and the step at 0.9 gives
    // 46. The bound leaves a little room for rounding.
    EXPECT_GE(Central().GetCurrentRange(), 45.9f) << "the last step below 1 set it";
    EXPECT_LE(Central().GetGlobalPauseTimer(), 0.0f);
}

TEST_F(CharacterExpressionTest, TheCameraMustBeWithinTheCurrentRange)
{
    SCharacterExpressionRecord expression;
    expression.kind = SCharacterExpressionRecord::kSoundKind;
    PlaceCharacter(CVector3f(0.0f, 0.0f, 50.5f));
    EXPECT_FALSE(m_character.QueueExpression(expression)) << "beyond the range";
    // The refused attempt before this must not start a pause, or this one would fail too. The
    // limit itself is inclusive.
    PlaceCharacter(CVector3f(0.0f, 0.0f, 50.0f));
    EXPECT_TRUE(m_character.QueueExpression(expression)) << "exactly at the range";
    EXPECT_FALSE(m_character.QueueExpression(expression)) << "the character's own pause";
}

TEST_F(CharacterExpressionTest, EventsOfCharactersPlayForcedOrThrottled)
{
    CPropertyContainer settings;
    CPropertyContainer& table = settings.CreateChild(Key("event_lookup_table"));
    AddEntry(table, "a", 2, "expr_pain").SetInt(Key("sound_id"), 1);
    table.GetChild(Key("a")).SetInt(Key("force_execute"), 1);
    AddEntry(table, "b", 2, "expr_breath").SetInt(Key("sound_id"), 2);
    Central().Apply(settings);
    // Five units is well inside even the halved range of 30, so distance cannot be what silences
    // the second breath.
    PlaceCharacter(CVector3f(0.0f, 0.0f, 5.0f));

    CSendEvent pain;
    pain.Parse("expr_pain", "animation_track_event");
    CSendEvent breath;
    breath.Parse("expr_breath", "animation_track_event");
    // Holds the same values as the character's own record; only its address differs, and that
    // alone makes the resolver return null.
    NAnimationSystem::STrackEventRecord stranger{0.0f, nullptr, nullptr};
    breath.Send(&stranger);
    EXPECT_TRUE(m_sounds->played.empty()) << "only characters count";

    breath.Send(&m_record);
    EXPECT_EQ(m_sounds->played, std::vector<int32_t>{2});
    // Lets the central take up the first breath and start its global pause. With no time elapsed,
    // the pause is still running for both sends that follow.
    Central().Update(0.0f);
    breath.Send(&m_record);
    EXPECT_EQ(m_sounds->played.size(), 1u) << "throttled during the global pause";
    pain.Send(&m_record);
    EXPECT_EQ(m_sounds->played, (std::vector<int32_t>{2, 1})) << "forced";
}
} // namespace NCharacterExpressionTest
