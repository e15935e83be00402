/*
 * Builds animation set property trees in memory, writes them out in the binary property format and
 * loads the bytes back, so reading and look-ups are tested together. The helpers grow a tree one
 * list item at a time; SetBytes puts it under the "AnimationSet" key and Load hands the bytes to
 * CAnimationSet::CreateResource. The fixture registers its own manager first, because
 * CreateResource gives nothing without one. Sets are shared through that manager by name, so
 * loading the same name twice in one test gives back the first set for as long as something holds
 * it.
 */
#include "Game/Animation/AnimationSet.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationSetManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace NAnimationSystem;

namespace
{
using CSetFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Entries are addressed by the number made from a name, so a misspelt name still compiles and
// shows up only as a value the loader does not find.
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// The format must hold exactly one %d: "anim_file %d" with 12 gives the key of "anim_file 12".
uint32_t NumberedKey(const char* format, int number)
{
    // Longer texts are cut to 31 characters, which could give two numbers the same key;
    // "additive_file 39", the longest used here, has 16.
    char text[32];
    std::snprintf(text, sizeof(text), format, number);
    return Key(text);
}

// Lists keep their items under their positions, so file order survives.
CPropertyContainer& AddItem(CPropertyContainer& list)
{
    // The count before the insert is the new key: 0 for the first item, 1 for the second. This
    // holds only while a list gains items this way and loses none; after a removal the count would
    // name a key already in use.
    return list.CreateChild(uint32_t(list.GetEntryCount()));
}

CPropertyContainer& List(CPropertyContainer& set, const char* name)
{
    // A list that is already there is extended, which lets several calls add items under one name.
    // An entry of another kind does not count as a list.
    if (set.GetEntryKind(Key(name)) == CPropertyContainer::kEntryChild)
        return set.GetChild(Key(name));
    return set.CreateChild(Key(name));
}

CPropertyContainer& AddAnimation(CPropertyContainer& set, const char* id)
{
    // The entry is returned by reference, so a test can go on adding keys to it in place.
    CPropertyContainer& entry = AddItem(List(set, "AnimFiles"));
    entry.SetString(Key("animation_id"), id);
    return entry;
}

// The value comes in as a float for both kinds of table; asInt decides how it is stored, and a
// fraction would be cut off on the way to an integer.
void AddPairItem(CPropertyContainer& set, const char* list, const char* from, const char* to,
                 const char* valueKey, float value, bool asInt)
{
    CPropertyContainer& item = AddItem(List(set, list));
    item.SetString(Key("from_anim_id"), from);
    item.SetString(Key("to_anim_id"), to);
    if (asInt)
        item.SetInt(Key(valueKey), int32_t(value));
    else
        item.SetFloat(Key(valueKey), value);
}

void AddVariations(CPropertyContainer& set, const char* from, const std::vector<const char*>& targets)
{
    // Each call adds an item of its own, even for a `from` that already has one, so a test can
    // spread one animation's variations over several items.
    CPropertyContainer& item = AddItem(List(set, "AnimationVariations"));
    item.SetString(Key("from_anim_id"), from);
    CPropertyContainer& to = item.CreateChild(Key("ToAnims"));
    for (const char* target : targets)
        to.SetString(uint32_t(to.GetEntryCount()), target);
}

std::vector<uint8_t> SetBytes(const CPropertyContainer& set)
{
    CPropertyContainer root;
    root.SetChild(Key("AnimationSet"), set);
    NTest::CMemoryWriteStream stream;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value. After a failed write the test is marked failed but goes on with whatever bytes there
    // are.
    EXPECT_TRUE(CSetFile::WriteBinaryContainer(stream, root));
    return stream.bytes;
}

} // namespace

class AnimationSetTest : public ::testing::Test
{
protected:
    AnimationSetTest() { CAnimationSetManager::SetInstance(&m_manager); }

    // The default name is the same for every call, so a test that needs two different sets must
    // pass names.
    std::shared_ptr<CAnimationSet> Load(const CPropertyContainer& set, const std::string& name = "Test.asb")
    {
        // This buffer is freed on return, so the checks in the tests run on a set whose input
        // bytes no longer exist.
        const std::vector<uint8_t> bytes = SetBytes(set);
        // The cast is unchecked and keeps a null pointer null, so a failed load reaches the test's
        // ASSERT_TRUE.
        return std::static_pointer_cast<CAnimationSet>(
            CAnimationSet::CreateResource(name, bytes.data(), uint32_t(bytes.size())));
    }

    // gtest makes a new fixture object for each test, so each test registers a manager of its own.
    CAnimationSetManager m_manager;
};

TEST_F(AnimationSetTest, EntriesReadFilesAdditivesAndDefaults)
{
    CPropertyContainer set;
    CPropertyContainer& both = AddAnimation(set, "both");
    // Both the single file and the list are given; only "single.anim" may come out.
    both.SetString(Key("anim_file"), "single.anim");
    both.CreateChild(Key("SubFiles")).SetString(NumberedKey("anim_file %d", 0), "ignored.anim");
    // The result must be empty: neither this -1 nor the 0 offered by the list below becomes an
    // index.
    both.SetInt(Key("additive"), -1);
    both.CreateChild(Key("AdditiveFiles")).SetInt(NumberedKey("additive_file %d", 0), 0);
    both.SetInt(Key("play_mode"), 9);
    both.SetFloat(Key("transition_from_time"), 0.4f);

    CPropertyContainer& many = AddAnimation(set, "many");
    // The loop still writes to subFiles after its sibling AdditiveFiles has been created, so it
    // relies on child references staying valid while the parent gains entries.
    CPropertyContainer& subFiles = many.CreateChild(Key("SubFiles"));
    CPropertyContainer& additives = many.CreateChild(Key("AdditiveFiles"));
    for (int i = 0; i < 40; ++i)
    {
        if (i != 3) // a missing text still takes its place
            subFiles.SetString(NumberedKey("anim_file %d", i), ("part" + std::to_string(i)).c_str());
        else
            subFiles.SetInt(NumberedKey("anim_file %d", i), 7);
        // Odd places hold their own number and even ones -1, which the loader leaves out, so the
        // kept indices are 1, 3, 5 and so on.
        additives.SetInt(NumberedKey("additive_file %d", i), i % 2 ? i : -1);
    }
    many.SetInt(Key("play_mode"), 3);
    many.CreateChild(Key("transition_from_time")); // an object, not a value

    const auto loaded = Load(set);
    ASSERT_TRUE(loaded);
    const CAnimationTrack* single = loaded->FindAnimationEntry("both");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->files, std::vector<std::string>{"single.anim"});
    EXPECT_TRUE(single->additiveIndices.empty());
    // The 9 in the file does not come through; 1 is expected in its place.
    EXPECT_EQ(single->playMode, 1);
    // This and the next two keys were not written, so these are the defaults of an entry that
    // exists.
    EXPECT_FLOAT_EQ(single->transitionToTime, 0.1f);
    EXPECT_FLOAT_EQ(single->playbackSpeed, 1.0f);
    EXPECT_FLOAT_EQ(single->scriptBlendSpeed, -1.0f);

    const CAnimationTrack* parts = loaded->FindAnimationEntry("many");
    ASSERT_TRUE(parts);
    // Of the 40 files written, the loader keeps 32, so "part31" is the last one. The ASSERT also
    // guards the indexing below.
    ASSERT_EQ(parts->files.size(), 32u);
    EXPECT_EQ(parts->files[31], "part31");
    EXPECT_EQ(parts->files[3], "");
    EXPECT_EQ(parts->additiveIndices.size(), 16u); // the odd ones of the first 32
    EXPECT_EQ(parts->additiveIndices.back(), 31);
    // The key exists but holds a child, so it reads like a missing one.
    EXPECT_FLOAT_EQ(parts->transitionFromTime, -1.0f);
    EXPECT_TRUE(loaded->IsVariationPlayMode("many"));
    EXPECT_FALSE(loaded->IsVariationPlayMode("both"));
}

TEST_F(AnimationSetTest, TablesAndTheirLookUps)
{
    CPropertyContainer set;
    AddAnimation(set, "walk").SetFloat(Key("transition_to_time"), 0.3f);
    CPropertyContainer& run = AddAnimation(set, "run");
    run.SetFloat(Key("transition_from_time"), 0.7f);
    // The 2 stored here is read back as 1 by GetTransitionMode, so do not expect the raw number.
    run.SetInt(Key("transition_mode"), 2);
    run.SetFloat(Key("playback_speed"), 1.5f);
    AddAnimation(set, "idle");
    CPropertyContainer& state = AddItem(set.CreateChild(Key("StateToAnimation")));
    state.SetString(Key("state_id"), "S_WALK");
    state.SetString(Key("animation_id"), "walk");
    CPropertyContainer& modifier = AddItem(set.CreateChild(Key("ModifierTable")));
    modifier.SetString(Key("modifier"), "M_TIRED");
    CPropertyContainer& swap = modifier.CreateChild(Key("swap"));
    swap.SetString(Key("from_anim_id"), "walk");
    swap.SetString(Key("to_anim_id"), "idle");
    // The two items for "idle" must join into one list in file order: b, a, c, neither sorted nor
    // replaced by the later item.
    AddVariations(set, "idle", {"b", "a"});
    AddVariations(set, "idle", {"c"});
    AddPairItem(set, "TransitionTimes", "walk", "run", "time", 0.25f, false);
    AddPairItem(set, "TransitionModes", "idle", "walk", "mode", 5, true);
    // The look-up gives 2 for a pair without an entry, so a stored 0 proves that the entry was
    // read.
    AddPairItem(set, "CustomReferenceFrameTranslationBlendModes", "walk", "run", "mode", 0, true);
    CPropertyContainer& start = AddItem(set.CreateChild(Key("VariedAnimationStartVariations")));
    start.SetString(Key("base_anim_id"), "idle");
    start.SetInt(Key("start_variation_index"), 2);
    CPropertyContainer& custom = AddItem(set.CreateChild(Key("CustomPlayTimeSupport")));
    custom.SetString(Key("anim_id"), "run");
    // A number other than 1, to show that 4 also counts as enabled.
    custom.SetInt(Key("enabled"), 4);
    const auto loaded = Load(set);
    ASSERT_TRUE(loaded);

    EXPECT_EQ(loaded->GetAnimationForState("S_WALK"), AnimationIdString("walk"));
    EXPECT_EQ(loaded->GetAnimationForState("S_SWIM"), AnimationIdString());
    EXPECT_EQ(loaded->GetModifiedAnimation("M_TIRED", "walk"), AnimationIdString("idle"));
    // With no swap for the animation, or an unknown modifier, the animation comes back unchanged.
    EXPECT_EQ(loaded->GetModifiedAnimation("M_TIRED", "run"), AnimationIdString("run"));
    EXPECT_EQ(loaded->GetModifiedAnimation("M_HAPPY", "walk"), AnimationIdString("walk"));
    const auto* variations = loaded->GetVariations("idle");
    ASSERT_TRUE(variations);
    EXPECT_EQ(*variations, (std::vector<AnimationIdString>{"b", "a", "c"}));
    EXPECT_EQ(loaded->GetStartVariationIndex("idle"), 2);
    EXPECT_EQ(loaded->GetStartVariationIndex("walk"), -1);
    EXPECT_TRUE(loaded->HasCustomPlayTime("run"));
    EXPECT_FALSE(loaded->HasCustomPlayTime("walk"));

    // The rows go down the order of fallbacks. "run" to "walk" does not find the 0.25 stored for
    // "walk" to "run": pairs have a direction.
    const struct
    {
        const char *from, *to;
        bool useFrom;
        float time;
    } times[] = {
        {"walk", "run", true, 0.25f}, // the pair wins
        {"run", "walk", true, 0.7f},  // the from time when asked for
        {"run", "walk", false, 0.3f}, // else the to time
        {"walk", "idle", true, 0.1f}, // no from time given: the default to time
    };
    for (const auto& t : times)
        EXPECT_FLOAT_EQ(loaded->GetTransitionTime(t.from, t.to, t.useFrom), t.time) << t.from << t.to;

    EXPECT_EQ(loaded->GetTransitionMode("walk", "run"), 1); // the to animation's mode
    EXPECT_EQ(loaded->GetTransitionMode("walk", "idle"), 0);
    EXPECT_EQ(loaded->GetReferenceFrameBlendMode("walk", "run"), 0);
    EXPECT_EQ(loaded->GetReferenceFrameBlendMode("run", "walk"), 2);
    EXPECT_FLOAT_EQ(loaded->GetPlaybackSpeed("run"), 1.5f);

    NTest::CDiagnostics diagnostics;
    const AnimationIdString missing("nowhere");
    // An unknown animation gives other values than an entry's defaults: speed 0 instead of 1, to
    // time 0 instead of 0.1. Each of the four getters reports it once, hence the count of 4.
    EXPECT_FLOAT_EQ(loaded->GetPlaybackSpeed(missing), 0.0f);
    EXPECT_FLOAT_EQ(loaded->GetTransitionFromTime(missing), -1.0f);
    EXPECT_FLOAT_EQ(loaded->GetTransitionToTime(missing), 0.0f);
    EXPECT_EQ(loaded->GetTransitionModeOf(missing), 0);
    EXPECT_EQ(diagnostics.CountContaining("Failed to find an animation with id: " +
                                          std::to_string(missing.GetId()) + " and name nowhere"),
              4u);
    // A state without an animation asks with no name: nothing to report.
    EXPECT_FLOAT_EQ(loaded->GetPlaybackSpeed(AnimationIdString()), 0.0f);
    EXPECT_EQ(diagnostics.CountContaining("Failed to find an animation"), 4u);
}

TEST_F(AnimationSetTest, ListKeysHoldingValuesAreIgnored)
{
    CPropertyContainer set;
    AddAnimation(set, "walk");
    // A number and a text stand where lists belong; the load must still succeed and keep the one
    // animation.
    set.SetInt(Key("StateToAnimation"), 1);
    set.SetString(Key("TransitionTimes"), "none");
    const auto loaded = Load(set);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetAnimationCount(), 1u);
    EXPECT_EQ(loaded->GetAnimationForState("S_WALK"), AnimationIdString());
}

TEST_F(AnimationSetTest, ManagerSharesSetsByBaseNameAndFillsThemOnce)
{
    CPropertyContainer first;
    AddAnimation(first, "walk");
    CPropertyContainer second;
    AddAnimation(second, "run");
    // Folder, slash style and letter case differ, but both names come down to "hunter".
    auto a = Load(first, "Animations\\Player\\Hunter.asb");
    auto b = Load(second, "other/folder/hunter.ASB");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->FindAnimationEntry("walk"));
    EXPECT_FALSE(a->FindAnimationEntry("run")); // filled once while alive

    // Unheld, a set goes; the next request builds a new one that can be filled.
    const std::weak_ptr<CAnimationSet> gone = a;
    // Both pointers hold the same set, so both must go before it can expire. That it does shows
    // the manager keeps no owning pointer.
    a.reset();
    b.reset();
    EXPECT_TRUE(gone.expired());
    const auto again = Load(second, "hunter");
    EXPECT_TRUE(again->FindAnimationEntry("run"));

    // A file that cannot be found still gives a set, an empty one, registered under its base name.
    const auto missing = m_manager.GetAnimationSetFromFile("Animations\\nowhere.asb");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->IsEmpty());
    EXPECT_EQ(m_manager.GetAnimationSet("NOWHERE"), missing);
}

// A plain TEST, so no fixture registers a manager; it also depends on none being left registered
// by earlier tests.
TEST(AnimationSetResource, NeedsTheManager)
{
    const uint8_t bytes[4] = {};
    EXPECT_FALSE(CAnimationSet::CreateResource("x.asb", bytes, sizeof(bytes)));
}

#ifdef TERVOK_SAMPLE_DATA_DIR
// Built only when the sample directory is defined. The expected values mirror the sample file, so
// a change there must be matched here.
TEST_F(AnimationSetTest, ThePlayersSampleSetMapsTheSampleStates)
{
    const auto set = m_manager.GetAnimationSetFromFile(std::string(TERVOK_SAMPLE_DATA_DIR) +
                                                       "/Animations/Player/player.asb");
    ASSERT_TRUE(set);
    ASSERT_FALSE(set->IsEmpty());
    EXPECT_EQ(set->GetAnimationForState("S_STAND_IDLE"), AnimationIdString("idle"));
    EXPECT_EQ(set->GetModifiedAnimation("M_TIRED", "run"), AnimationIdString("walk"));
    const auto* variations = set->GetVariations("idle");
    ASSERT_TRUE(variations);
    EXPECT_EQ(*variations, std::vector<AnimationIdString>{"idle_fidget"});
    const CAnimationTrack* fidget = set->FindAnimationEntry("idle_fidget");
    ASSERT_TRUE(fidget);
    EXPECT_EQ(fidget->files.size(), 2u);
    EXPECT_EQ(fidget->additiveIndices, std::vector<int32_t>{1});
    EXPECT_FLOAT_EQ(set->GetTransitionTime("walk", "idle", true), 0.3f);
    EXPECT_EQ(m_manager.GetAnimationSet("PLAYER"), set);
}
#endif
