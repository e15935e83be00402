/*
 * Checks how a damageable turns hits into lost or regained health, which events it sends and
 * obeys, and how a table spreads damage over time. The fixture fills a property node with event
 * names and health, and an event log listens to the outgoing ones. Tests may still change the
 * node, since the object is built from it when they call Make. The tests of the table need no
 * fixture: they add entries, advance time with Update and collect what has built up for each
 * owner.
 */
#include "Game/World/Physics/Damageable.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/DamageOverTime.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace damageable_test
{
// Records the events it hears by name, with the damage of "damaged".
class CEventLog final : public NEvent::CEventHandler
{
public:
    // Name and handle are appended together, so the same index finds both later. The handles are
    // held by pointer, so they stay at their address when the vector grows.
    void Listen(const char* name)
    {
        auto handle = std::make_unique<CSendEvent>();
        handle->Parse(name);
        handle->Subscribe(this);
        names.emplace_back(name);
        handles.push_back(std::move(handle));
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        // Goes through all handles without stopping at a match, so a channel matching two of them
        // is logged twice.
        for (size_t i = 0; i < handles.size(); ++i)
            if (handles[i]->Contains(channel))
            {
                heard.push_back(names[i]);
                // The "damaged" event carries a pointer to a float with the amount. It is copied
                // here, and an event without data is logged by name alone.
                if (names[i] == "damaged" && data)
                    damage.push_back(*static_cast<float*>(data));
            }
    }
    std::vector<std::string> names;
    std::vector<std::unique_ptr<CSendEvent>> handles;
    std::vector<std::string> heard;
    std::vector<float> damage;
};

class CCountingDamageable : public CDamageable
{
public:
    void OnDestroyed() override { ++destroyed; }
    int destroyed = 0;
};

// The defaults make a plain wound: a stack key of -1 keeps it from being weakened by others, and
// it ends with its duration.
SDamageOverTimeTable::SEntry Wound(float duration, float rate, int32_t stackKey = -1, bool permanent = false)
{
    SDamageOverTimeTable::SEntry entry;
    entry.duration = duration;
    entry.rate = rate;
    entry.stackKey = stackKey;
    entry.permanent = permanent;
    return entry;
}
} // namespace damageable_test
using namespace damageable_test;

class DamageableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        using namespace NDamageableKeys;
        node.SetString(kKillEvents, "kill");
        node.SetString(kRestoreEvents, "restore");
        node.SetString(kInvulnerableOnEvents, "shield_on");
        node.SetString(kInvulnerableOffEvents, "shield_off");
        node.SetString(kHitEvents, "hit");
        node.SetString(kDamagedEvents, "damaged");
        node.SetString(kUndamagedEvents, "undamaged");
        node.SetString(kDestroyEvents, "destroyed");
        node.SetString(kRemovedEvents, "removed");
        // 60 of 100 leaves room for both damage and healing.
        node.SetFloat(CPropertyContainer::MakeKey("max_health"), 100.0f);
        node.SetFloat(CPropertyContainer::MakeKey("health"), 60.0f);
        // "low" belongs to no property above. The threshold test attaches it to an object itself.
        for (const char* name : {"hit", "damaged", "undamaged", "destroyed", "removed", "low"})
            log->Listen(name);
    }
    // The object sends "removed" when it dies, so it goes first, while the event system still
    // stands. The log follows before the system is withdrawn.
    void TearDown() override
    {
        object.reset();
        log.reset();
        CEventSystem::SetInstance(nullptr);
    }
    std::unique_ptr<CCountingDamageable> Make()
    {
        auto made = std::make_unique<CCountingDamageable>();
        made->SetProperties(node);
        return made;
    }

    CEventSystem events;
    CPropertyContainer node;
    std::unique_ptr<CEventLog> log = std::make_unique<CEventLog>();
    std::unique_ptr<CCountingDamageable> object;
};

TEST_F(DamageableTest, PropertiesSetHealthAndTheEventsFollowTheHit)
{
    object = Make();
    EXPECT_FLOAT_EQ(object->GetMaxHealth(), 100.0f);
    EXPECT_FLOAT_EQ(object->GetHealth(), 60.0f);
    // 60 less 25 leaves 35. "hit" is sent before "damaged", and the answer is the damage after
    // armour, of which there is none here.
    EXPECT_FLOAT_EQ(object->ApplyDamage(25.0f, 1, 0, true), 25.0f);
    EXPECT_FLOAT_EQ(object->GetHealth(), 35.0f);
    EXPECT_EQ(log->heard, (std::vector<std::string>{"hit", "damaged"}));
    EXPECT_EQ(log->damage, std::vector<float>{25.0f});
    EXPECT_FLOAT_EQ(object->GetPublishedHealth(), 35.0f);

    // Without apply only the answer and the events.
    EXPECT_FLOAT_EQ(object->ApplyDamage(5.0f, 1, 0, false), 5.0f);
    EXPECT_FLOAT_EQ(object->GetHealth(), 35.0f);

    SDamageHit hit{40.0f, 3};
    // The answer is the full 40 although 35 health was left: it is not cut down to what the object
    // could still lose.
    EXPECT_FLOAT_EQ(object->ApplyHit(&hit, 0), 40.0f);
    EXPECT_TRUE(object->IsDead());
    EXPECT_EQ(object->destroyed, 1);
    EXPECT_EQ(log->heard.back(), "destroyed");

    // Dead: nothing, not even the hit event.
    log->heard.clear();
    EXPECT_FLOAT_EQ(object->ApplyDamage(10.0f, 1, 0, true), 0.0f);
    EXPECT_TRUE(log->heard.empty());

    // Destruction is announced even for an object that is already dead.
    object.reset();
    EXPECT_EQ(log->heard, std::vector<std::string>{"removed"});
}

TEST_F(DamageableTest, ArmourModesSoftenTheirDamageType)
{
    struct SCase
    {
        int32_t mode;
        float protection;
        float amount;
        int32_t type;
        float expected;
    };
    // Mode 0 stops damage up to and including the protection and lets more through whole: 10 gives
    // 0, 11 gives 11. Mode 1 subtracts and stops at zero, so 10 against 4 gives 6 and against 40
    // gives 0. Mode 2 subtracts without that limit, so 3 against 5 gives -2. Mode 7 subtracts too:
    // 8 against 5 gives 3.
    const SCase cases[] = {
        {0, 10.0f, 10.0f, 0, 0.0f}, {0, 10.0f, 11.0f, 0, 11.0f}, {1, 4.0f, 10.0f, 0, 6.0f},
        {1, 40.0f, 10.0f, 0, 0.0f}, {2, 5.0f, 3.0f, 0, -2.0f},   {7, 5.0f, 8.0f, 0, 3.0f},
        {0, 10.0f, 5.0f, 1, 5.0f},  // another type is unarmoured
        {0, 10.0f, 5.0f, 10, 5.0f}, // area damage types lie outside the table
        {0, 10.0f, 5.0f, -1, 5.0f},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer armour;
        // Pair 0 of the keys protects against damage type 0, which is why the rows with another
        // type come out unchanged.
        armour.SetInt(NDamageableKeys::kArmourKeys[0].modeKey, c.mode);
        armour.SetFloat(NDamageableKeys::kArmourKeys[0].protectionKey, c.protection);
        CDamageable damageable;
        damageable.SetProperties(armour);
        EXPECT_FLOAT_EQ(damageable.ModifyDamage(c.amount, c.type), c.expected)
            << "mode " << c.mode << " amount " << c.amount << " type " << c.type;
    }

    // Half a pair writes nothing.
    CPropertyContainer half;
    // The mode is given without its protection, so the entry keeps its unset damage type.
    half.SetInt(NDamageableKeys::kArmourKeys[1].modeKey, 0);
    CDamageable damageable;
    damageable.SetProperties(half);
    EXPECT_EQ(damageable.GetArmour(1).damageType, SArmourEntry::kUnset);
}

TEST_F(DamageableTest, NegativeArmouredDamageHealsUpToTheMaximumAndCountsAsUndamaged)
{
    // Changes the node before Make, because the object reads it there.
    node.SetInt(NDamageableKeys::kArmourKeys[0].modeKey, 2);
    node.SetFloat(NDamageableKeys::kArmourKeys[0].protectionKey, 5.0f);
    node.SetFloat(CPropertyContainer::MakeKey("health"), 99.0f);
    object = Make();
    // 3 less a protection of 5 is -2, which heals. 99 plus 2 would be 101, so the health stops at
    // 100 while the answer remains -2.
    EXPECT_FLOAT_EQ(object->ApplyDamage(3.0f, 0, 0, true), -2.0f);
    EXPECT_FLOAT_EQ(object->GetHealth(), 100.0f);
    EXPECT_EQ(log->heard, (std::vector<std::string>{"hit", "undamaged"}));
}

TEST_F(DamageableTest, OnlyTheFirstThresholdPassedSends)
{
    object = Make();
    CSendEvent low;
    low.Parse("low");
    CSendEvent other;
    other.Parse("other_threshold");
    // Fractions are of the maximum of 100, so these two stand at 50 and 45 health. They are added
    // in descending order to show the sorting.
    object->AddThreshold(0.5f, other);
    object->AddThreshold(0.45f, low);
    ASSERT_EQ(object->GetThresholds().size(), 2u);
    EXPECT_FLOAT_EQ(object->GetThresholds()[0].fraction, 0.45f); // kept sorted
    // Falling from 60 to 40 passes both marks. The lower one comes first in the sorted list, and
    // its event is the one heard.
    object->SetHealth(40.0f);
    EXPECT_EQ(log->heard, std::vector<std::string>{"low"});
    EXPECT_FLOAT_EQ(object->GetPreviousHealth(), 60.0f);
    log->heard.clear();
    object->SetHealth(39.0f); // no threshold passed
    EXPECT_TRUE(log->heard.empty());
}

TEST_F(DamageableTest, IncomingEventsKillRestoreAndShield)
{
    object = Make();
    CSendEvent::SendMsg("shield_on", "", nullptr);
    EXPECT_TRUE(object->IsInvulnerable());
    // The shield turns the damage into 0 and holds back "damaged", but not "hit".
    EXPECT_FLOAT_EQ(object->ApplyDamage(30.0f, 1, 0, true), 0.0f);
    EXPECT_EQ(log->heard, std::vector<std::string>{"hit"}); // still told of the hit
    CSendEvent::SendMsg("shield_off", "", nullptr);
    EXPECT_FALSE(object->IsInvulnerable());

    CSendEvent::SendMsg("kill", "", nullptr);
    EXPECT_TRUE(object->IsDead());
    EXPECT_FLOAT_EQ(object->GetHealth(), 0.0f);
    CSendEvent::SendMsg("restore", "", nullptr);
    EXPECT_FALSE(object->IsDead());
    // Restoring brings the object to its maximum, not to the 60 it started with.
    EXPECT_FLOAT_EQ(object->GetHealth(), 100.0f);

    // The new name replaces the old one, so "kill" no longer has an effect.
    object->SetKillEventNames("explode");
    CSendEvent::SendMsg("kill", "", nullptr);
    EXPECT_FALSE(object->IsDead());
    CSendEvent::SendMsg("explode", "", nullptr);
    EXPECT_TRUE(object->IsDead());
    // One call for each of the two deaths. Restoring the object makes it possible to destroy it
    // again.
    EXPECT_EQ(object->destroyed, 2);
}

TEST_F(DamageableTest, EveryLiveDamageableIsOnTheCollection)
{
    // Other damageables may be alive elsewhere, so the counts are taken relative to this one.
    const int32_t before = CCollection<CDamageable>::GetCount();
    {
        CDamageable first;
        CDamageable second;
        EXPECT_EQ(CCollection<CDamageable>::GetCount(), before + 2);
        // A new object joins at the end of the list and links back to the one before it. Leaving
        // the scope takes both off again.
        EXPECT_EQ(CCollection<CDamageable>::GetLast(), &second);
        EXPECT_EQ(second.GetPrevious(), &first);
    }
    EXPECT_EQ(CCollection<CDamageable>::GetCount(), before);
}

TEST(DamageOverTime, TheSixtyFifthEntryEvictsTheWeakest)
{
    NTest::CDiagnostics diagnostics;
    SDamageOverTimeTable table;
    // Fills the table to its 64 places with rates from 1 to 64. Entry 17 gets 0.5 instead of 18,
    // so the weakest is neither the first nor the last. All durations are equal, which leaves the
    // rate to decide.
    for (int i = 0; i < SDamageOverTimeTable::kCapacity; ++i)
        table.Add(Wound(10.0f, i == 17 ? 0.5f : 1.0f + float(i)), 1.0f, i % 4);
    EXPECT_EQ(table.entryCount, 64);
    // The count stays at 64 because the newcomer takes the place of the entry with rate 0.5.
    table.Add(Wound(10.0f, 100.0f), 1.0f, 1);
    EXPECT_EQ(table.entryCount, 64);
    EXPECT_TRUE(diagnostics.Saw("WARNING: DOT cap hit!"));
    for (int i = 0; i < table.entryCount; ++i)
        EXPECT_NE(table.entries[i].rate, 0.5f);
}

TEST(DamageOverTime, StackedEntriesFallOffAndOwnersAccumulate)
{
    SDamageOverTimeTable table;
    // Three wounds share stack key 5 and owner 42. The factor of 0.5 is applied once for each one
    // already there, so their rates are 8, 4 and 2.
    for (int i = 0; i < 3; ++i)
        table.Add(Wound(2.0f, 8.0f, 5), 0.5f, 42);
    table.Add(Wound(2.0f, 8.0f, -1), 0.5f, 42); // never stacks
    ASSERT_EQ(table.entryCount, 4);
    EXPECT_FLOAT_EQ(table.entries[0].rate, 8.0f);
    EXPECT_FLOAT_EQ(table.entries[1].rate, 4.0f);
    EXPECT_FLOAT_EQ(table.entries[2].rate, 2.0f);
    EXPECT_FLOAT_EQ(table.entries[3].rate, 8.0f);
    // What is still to come: 8 + 4 + 2 + 8 is 22 per second, for two seconds.
    EXPECT_FLOAT_EQ(table.Total(42), 2.0f * 22.0f);

    // Half a second at 22 gives 11. Taking the amount empties it, so asking again at once gives 0.
    table.Update(0.5f);
    EXPECT_FLOAT_EQ(table.TakeAccumulated(42), 11.0f);
    EXPECT_FLOAT_EQ(table.TakeAccumulated(42), 0.0f);
    // 1.5 seconds remain of each wound, so a step of 5 adds 33 and not 110.
    table.Update(5.0f); // only what was left of each duration counts
    EXPECT_FLOAT_EQ(table.TakeAccumulated(42), 1.5f * 22.0f);
    EXPECT_EQ(table.entryCount, 0);
    table.Update(0.1f); // nothing left accumulates: the owner goes
    EXPECT_EQ(table.ownerCount, 0);
    // An owner no longer in the table is answered with 0.
    EXPECT_FLOAT_EQ(table.TakeAccumulated(42), 0.0f);
}

TEST(DamageOverTime, PermanentEntriesAndOwnerLimits)
{
    NTest::CDiagnostics diagnostics;
    SDamageOverTimeTable table;
    // The duration is 0, so staying in the table rests on the permanent flag alone. Three seconds
    // at rate 2 give the 6 below.
    table.Add(Wound(0.0f, 2.0f, -1, true), 1.0f, 1);
    table.Update(3.0f);
    EXPECT_EQ(table.entryCount, 1);
    EXPECT_FLOAT_EQ(table.Total(1), 6.0f); // permanent entries add only what accumulated

    // Takes the owner's entries along, the permanent one included.
    table.RemoveOwner(1);
    EXPECT_EQ(table.ownerCount, 0);
    EXPECT_EQ(table.entryCount, 0);

    // One entry for each of the owners 100 to 163, which fills the entries and the owners at the
    // same time. Owner 109 gets the weakest wound.
    for (int id = 0; id < SDamageOverTimeTable::kCapacity; ++id)
        table.Add(Wound(1.0f, id == 9 ? 0.1f : 5.0f), 1.0f, 100 + id);
    // Entries are full too: the weakest entry (owner 109's) goes first,
    // then the owner with the least still to come.
    table.Add(Wound(1.0f, 5.0f), 1.0f, 500);
    EXPECT_TRUE(diagnostics.Saw("WARNING: DOT Id cap hit!"));
    // Once its entry is evicted, owner 109 has nothing more to come and is dropped. The other 63
    // owners and the new 500 make 64.
    EXPECT_EQ(table.ownerCount, 64);
    for (int i = 0; i < table.ownerCount; ++i)
        EXPECT_NE(table.ownerIds[i], 109);
}
