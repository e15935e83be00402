/*
 * Compares the built-in class records with a hand-written copy of the expected table, then checks
 * the two lookups built on them: attribute name to index within one record, and class name to
 * record in the type manager. Both work on hashed names, so the tests hash the plain text again
 * and compare. Row position matters, because a class's number is also its bit in the is-a mask.
 * The type manager starts empty and is filled from the same records.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"

#include <cstring>
#include <set>
#include <string>

using namespace Vireo;
using VireoTest::Key;

namespace
{

// Searches by plain name and not by key, so the tests don't lean on the hashing they check. An
// unknown name marks the test as failed but still returns record 0, since a reference must refer
// to something; the caller then runs on with the wrong record and may report further failures.
const STypeInfo2& Record(const char* className)
{
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        if (std::strcmp(GetClassRecord(i).name, className) == 0)
            return GetClassRecord(i);
    }
    ADD_FAILURE() << "no class " << className;
    return GetClassRecord(0);
}

int CountStrings(const STypeInfo2& record)
{
    int strings = 0;
    for (uint32_t i = 0; i < record.count; ++i)
        strings += record.types[i] == 14;
    return strings;
}
} // namespace

// The class table: name, base, is-a mask, attributes (own), string attributes.
TEST(ElementClassSchema, EveryClass)
{
    struct SRow
    {
        const char* m_Name;
        const char* m_Base;
        uint64_t m_IsA;
        uint32_t m_Count;
        // Attributes the class adds to those of its base: node has 21 because transparent brings 9
        // and node adds 12. In rows without a base it equals m_Count.
        uint32_t m_Own;
        int m_Strings;
    };
    // Rows must stay in the order of the class numbers, since row i is compared with record i and
    // stands for bit i. For node, row 3, the mask is 0x8 plus transparent's 0x7, which makes 0xF.
    const SRow rows[] = {
        {"element", nullptr, 0x1, 2, 2, 0},
        {"asset", "element", 0x3, 7, 5, 1},
        {"transparent", "asset", 0x7, 9, 2, 1},
        {"node", "transparent", 0xF, 21, 12, 1},
        {"behavior", "asset", 0x13, 8, 1, 1},
        {"contract", "behavior", 0x33, 8, 0, 1},
        {"group", "node", 0x4F, 21, 0, 1},
        {"timecontext", "group", 0xCF, 28, 7, 1},
        {"scene", "timecontext", 0x1CF, 29, 1, 1},
        {"component", "timecontext", 0x2CF, 29, 1, 1},
        {"model", "node", 0x40F, 23, 2, 1},
        {"camera", "node", 0x80F, 33, 12, 1},
        {"light", "node", 0x100F, 31, 10, 1},
        {"layer", "node", 0x200F, 30, 9, 1},
        {"material", "transparent", 0x4007, 22, 13, 1},
        {"imagebase", "asset", 0x8003, 21, 14, 2},
        {"image", "imagebase", 0x18003, 21, 0, 2},
        {"soundbase", "asset", 0x20003, 12, 5, 2},
        {"music", "soundbase", 0x60003, 12, 0, 2},
        {"sound", "soundbase", 0xA0003, 12, 0, 2},
        {"video", "imagebase", 0x108003, 24, 3, 2},
        {"text", "node", 0x20000F, 39, 18, 4},
        {"buffer", "element", 0x400001, 5, 3, 1},
        {"modelbuffer", "buffer", 0xC00001, 8, 3, 2},
        {"imagebuffer", "buffer", 0x1400001, 10, 5, 2},
        {"scriptbuffer", "buffer", 0x2400001, 11, 6, 4},
        {"textbuffer", "buffer", 0x4400001, 5, 0, 1},
        {"soundbuffer", "buffer", 0x8400001, 5, 0, 1},
        {"animationtrack", "element", 0x10000001, 8, 6, 1},
        {"customevent", nullptr, 0x20000000, 4, 4, 4},
        {"customfunction", nullptr, 0x40000000, 4, 4, 4},
        {"event", "element", 0x80000001, 14, 12, 2},
        {"eventref", "event", 0x180000001, 15, 1, 2},
        {"animateevent", "event", 0x280000001, 15, 1, 2},
        {"logic", "asset", 0x400000003, 7, 0, 1},
        {"logicevent", "event", 0x880000001, 15, 1, 2},
        {"performance", nullptr, 0x1000000000, 1, 1, 0},
        {"memory", nullptr, 0x2000000000, 14, 14, 0},
    };
    // Fatal on a mismatch, because the loop below reads rows by class number and would run past
    // the array if a class were added without a row.
    ASSERT_EQ(std::size(rows), size_t(EC_COUNT));

    uint32_t ownTotal = 0;
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const SRow& row = rows[i];
        const STypeInfo2& record = GetClassRecord(i);
        SCOPED_TRACE(row.m_Name);
        EXPECT_STREQ(record.name, row.m_Name);
        EXPECT_EQ(record.key, HashAttributeName(row.m_Name));
        // The 1 is widened before the shift because classes from number 32 on, starting with
        // eventref, need bits that a 32-bit value doesn't have.
        EXPECT_EQ(record.classBit, uint64_t(1) << i);
        EXPECT_EQ(record.isAMask, row.m_IsA);
        EXPECT_EQ(record.count, row.m_Count);
        EXPECT_EQ(CountStrings(record), row.m_Strings);
        // Summed over all rows, because the count check below covers m_Own only for classes with a
        // base.
        ownTotal += row.m_Own;

        // Invariant 1: the base's table comes first, unchanged.
        if (row.m_Base)
        {
            const STypeInfo2& base = Record(row.m_Base);
            EXPECT_EQ(record.isAMask, record.classBit | base.isAMask);
            EXPECT_EQ(record.count, base.count + row.m_Own);
            for (uint32_t k = 0; k < base.count; ++k)
            {
                EXPECT_STREQ(record.names[k], base.names[k]);
                EXPECT_EQ(record.types[k], base.types[k]);
            }
        }

        // Invariant 2: ids strictly ascending, indices a permutation that
        // points back at the names.
        std::set<int> indices;
        for (uint32_t k = 0; k < record.count; ++k)
        {
            if (k > 0)
            {
                EXPECT_LT(record.sortedIds[k - 1], record.sortedIds[k]);
            }
            const int index = record.sortedIndices[k];
            // Stops the test before a bad index is used to read names. The unsigned cast makes a
            // negative index fail the same comparison.
            ASSERT_LT(uint32_t(index), record.count);
            indices.insert(index);
            EXPECT_EQ(record.sortedIds[k], HashAttributeName(record.names[index]));
            // FindIndex takes a signed key, so an id of 0x80000000 or more is passed as a negative
            // number and must still be found.
            EXPECT_EQ(record.FindIndex(int32_t(record.sortedIds[k])), index);
        }
        // The indices are already known to be in range, so this many different values mean that no
        // attribute is repeated or missing.
        EXPECT_EQ(indices.size(), record.count);

        for (uint32_t k = record.count; k < 64; ++k)
        {
            EXPECT_EQ(record.types[k], 0);
            EXPECT_EQ(record.names[k], nullptr);
            EXPECT_EQ(record.sortedIds[k], 0u);
        }
        // Each declared attribute has storage of its own in the value record.
        std::set<int32_t> offsets(record.offsets, record.offsets + record.count);
        EXPECT_EQ(offsets.size(), record.count);
    }
    EXPECT_EQ(ownTotal, 178u);
}

TEST(ElementClassSchema, AssetSortOrder)
{
    const STypeInfo2& asset = Record("asset");
    // Declared positions listed in id order. The first entry is 2, so name, which is at index 2,
    // has the smallest hash of the seven. Renaming or adding an attribute can change this order.
    const uint8_t expected[] = {2, 3, 4, 5, 0, 1, 6};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(asset.sortedIndices[k], expected[k]);
}

TEST(ElementClassSchema, SharedNamesResolvePerClass)
{
    struct SCase
    {
        const char* m_Class;
        const char* m_Attribute;
        int32_t m_Index;
        int32_t m_Type;
    };
    const SCase cases[] = {
        {"scene", "time", 25, 5},
        {"component", "time", 25, 5},
        {"event", "time", 9, 9},
        {"logicevent", "time", 9, 9},
        {"asset", "name", 2, 14},
        {"text", "name", 2, 14},
        {"event", "name", 5, 14},
        {"customevent", "name", 0, 14},
        {"light", "diffuse", 22, 12},
        {"material", "diffuse", 12, 12},
        {"material", "specular", 20, 12},
        {"image", "remotesource", 11, 14},
        {"sound", "remotesource", 9, 14},
        {"video", "volume", 21, 9},
        {"music", "loop", 10, 2},
        {"layer", "transparent", 24, 2},
        {"event", "global", 13, 2},
        {"event", "param1", 11, 1},
        {"eventref", "referenceeventarray", 14, 0x89},
        {"text", "boxheight", 38, 9},
        {"asset", "position", -1, 0},
        {"customevent", "active", -1, 0},
        {"performance", "globalactive", -1, 0},
        {"memory", "active", -1, 0},
    };
    for (const SCase& test : cases)
    {
        const STypeInfo2& record = Record(test.m_Class);
        const int32_t index = record.FindIndex(Key(test.m_Attribute));
        EXPECT_EQ(index, test.m_Index) << test.m_Class << "." << test.m_Attribute;
        if (index >= 0)
        {
            EXPECT_EQ(record.types[index], test.m_Type) << test.m_Class << "." << test.m_Attribute;
        }
    }
    EXPECT_EQ(Record("asset").FindIndex(5), 5) << "an index resolves to itself";
    // group adds no attributes to node, so the same key must give the same index in both.
    for (uint32_t k = 0; k < Record("node").count; ++k)
    {
        const int32_t key = Key(Record("node").names[k]);
        EXPECT_EQ(Record("group").FindIndex(key), Record("node").FindIndex(key));
    }
}

class TypeManagerTest : public VireoTest::CPoolChecked
{
protected:
    CAttributeTypeManager m_Manager;
};

TEST_F(TypeManagerTest, FindsEveryClassByKey)
{
    EXPECT_EQ(m_Manager.FindType(CAttributeTypeManager::GetTypeKey("node")), nullptr);
    RegisterAttributeTypes(&m_Manager);
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const STypeInfo2& record = GetClassRecord(i);
        // Addresses are compared, not contents: the manager must hand back the table's own record
        // and not a copy.
        EXPECT_EQ(m_Manager.FindType(CAttributeTypeManager::GetTypeKey(record.name)), &record);
    }
    EXPECT_EQ(m_Manager.FindType(CAttributeTypeManager::GetTypeKey("nosuchclass")), nullptr);

    // These two share a bucket and still find their own records.
    const uint32_t script = CAttributeTypeManager::GetTypeKey("scriptbuffer");
    const uint32_t performance = CAttributeTypeManager::GetTypeKey("performance");
    // Equal remainders by 307 put both keys in one bucket. Without such a pair the two lookups
    // below would not show that keys in one bucket are told apart.
    EXPECT_EQ(script % 307, performance % 307);
    EXPECT_STREQ(m_Manager.FindType(script)->name, "scriptbuffer");
    EXPECT_STREQ(m_Manager.FindType(performance)->name, "performance");

    // A second registration is stored again; the first still wins.
    m_Manager.RegisterType(&GetClassRecord(EC_node));
    EXPECT_EQ(m_Manager.FindType(GetClassRecord(EC_node).key), &GetClassRecord(EC_node));
    m_Manager.Clear();
    // node was stored twice, so this also shows that Clear leaves no second entry behind.
    EXPECT_EQ(m_Manager.FindType(GetClassRecord(EC_node).key), nullptr);
}
