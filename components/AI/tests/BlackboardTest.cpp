/*
 * Checks the blackboard, a store of typed values under interned keys in which each entry carries
 * an age and a lifetime. The fixture starts the memory pools before a test and shuts them down
 * after it, so blackboards and value pointers have to live inside the test body. Stream tests
 * either write a real blackboard and read it back, or assemble bytes by hand from the small
 * helpers, which pins the layout independently of the writer. Order tests look at key ids, because
 * entries are sorted by id and not by text.
 */
#include "AI/Blackboard.h"
#include "AI/AIMemory.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

using namespace NVumAI;

namespace
{
using TKey = TFactoryKey;

std::vector<uint8_t> Written(const CBlackboard& blackboard)
{
    NTest::CMemoryWriteStream stream;
    blackboard.WriteToStream(stream);
    return stream.bytes;
}

// The stream gets just a pointer and a size, so the caller's bytes must stay alive until the read
// returns.
bool ReadInto(CBlackboard& blackboard, const std::string& bytes)
{
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    return blackboard.ReadFromStream(stream);
}

bool ReadInto(CBlackboard& blackboard, const std::vector<uint8_t>& bytes)
{
    return ReadInto(blackboard, std::string(bytes.begin(), bytes.end()));
}

// A 32-bit length followed by the characters, with no terminator: "a" takes five bytes, the length
// 1 and then the letter.
std::string Text(const std::string& text) { return NTest::Le32(uint32_t(text.size())) + text; }
// Writes the bit pattern and not a converted number: 0.5f goes out as 0x3F000000, where a plain
// cast to an integer would give 0.
std::string Float(float value) { return NTest::Le32(std::bit_cast<uint32_t>(value)); }

// One entry of the stream form holding an int (its code looked up).
std::string IntEntry(const std::string& key, int value)
{
    // The type code is asked of a live value, so these fixtures need no change if the codes are
    // renumbered.
    CBBInt probe;
    // The order is key text, two floats, type code, value. For the key "a" that makes 5 + 4 + 4 +
    // 4 + 4 = 21 bytes.
    return Text(key) + Float(0.5f) + Float(0.0f) + NTest::Le32(uint32_t(GetStreamTypeCode(probe))) +
           NTest::Le32(uint32_t(value));
}

// Returns the ids in the order the blackboard iterates them, so a sortedness check on the result
// is a check on the container.
std::vector<int32_t> KeyIds(const CBlackboard& blackboard)
{
    std::vector<int32_t> ids;
    for (const auto& entry : blackboard.GetEntries())
        ids.push_back(entry.key.GetId());
    return ids;
}
} // namespace

class AIBlackboard : public ::testing::Test
{
protected:
    // Values are allocated from the pools, so the pools must be up before the first SetValue.
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

// An entry goes once its age reaches its lifetime, unless somebody outside still holds the value.
// A lifetime of 0 means it does not expire.
TEST_F(AIBlackboard, ExpiryHonoursLifetimeAndHolders)
{
    CBlackboard blackboard;
    const TKey forever("Forever"), timed("Timed"), held("Held");
    blackboard.SetValue(forever, 1, 0.0f);
    blackboard.SetValue(timed, 2, 2.0f);
    blackboard.SetValue(held, 3, 2.0f);
    // This extra reference is what keeps the entry past its lifetime; "timed" has the same
    // lifetime and no holder.
    CBlackboard::TValuePtr holder = blackboard.GetValue(held);

    blackboard.Update(1.0f);
    EXPECT_EQ(blackboard.GetSize(), 3u);
    // Both timed entries reach age 2.0 here, equal to their lifetime: the unheld one is dropped,
    // the held one stays and goes on ageing.
    blackboard.Update(1.0f);
    EXPECT_FALSE(blackboard.FindEntry(timed));
    ASSERT_TRUE(blackboard.FindEntry(held));
    EXPECT_FLOAT_EQ(blackboard.FindEntry(held)->age, 2.0f);
    holder.Reset();
    // No time passes, yet the entry goes: the overdue age is still there, and every update looks
    // at the holders anew.
    blackboard.Update(0.0f);
    EXPECT_FALSE(blackboard.FindEntry(held));
    blackboard.Update(1.0e6f);
    EXPECT_TRUE(blackboard.FindEntry(forever));
}

TEST_F(AIBlackboard, SettingResetsAgeAndLifetimeAndKeepsTheType)
{
    CBlackboard blackboard;
    const TKey key("Count");
    // SetValue hands back the stored value itself, so this pointer can watch later writes without
    // another lookup.
    CBlackboard::TValuePtr stored = blackboard.SetValue(key, 5, 3.0f);
    blackboard.Update(2.0f);

    // A float over an int leaves the int, but the entry is touched.
    CBlackboard::TValuePtr same = blackboard.SetFloat(key, 9.5f, 0.0f);
    EXPECT_EQ(same, stored);
    EXPECT_EQ(*CBBInt::GetValuePtr(stored.Get()), 5);
    // Reading an int through the float type yields the float default, 0.0, which also shows that
    // 9.5 was not stored anywhere.
    EXPECT_FLOAT_EQ(*CBBFloat::GetValuePtr(stored.Get()), 0.0f);
    // The age had reached 2.0. The refused write still put it back to 0 and replaced the lifetime
    // 3.0 with 0.0.
    EXPECT_FLOAT_EQ(blackboard.FindEntry(key)->age, 0.0f);
    EXPECT_FLOAT_EQ(blackboard.FindEntry(key)->lifetime, 0.0f);

    // The same type writes in place: every holder sees it.
    blackboard.SetValue(key, 6, 1.0f);
    EXPECT_EQ(*CBBInt::GetValuePtr(stored.Get()), 6);
    EXPECT_FLOAT_EQ(blackboard.FindEntry(key)->lifetime, 1.0f);
}

TEST_F(AIBlackboard, ReadingWithResetAgeKeepsAFactAlive)
{
    CBlackboard blackboard;
    const TKey key("Seen");
    for (bool reset : {true, false})
    {
        // The entry survives the first round, so the second round depends on this write to start
        // its age from zero again.
        blackboard.SetValue(key, true, 1.5f);
        blackboard.Update(1.0f);
        blackboard.GetValue(key, reset);
        blackboard.Update(1.0f);
        EXPECT_EQ(blackboard.FindEntry(key) != nullptr, reset);
    }
}

TEST_F(AIBlackboard, TypedReadsFallBackToDefaults)
{
    CBlackboard blackboard;
    // A literal must end up as a string. By the language's own rules a character pointer converts
    // to bool in preference to std::string, so this call guards the overload choice.
    blackboard.SetValue(TKey("Name"), "deer");
    blackboard.SetVector(TKey("Where"), CVector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(*CBBString::GetValuePtr(blackboard.GetValue(TKey("Name")).Get()), "deer");
    EXPECT_EQ(*CBBVector::GetValuePtr(blackboard.GetValue(TKey("Where")).Get()), CVector3f(1.0f, 2.0f, 3.0f));
    // An entry of another type reads as the default of the type asked for, not as a
    // reinterpretation of its bytes.
    EXPECT_EQ(*CBBString::GetValuePtr(blackboard.GetValue(TKey("Where")).Get()), "");
    EXPECT_FALSE(blackboard.GetValue(TKey("Missing")));
    // A null value gives a pointer to a default, so callers may dereference the result without
    // testing whether the key exists.
    EXPECT_EQ(*CBBBool::GetValuePtr(nullptr), false);
    EXPECT_EQ(*CBBVector::GetValuePtr(nullptr), CVector3f());
    // Removing an absent key changes nothing; the two entries set above remain.
    blackboard.RemoveValue(TKey("Missing"));
    EXPECT_EQ(blackboard.GetSize(), 2u);
}

// Keys are interned in one order and inserted in another, so each insert has to find its own
// place. Sorted order matters because lookups and comparisons must still work after entries are
// removed and added again.
TEST_F(AIBlackboard, EntriesStaySortedThroughInsertsAndRemovals)
{
    CBlackboard blackboard;
    std::vector<TKey> keys;
    for (const char* name : {"k5", "k1", "k4", "k2", "k3", "k0"})
        keys.emplace_back(name);
    for (size_t i : {3u, 0u, 5u, 1u, 4u, 2u})
        blackboard.SetValue(keys[i], int(i));
    blackboard.RemoveValue(keys[4]);
    blackboard.RemoveValue(keys[0]);
    blackboard.SetValue(keys[0], 0);
    const std::vector<int32_t> ids = KeyIds(blackboard);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Index 4 is left out because its key was removed. Each value equals its index, so a key
    // paired with the wrong value would show.
    for (size_t i : {0u, 1u, 2u, 3u, 5u})
        EXPECT_EQ(*CBBInt::GetValuePtr(blackboard.GetValue(keys[i]).Get()), int(i));
}

TEST_F(AIBlackboard, CopiesCloneAndCompareByValue)
{
    CBlackboard original;
    original.SetValue(TKey("A"), 1);
    original.SetValue(TKey("B"), std::string("text"), 4.0f);
    original.SetFloat(TKey("C"), 0.25f);
    CBlackboard copy(original);
    EXPECT_EQ(copy, original);
    // Value pointers compare by address, so this proves that the copy has its own objects although
    // the blackboards compare equal.
    EXPECT_NE(copy.GetValue(TKey("A")), original.GetValue(TKey("A")));

    // A write of the same type happens in place, so a shared value would have changed the original
    // too.
    copy.SetValue(TKey("A"), 2);
    EXPECT_EQ(*CBBInt::GetValuePtr(original.GetValue(TKey("A")).Get()), 1);
    EXPECT_NE(copy, original);
    copy = original;
    EXPECT_EQ(copy, original);
    copy.RemoveValue(TKey("C"));
    EXPECT_NE(copy, original);
    // Same key, another type: not equal.
    copy.SetValue(TKey("C"), 0);
    EXPECT_NE(copy, original);
}

TEST_F(AIBlackboard, StreamFormRoundTrips)
{
    CBlackboard original;
    original.SetValue(TKey("Name"), "stag");
    original.SetValue(TKey("Count"), -7, 3.0f);
    original.SetValue(TKey("Alert"), true);
    original.SetFloat(TKey("Threat"), 0.75f, 2.0f);
    original.SetVector(TKey("Home"), CVector3f(-1.0f, 200.5f, 3.0f));
    // Gives the entries an age other than zero; otherwise a reader that dropped the age would
    // pass.
    original.Update(0.5f);

    CBlackboard read;
    ASSERT_TRUE(ReadInto(read, Written(original)));
    EXPECT_EQ(read, original);
    // Age 0.5 and lifetime 3.0 differ, so a reader that swapped the two floats would be caught
    // here.
    EXPECT_FLOAT_EQ(read.FindEntry(TKey("Count"))->age, 0.5f);
    EXPECT_FLOAT_EQ(read.FindEntry(TKey("Count"))->lifetime, 3.0f);
}

TEST_F(AIBlackboard, AStreamReadUnderAnotherInterningOrderComparesEqual)
{
    // Written by a process that interned the keys in text order; this one
    // interned them the other way round, so their ids run backwards.
    const char* const names[] = {"order-first", "order-second", "order-third"};
    std::string bytes = NTest::Le32(3);
    CBBString probe;
    for (const char* name : names)
        bytes += Text(name) + Float(0.0f) + Float(0.0f) + NTest::Le32(uint32_t(GetStreamTypeCode(probe))) +
                 Text(name);
    // Declarators are initialised from left to right, so "third" is interned first and gets the
    // lowest id. This works just as long as nothing interned these texts earlier, which the next
    // assertion guards.
    const TKey third(names[2]), second(names[1]), first(names[0]);
    ASSERT_LT(third.GetId(), first.GetId());

    CBlackboard expected;
    // Each value repeats its key's text, so an entry that lost its own value during sorting would
    // not compare equal.
    for (const TKey& key : {first, second, third})
        expected.SetValue(key, std::string(key.GetText()));
    CBlackboard read;
    ASSERT_TRUE(ReadInto(read, bytes));
    EXPECT_EQ(read, expected);
    const std::vector<int32_t> ids = KeyIds(read);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(*CBBString::GetValuePtr(read.GetValue(first).Get()), "order-first");
}

// A refused stream must leave the blackboard as it was and report why, so reading has to finish
// checking before it replaces anything.
TEST_F(AIBlackboard, HostileStreamsAreRefusedAndChangeNothing)
{
    CBBInt intProbe;
    const std::string intCode = NTest::Le32(uint32_t(GetStreamTypeCode(intProbe)));
    struct SCase
    {
        const char* name;
        std::string bytes;
        // Part of the message expected. It ties each case to its own check, so a stream refused
        // for some other reason fails the test.
        const char* diagnostic;
    };
    // Each stream breaks one rule. The 5000-character key has all its bytes, so its length alone
    // is refused, while the 40-character key has just 20 behind it. The truncated value offers two
    // bytes where an int needs four. In the last case both entries are valid and just the key
    // repeats.
    const SCase cases[] = {
        {"empty", "", "no entry count"},
        {"count beyond the bytes", NTest::Le32(1000) + IntEntry("a", 1), "entry count beyond"},
        {"negative count", NTest::Le32(uint32_t(-1)) + IntEntry("a", 1), "entry count beyond"},
        {"negative key length", NTest::Le32(1) + NTest::Le32(uint32_t(-5)) + std::string(16, '\0'),
         "bad key text"},
        {"overlong key length",
         NTest::Le32(1) + NTest::Le32(5000) + std::string(5000, 'x') + std::string(16, '\0'), "bad key text"},
        {"key past the end", NTest::Le32(1) + NTest::Le32(40) + std::string(20, 'x'), "bad key text"},
        {"unknown type code",
         NTest::Le32(1) + Text("a") + Float(0) + Float(0) + NTest::Le32(99) + NTest::Le32(1),
         "no value type"},
        {"negative type code",
         NTest::Le32(1) + Text("a") + Float(0) + Float(0) + NTest::Le32(uint32_t(-1)) + NTest::Le32(1),
         "no value type"},
        {"truncated value", NTest::Le32(1) + Text("a") + Float(0) + Float(0) + intCode + "xy",
         "truncated value"},
        {"repeated key", NTest::Le32(2) + IntEntry("a", 1) + IntEntry("a", 2), "repeated"},
    };
    for (const SCase& c : cases)
    {
        // Made anew for each case, so a message from one stream cannot satisfy the next.
        NTest::CDiagnostics diagnostics;
        CBlackboard blackboard;
        // An existing entry makes a cleared or half-filled blackboard visible after the failed
        // read.
        blackboard.SetValue(TKey("Kept"), 42, 5.0f);
        const CBlackboard before(blackboard);
        EXPECT_FALSE(ReadInto(blackboard, c.bytes)) << c.name;
        EXPECT_EQ(blackboard, before) << c.name;
        EXPECT_TRUE(diagnostics.Saw(c.diagnostic)) << c.name;
    }
}

TEST_F(AIBlackboard, ContainerFormHoldsValueAndLifetimePerEntry)
{
    CBlackboard blackboard;
    blackboard.SetValue(TKey("Count"), 3, 2.5f);
    blackboard.SetValue(TKey("Alert"), true);
    blackboard.SetVector(TKey("Home"), CVector3f(1.0f, 2.0f, 3.0f));
    CPropertyContainer container;
    // Put there to show that saving replaces the container's content and does not add to it.
    container.SetInt(CPropertyContainer::MakeKey("Stale"), 1);
    blackboard.SaveToContainer(container);

    EXPECT_FALSE(container.Contains(CPropertyContainer::MakeKey("Stale")));
    EXPECT_EQ(container.CountChildren(), 3u);
    const auto value = CPropertyContainer::MakeKey("Value");
    const auto lifetime = CPropertyContainer::MakeKey("LifeTime");
    int32_t count = 0;
    // A bool is saved as an int, hence GetInt and the expected 1. Starting from 0 makes an
    // unwritten result show.
    int32_t alert = 0;
    float countLifetime = 0.0f;
    CVector3f home;
    EXPECT_TRUE(container.GetChild(CPropertyContainer::MakeKey("Count")).GetInt(value, count));
    EXPECT_TRUE(container.GetChild(CPropertyContainer::MakeKey("Count")).GetFloat(lifetime, countLifetime));
    EXPECT_TRUE(container.GetChild(CPropertyContainer::MakeKey("Alert")).GetInt(value, alert));
    EXPECT_TRUE(container.GetChild(CPropertyContainer::MakeKey("Home")).GetVec3(value, home));
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(countLifetime, 2.5f);
    EXPECT_EQ(alert, 1);
    EXPECT_EQ(home, CVector3f(1.0f, 2.0f, 3.0f));
}

TEST_F(AIBlackboard, ValuesComeFromTheirPoolAndGoBackWithTheLastHolder)
{
    CBlackboard blackboard;
    CBlackboard::TValuePtr value = blackboard.SetValue(TKey("Count"), 3, 1.0f);
    EXPECT_TRUE(MemOwns(value.Get(), EMemPool::Object));
    // One reference belongs to the blackboard, the other to the local pointer.
    EXPECT_EQ(value->GetReferenceCount(), 2);
    blackboard.RemoveValue(TKey("Count"));
    EXPECT_EQ(value->GetReferenceCount(), 1);
    // The removed value still occupies its pool slot, because the local pointer holds it.
    EXPECT_EQ(CBBInt::GetPool()->GetInUse(), 1);
    value.Reset();
    // The pool itself goes with its last value, so callers have to expect a null pool.
    EXPECT_EQ(CBBInt::GetPool(), nullptr);
}
