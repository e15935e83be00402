/*
 * Tests planner facts: a key, a type and 32 raw bits whose meaning depends on the type. Keys are
 * read from and written to property containers, compared as sets of wanted facts against a vector
 * of current ones, and registered in a factory by code or by content. The vector is indexed by key
 * id, so a lookup needs no search, and an id that was never filled reads as an empty entry.
 * BuildWorldStateVector joins the two halves by turning the registered keys into such a vector.
 */
#include "AI/WorldStateKey.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

using namespace NVumAI;

namespace
{
using TKeyId = CWorldStateKey::TKeyId;

// The data type keeps its default, since comparing entries looks at the key and the bits alone.
CWorldStateKey Entry(const char* name, uint32_t value, bool planning = false)
{
    CWorldStateKey key;
    key.key = TKeyId(name);
    key.value = value;
    key.planningVariable = planning;
    return key;
}

TWorldStateSet SetOf(std::initializer_list<CWorldStateKey> entries) { return TWorldStateSet(entries); }

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

class AIWorldStateKey : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AIWorldStateKey, KeysReadAndWriteByThePropertyTable)
{
    using TDefault = std::variant<std::monostate, int, float, std::string>;
    // The first three fields go into the container, the next three are what the key must hold
    // after reading, and written is the default value that comes out when that key is saved again.
    struct SCase
    {
        const char* dataType; // null: absent
        TDefault defaultValue;
        std::optional<int> planning;
        int32_t type;
        uint32_t value;
        bool planningVariable;
        TDefault written; // monostate: nothing written
    };
    // A bool turns any nonzero number into 1, so 2 is saved as 1. A char keeps the low eight bits:
    // 200 is 0xC8 and is saved as the signed value 200 - 256 = -56. A float keeps its bit pattern,
    // 0x3FC00000 for 1.5. PlanningVariable is true for 1, while 2 reads as false.
    const SCase cases[] = {
        {"bool", 2, std::nullopt, 1, 1, false, 1},
        {"bool", 0, 1, 1, 0, true, 0},
        {"char", 200, 2, 3, 0xC8, false, -56},
        {"char", -1, std::nullopt, 3, 0xFF, false, -1},
        {"int", -7, std::nullopt, 4, uint32_t(-7), false, -7},
        {"bbref", 12, std::nullopt, 5, 12, false, 12},
        {"float", 1.5f, std::nullopt, 2, 0x3FC00000, false, 1.5f},
        // The stored bits whatever the property's type.
        {"float", 1, std::nullopt, 2, 1, false, std::bit_cast<float>(1u)},
        {"int", 1.0f, std::nullopt, 4, 0x3F800000, false, 0x3F800000},
        // A wrong property type counts as absent.
        {"int", std::string("5"), std::nullopt, 4, 0, false, 0},
        // Unknown or absent data type: an int of 0x80000000, default ignored.
        {"double", 3, std::nullopt, 4, 0x80000000u, false, int(0x80000000u)},
        {nullptr, 3, std::nullopt, 4, 0x80000000u, false, int(0x80000000u)},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetString(Key("KeyString"), "Hungry");
        if (c.dataType)
            node.SetString(Key("DataType"), c.dataType);
        if (auto* i = std::get_if<int>(&c.defaultValue))
            node.SetInt(Key("DefaultValue"), *i);
        if (auto* f = std::get_if<float>(&c.defaultValue))
            node.SetFloat(Key("DefaultValue"), *f);
        if (auto* s = std::get_if<std::string>(&c.defaultValue))
            node.SetString(Key("DefaultValue"), s->c_str());
        if (c.planning)
            node.SetInt(Key("PlanningVariable"), *c.planning);

        const CWorldStateKey key = ReadWorldStateKey(node);
        const std::string label = std::string(c.dataType ? c.dataType : "(none)");
        EXPECT_EQ(key.key, TKeyId("Hungry")) << label;
        EXPECT_EQ(key.dataType, c.type) << label;
        EXPECT_EQ(key.value, c.value) << label;
        EXPECT_EQ(key.planningVariable, c.planningVariable) << label;

        CPropertyContainer written;
        // Writing replaces the whole content of the container, so this entry must not survive.
        written.SetInt(Key("Stale"), 1);
        WriteWorldStateKey(key, written);
        EXPECT_FALSE(written.Contains(Key("Stale")));
        std::string text;
        EXPECT_TRUE(written.GetString(Key("KeyString"), text));
        EXPECT_EQ(text, "Hungry");
        EXPECT_TRUE(written.GetString(Key("DataType"), text));
        EXPECT_EQ(text, GetDataTypeText(c.type));
        // Starts at a value that neither outcome produces, so a missing write cannot pass for 0.
        int32_t planning = -1;
        EXPECT_TRUE(written.GetInt(Key("PlanningVariable"), planning));
        EXPECT_EQ(planning, c.planningVariable ? 1 : 0);
        int32_t writtenInt = 0;
        float writtenFloat = 0.0f;
        if (auto* i = std::get_if<int>(&c.written))
        {
            EXPECT_TRUE(written.GetInt(Key("DefaultValue"), writtenInt)) << label;
            EXPECT_EQ(writtenInt, *i) << label;
        }
        if (auto* f = std::get_if<float>(&c.written))
        {
            EXPECT_TRUE(written.GetFloat(Key("DefaultValue"), writtenFloat)) << label;
            // Compared as bits because one case is the tiny float with the bits 1, which
            // EXPECT_FLOAT_EQ would accept as equal to 0.
            EXPECT_EQ(std::bit_cast<uint32_t>(writtenFloat), std::bit_cast<uint32_t>(*f)) << label;
        }
    }
}

TEST_F(AIWorldStateKey, AKeyWithoutTypeWritesNoTypeNorDefault)
{
    // An entry whose type was never set has no text for its type and no way to read its bits, so
    // both properties are left out.
    CWorldStateKey key = Entry("PredatorClose", 0);
    CPropertyContainer written;
    WriteWorldStateKey(key, written);
    EXPECT_FALSE(written.Contains(Key("DataType")));
    EXPECT_FALSE(written.Contains(Key("DefaultValue")));
}

TEST_F(AIWorldStateKey, EntriesCompareByKeyAndBitsUnlessAPlanningVariable)
{
    CWorldStateKey a = Entry("Hungry", 1);
    CWorldStateKey b = Entry("Hungry", 1);
    // The types now differ while key and bits agree, and that is still equal.
    b.dataType = CWorldStateKey::kInt;
    EXPECT_TRUE(WorldStateEquals(a, b));
    // Data type 0 compares by its bits like any other.
    EXPECT_TRUE(WorldStateEquals(Entry("PredatorClose", 5), Entry("PredatorClose", 5)));
    EXPECT_FALSE(WorldStateEquals(Entry("Hungry", 1), Entry("Hungry", 2)));
    EXPECT_FALSE(WorldStateEquals(Entry("Hungry", 1), Entry("Tired", 1)));
    // A planning variable on the left never equals; on the right it is not looked at.
    EXPECT_FALSE(WorldStateEquals(Entry("Hungry", 1, true), Entry("Hungry", 1)));
    EXPECT_TRUE(WorldStateEquals(Entry("Hungry", 1), Entry("Hungry", 1, true)));

    // The upper bytes start out filled to show that the setters replace all 32 bits. SetBool gives
    // plain 1, and SetChar(-56) gives 0xC8 rather than the sign-extended 0xFFFFFFC8.
    CWorldStateKey writer = Entry("Hungry", 0xABCDEF00u);
    writer.SetBool(true);
    EXPECT_EQ(writer.value, 1u);
    writer.value = 0xFFFFFF00u;
    writer.SetChar(-56);
    EXPECT_EQ(writer.value, 0xC8u);
}

TEST_F(AIWorldStateKey, SetsAgainstVectors)
{
    TWorldStateVector states;
    // The entry is assigned at once, because the next call may grow the vector and move what the
    // returned reference points to.
    GetWorldStateEntryForWrite(states, TKeyId("Hungry").GetId()) = Entry("Hungry", 1);
    GetWorldStateEntryForWrite(states, TKeyId("Tired").GetId()) = Entry("Tired", 0);
    const TWorldStateSet wanted = SetOf({Entry("Hungry", 1), Entry("Tired", 1), Entry("NeverRegistered", 1)});

    // An empty set of wishes is met by any state, with nothing to count.
    EXPECT_TRUE(IsSatisfiedBy({}, states));
    EXPECT_EQ(CountUnsatisfied({}, states), 0);
    // Hungry matches. Tired is 0 where 1 is wanted, and NeverRegistered has no entry in the
    // vector, which counts as unsatisfied too.
    EXPECT_EQ(CountUnsatisfied(wanted, states), 2);
    EXPECT_FALSE(IsSatisfiedBy(wanted, states));
    EXPECT_TRUE(IsSatisfiedBy(SetOf({Entry("Hungry", 1)}), states));
    // An id beyond the vector reads as the empty entry.
    EXPECT_EQ(GetWorldStateEntry(states, 100000).key.GetId(), 0);

    EXPECT_TRUE(SetContains(wanted, Entry("Tired", 1)));
    EXPECT_FALSE(SetContains(wanted, Entry("Tired", 0)));
    // A planning variable is looked up by its key alone, so the value 7 does not matter; Sleepy
    // fails because the key itself is not in the set.
    EXPECT_TRUE(SetContains(wanted, Entry("Tired", 7, true)));
    EXPECT_FALSE(SetContains(wanted, Entry("Sleepy", 7, true)));
    EXPECT_EQ(FindEqual(wanted, Entry("Tired", 1)) - wanted.begin(), 1);
    EXPECT_EQ(FindEqual(wanted, Entry("Tired", 3)), wanted.end());

    // Works on a copy: the values are cleared and the keys stay.
    TWorldStateSet zeroed = wanted;
    ZeroValues(zeroed);
    EXPECT_EQ(zeroed[0].value, 0u);
    EXPECT_EQ(zeroed[0].key, TKeyId("Hungry"));
}

TEST_F(AIWorldStateKey, SetWorldStateWritesABoolAndMayRequestReplanning)
{
    TWorldStateVector states;
    CBlackboard blackboard;
    const int32_t id = TKeyId("Strolling").GetId();
    // All bits are set first, so the 1 below proves that the old value was replaced and not
    // merged.
    GetWorldStateEntryForWrite(states, id).value = 0xFFFFFFFFu;
    SetWorldState(states, blackboard, id, true, false);
    EXPECT_EQ(states[size_t(id)].value, 1u);
    EXPECT_EQ(states[size_t(id)].dataType, CWorldStateKey::kBool);
    // The last argument was false, so no request for a new plan was left behind.
    EXPECT_EQ(blackboard.GetSize(), 0u);

    // An id beyond the vector grows it.
    const int32_t later = TKeyId("RegisteredLater").GetId();
    SetWorldState(states, blackboard, later, false, true);
    ASSERT_GT(states.size(), size_t(later));
    // The request for a new plan is a true bool on the blackboard that expires by itself after 30
    // s.
    const CBlackboard::SEntry* request = blackboard.FindEntry(TFactoryKey("Replanning_Requested"));
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(*CBBBool::GetValuePtr(request->value.Get()));
    EXPECT_FLOAT_EQ(request->lifetime, 30.0f);
}

TEST_F(AIWorldStateKey, CodedKeysWinOverContentAndFillTheVector)
{
    CAIFactory factory;
    CWorldStateKey* threat = RegisterCodedWorldStateKey(factory, "ThreatLevel");
    ASSERT_NE(threat, nullptr);
    threat->dataType = CWorldStateKey::kFloat;
    threat->SetFloat(0.25f);
    // Registering the name again returns the same key, so the type and value set above are kept.
    EXPECT_EQ(RegisterCodedWorldStateKey(factory, "ThreatLevel"), threat);

    // Content declares keys through the factory factory.
    CAISystem::RegisterFactoryObject(factory, new CContentWorldStateKeyFactoryFactory);
    // ThreatLevel already belongs to code and is refused; Hungry is new and accepted.
    for (const char* name : {"ThreatLevel", "Hungry"})
    {
        // Content keys take two steps: the registered factory makes an empty key factory, which
        // then reads its name, type and default from the node before it can be registered.
        auto product = CreateFromFactory(factory, TFactoryKey("CContentWorldStateKeyFactory"));
        ASSERT_TRUE(product && product->IsKindOf(CContentWorldStateKeyFactory::StaticClassId()));
        auto content = std::static_pointer_cast<CContentWorldStateKeyFactory>(product);
        CPropertyContainer node;
        node.SetString(Key("KeyString"), name);
        node.SetString(Key("DataType"), "bool");
        node.SetInt(Key("DefaultValue"), 1);
        content->LoadProperties(node, factory);
        EXPECT_EQ(RegisterContentWorldStateKey(factory, content), std::string(name) == "Hungry") << name;
    }
    // The refused content declared a bool, and the coded key must still be a float.
    EXPECT_EQ(threat->dataType, CWorldStateKey::kFloat);
    EXPECT_TRUE(
        factory.Find(TFactoryKey("ThreatLevel"))->IsKindOf(CCodedWorldStateKeyFactory::StaticClassId()));

    // The content key saves with its factory's key.
    CPropertyContainer saved;
    // The saved factory key names the class that can build this object again when the content is
    // loaded.
    std::static_pointer_cast<CAIPersistentObject>(factory.Find(TFactoryKey("Hungry")))->SaveProperties(saved);
    std::string text;
    EXPECT_TRUE(saved.GetString(Key("_factory_key"), text));
    EXPECT_EQ(text, "CContentWorldStateKeyFactory");

    const auto keys = factory.GetKeysOfKind(CWorldStateKeyFactory::StaticClassId());
    // ThreatLevel and Hungry; the factory that makes key factories is not of this kind and is not
    // counted.
    EXPECT_EQ(keys.size(), 2u);
    TWorldStateVector states;
    BuildWorldStateVector(factory, states);
    const int32_t threatId = TKeyId("ThreatLevel").GetId();
    const int32_t hungryId = TKeyId("Hungry").GetId();
    // The index is the key id, so the highest id decides the size: with a highest id of 5 the
    // vector would have 6 entries.
    EXPECT_EQ(states.size(), size_t(std::max(threatId, hungryId)) + 1);
    EXPECT_FLOAT_EQ(states[size_t(threatId)].GetFloat(), 0.25f);
    EXPECT_TRUE(states[size_t(hungryId)].GetBool());
    // Id 0 belongs to no key, so the first entry stays empty.
    EXPECT_EQ(states[0].key.GetId(), 0);
}
