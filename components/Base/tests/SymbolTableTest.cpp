/*
 * Checks the interning of texts as small integer ids, from the hash and its growth up to the value
 * type that programs hold. A table gives each new text the next id, keeps the texts in fixed
 * blocks and finds them through a hash index that grows. An idstring is just an id; its table is
 * shared through the tag and lives as long as values refer to it. The idstring tests therefore use
 * a key each, and the last two run that sharing under several threads.
 */
#include "Base/SymbolTable.h"
#include "Base/IdString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Name spaces of the tests alone, so that each test starts without a table.
template <int32_t Key, int32_t Block = 100>
struct TTestSymbolTag : zvk::TSymbolTableTag<zvk::SSymbolNameSpace{Key, Block}>
{
};
using CTable64 = zvk::CSymbolTable<TTestSymbolTag<0x7e570001, 64>>;
using CTable100 = zvk::CSymbolTable<TTestSymbolTag<0x7e570002, 100>>;

// Distinct names counted from 0. Interned in order into a new table, names[i] gets id i + 1, since
// id 0 is the empty text.
std::vector<std::string> SymbolNames(int count, const char* prefix = "name")
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}
} // namespace

TEST(SymbolHash, TextHashFoldsSignedBytes)
{
    // The byte 0xE9 is -23 as a signed char, so its row pins how bytes above 0x7F enter the hash.
    const struct
    {
        const char* text;
        uint32_t hash;
    } cases[] = {{"", 0}, {"a", 100}, {"abc", 833038373}, {"\xE9", 24}};
    for (const auto& c : cases)
        EXPECT_EQ(zvk::CSymbolHash::HashText(c.text), c.hash) << c.text;
    // The same hash as "a": the text ends at the first NUL even when the view is longer.
    EXPECT_EQ(zvk::CSymbolHash::HashText(std::string_view("a\0b", 3)), 100u);
    EXPECT_EQ(100u % 64u, 36u);
}

TEST(SymbolHash, GrowthFollowsTheSinglePrecisionFactor)
{
    // Each value is the one before it times 1.3, rounded up, plus 10: 64 gives 83.2, then 84, then
    // 94. Zeros fill a short chain and stop the loop below.
    const int32_t chains[][4] = {{64, 94, 133, 183},
                                 {183, 248, 0, 0},
                                 {100, 140, 192, 260},
                                 {300, 400, 530, 699},
                                 {1000, 1310, 1713, 2237}};
    for (const auto& chain : chains)
    {
        for (int i = 0; i + 1 < 4 && chain[i + 1]; ++i)
            EXPECT_EQ(zvk::CSymbolHash::GrownCapacity(chain[i]), chain[i + 1]) << chain[i];
    }
}

TEST(SymbolTable, IdsFollowFirstUse)
{
    CTable100 table;
    // A new table already holds the empty text as id 0.
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.string_to_id(""), 0);
    EXPECT_EQ(table.string_to_id("Hungry"), 1);
    EXPECT_EQ(table.string_to_id("Tired"), 2);
    EXPECT_EQ(table.string_to_id("Hungry"), 1);
    // Case matters, and the repeated "Hungry" used up no id, so this is 3.
    EXPECT_EQ(table.string_to_id("hungry"), 3);
    EXPECT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.GetText(0), "");
    EXPECT_EQ(table.GetText(3), "hungry");
    EXPECT_EQ(table.GetRegistryKey(), 0x7e570002);
}

TEST(SymbolTable, IdsNeverIssuedReadAsEmpty)
{
    CTable100 table;
    table.string_to_id("one");
    // Id 2 is the next one to be issued, 99 the last slot of the open block and 100 the first of a
    // block not yet opened. The rest are far out of range or negative.
    for (const int32_t id : {2, 99, 100, 12345678, INT32_MAX, -1, INT32_MIN})
        EXPECT_EQ(table.GetText(id), "") << id;
}

TEST(SymbolTable, IndexGrowsBeforeItWouldPassHalf)
{
    CTable64 small;
    const std::vector<std::string> names = SymbolNames(32);
    // With the empty text these make 32 entries, exactly half of 64, which does not yet grow the
    // index.
    for (int i = 0; i < 31; ++i)
        small.string_to_id(names[i]);
    EXPECT_EQ(small.GetHash().GetCapacity(), 64);
    EXPECT_EQ(small.GetHash().GetUsed(), 32);
    small.string_to_id(names[31]); // the 33rd text
    EXPECT_EQ(small.GetHash().GetCapacity(), 94);
    // Growth must place the entries anew without changing the ids already handed out.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(small.string_to_id(names[i]), i + 1);

    CTable100 large;
    // 49 names and the empty text fill 50 of 100, so the next new text triggers growth.
    for (const std::string& name : SymbolNames(49))
        large.string_to_id(name);
    EXPECT_EQ(large.GetHash().GetCapacity(), 100);
    large.string_to_id("the 51st");
    EXPECT_EQ(large.GetHash().GetCapacity(), 140);
}

TEST(SymbolTable, BlocksOpenAtTheirFirstIdAndNeverMove)
{
    CTable64 table;
    const std::vector<std::string> names = SymbolNames(64 * 20);
    // Ids 0 to 63 fill the first block; the second opens when id 64 is issued, not before.
    for (int i = 0; i < 63; ++i)
        table.string_to_id(names[i]);
    EXPECT_EQ(table.GetCount(), 64);
    EXPECT_EQ(table.GetBlockCount(), 1);
    // Kept to show that a reference from GetText stays valid while the table grows.
    const std::string* first = &table.GetText(1);
    EXPECT_EQ(table.string_to_id(names[63]), 64);
    EXPECT_EQ(table.GetBlockCount(), 2);
    for (const std::string& name : names)
        table.string_to_id(name);
    // 1280 names and the empty text make 1281 ids; twenty blocks hold 1280, so the last id opens
    // the 21st.
    EXPECT_EQ(table.GetBlockCount(), 21);
    EXPECT_EQ(&table.GetText(1), first);
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
        ASSERT_EQ(table.GetText(i + 1), names[i]);
}

TEST(IdString, IsOneIdAndConstructsAsSpecified)
{
    using Id = zvk::idstring<TTestSymbolTag<0x7e570010>>;
    static_assert(sizeof(Id) == 4);
    // Keeps the table alive between the temporaries below. Without a live value GetTable would
    // return null.
    const Id keeper;
    const int32_t count = Id::GetTable()->GetCount();
    EXPECT_EQ(Id(static_cast<const char*>(nullptr)).GetId(), 0);
    EXPECT_EQ(Id("").GetId(), 0);
    // Neither null nor "" adds a text; both map to id 0.
    EXPECT_EQ(Id::GetTable()->GetCount(), count);
    EXPECT_EQ(Id(std::string("S_DEAD")).GetText(), "S_DEAD");
    EXPECT_EQ(Id("S_DEAD"), Id(std::string("S_DEAD")));
    EXPECT_NE(Id("S_DEAD"), Id("s_dead"));
    // An id is taken as given; an id never issued reads as empty.
    EXPECT_EQ(Id(77).GetId(), 77);
    EXPECT_EQ(Id(77).GetText(), "");
    EXPECT_STREQ(Id(-5).c_str(), "");
}

TEST(IdString, CopiesHoldReferencesAndAssignmentsDoNot)
{
    using Id = zvk::idstring<TTestSymbolTag<0x7e570011>>;
    Id a("a");
    EXPECT_EQ(Id::GetReferenceCount(), 1);
    Id b(a);
    EXPECT_EQ(Id::GetReferenceCount(), 2);
    Id c("c");
    EXPECT_EQ(Id::GetReferenceCount(), 3);
    // Both values already hold a reference, so assignment changes the id and leaves the count at
    // 3.
    c = a;
    EXPECT_EQ(Id::GetReferenceCount(), 3);
    EXPECT_EQ(c, a);
}

TEST(IdString, TableDiesWithItsLastValueAndStartsAfresh)
{
    using Id = zvk::idstring<TTestSymbolTag<0x7e570012>>;
    // Counts are compared with this start value, since tables of other keys may be alive.
    const size_t tablesBefore = zvk::CSymbolTableRegistry::GetTableCount();
    EXPECT_EQ(Id::GetTable(), nullptr);
    {
        // Takes id 1 and pushes "a" to 2. The later "a" getting id 1 then proves the old table is
        // gone.
        const Id b("b");
        const Id a("a");
        EXPECT_EQ(a.GetId(), 2);
        EXPECT_EQ(zvk::CSymbolTableRegistry::Find(0x7e570012), Id::GetTable());
        EXPECT_EQ(zvk::CSymbolTableRegistry::GetTableCount(), tablesBefore + 1);
    }
    EXPECT_EQ(Id::GetTable(), nullptr);
    EXPECT_EQ(Id::GetReferenceCount(), 0);
    EXPECT_EQ(zvk::CSymbolTableRegistry::Find(0x7e570012), nullptr);
    EXPECT_EQ(zvk::CSymbolTableRegistry::GetTableCount(), tablesBefore);
    // The registry goes away with its last table, which can be checked only if no other table was
    // there.
    if (tablesBefore == 0)
    {
        EXPECT_FALSE(zvk::CSymbolTableRegistry::Exists());
    }

    const Id a("a");
    EXPECT_EQ(a.GetId(), 1);
    EXPECT_EQ(Id::GetTable()->GetCount(), 2);
    EXPECT_TRUE(zvk::CSymbolTableRegistry::Exists());
}

TEST(IdString, ConcurrentInterningGivesEveryTextOneId)
{
    using Id = zvk::idstring<TTestSymbolTag<0x7e570013, 64>>;
    constexpr int kThreads = 8;
    const Id keeper; // one table for the whole run
    const std::vector<std::string> names = SymbolNames(700);
    // One row per thread, so the threads write results without a lock.
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(names.size()));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is copied because the loop changes it; the other captures outlive the threads, which
        // are joined below.
        threads.emplace_back([&, t] {
            std::vector<int> order(names.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = static_cast<int>(i);
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            // Holds the threads until all are ready, so that they compete for the same new names.
            start.arrive_and_wait();
            for (const int i : order)
            {
                const Id name(names[i]);
                // -1 records a text that read back wrong. Even if all threads agreed on it, the
                // check for a smallest id of 1 would fail.
                seen[t][i] = name.GetText() == names[i] ? name.GetId() : -1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(Id::GetTable()->GetCount(), static_cast<int32_t>(names.size()) + 1);
    std::set<int32_t> ids;
    for (size_t i = 0; i < names.size(); ++i)
    {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]) << names[i];
        ids.insert(seen[0][i]);
    }
    // 700 distinct ids with smallest 1 and largest 700 leave no gap and no duplicate.
    EXPECT_EQ(ids.size(), names.size());
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), static_cast<int32_t>(names.size()));
}

TEST(IdString, TablesCanDieAndReturnWhileOtherThreadsBind)
{
    using Id = zvk::idstring<TTestSymbolTag<0x7e570014>>;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i)
            {
                // No keeper here: whenever the last value of the four threads goes, the table
                // dies, and the next construction must make a new one.
                const Id name("pheasant");
                const Id copy(name);
                if (copy.GetText() != "pheasant")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Id::GetTable(), nullptr);
    EXPECT_EQ(Id::GetReferenceCount(), 0);
}
