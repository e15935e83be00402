/*
 * Exercises CAttributeMap through its setters and getters: values must land in the slot or entry
 * they belong to, be converted or refused when the type differs, and survive copying and clearing.
 * The fixture's factory builds a map from a class bit. WriteSample then stores values computed
 * from a seed, and CheckSample recomputes them from the same seed, so a change to one helper needs
 * the same change in the other. An attribute is addressed by slot index or by a negative name key,
 * and a key that the class does not declare ends up as a dynamic entry.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapFactory.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRVariantHeap.h"

#include <cstring>
#include <memory>

using namespace Vireo;
using VireoTest::Key;

// Routes the release of a map through DestroyAttributeMap instead of plain delete. Because
// unique_ptr runs it, a test that leaves early on a failed ASSERT still gives its map back; a null
// pointer never reaches the deleter.
struct SMapDeleter
{
    void operator()(CAttributeMap* map) const { DestroyAttributeMap(map); }
};
using TMapPtr = std::unique_ptr<CAttributeMap, SMapDeleter>;

class AttributeMapTest : public VireoTest::CPoolChecked
{
protected:
    // The map is handed the address of the fixture's heap, so it must not outlive the fixture.
    // Keeping each TMapPtr local to the test body ensures this, since locals are destroyed before
    // the fixture's members.
    TMapPtr Make(uint64_t classBit) { return TMapPtr(m_Factory.Create(classBit, &m_Heap)); }
    // The enumerator is a bit position, not a mask: index 3 becomes 0x8. The one is widened to 64
    // bits first because shifting a 32-bit one by 32 or more is undefined.
    TMapPtr Make(EElementClass classIndex) { return Make(uint64_t(1) << classIndex); }

    CVariantHeap m_Heap;
    CAttributeMapFactory m_Factory;
};

namespace
{
// A value of each declared type that depends on a seed, written and checked
// through the accessor that the type calls for.
void WriteSample(CAttributeMap& map, int32_t attribute, int32_t type, int seed)
{
    const uint8_t byte = uint8_t(seed);
    // The offset pushes the number past one byte. Seed 5 gives 1005, so a slot that kept only the
    // low byte would read back as 237.
    const int32_t number = 1000 + seed;
    // Halves are exact in binary floating point, which lets CheckSample compare with plain
    // equality.
    const float real = float(seed) + 0.5f;
    float floats[16];
    // Seed 3 fills 300 to 315. A vector uses the first four of these and a matrix all sixteen.
    for (int i = 0; i < 16; ++i)
        floats[i] = float(seed * 100 + i);
    const TString text(std::to_string(seed).c_str());
    const int32_t elements[3] = {seed, seed + 1, seed + 2};
    switch (type)
    {
    // The seed goes in as the raw byte, and CheckSample expects that same byte back. A boolean
    // written from a boolean is therefore kept as it is, seed 7 reading as 7, unlike a long, which
    // is reduced to 0 or 1.
    case VT_BOOLEAN:
        map.SetBool(attribute, &byte, true);
        break;
    case VT_INT8:
        map.SetChar(attribute, reinterpret_cast<const INT8*>(&byte), true);
        break;
    case VT_UINT8:
        map.SetUChar(attribute, &byte, true);
        break;
    case VT_INT32:
        map.SetLong(attribute, &number, true);
        break;
    case VT_UINT32:
        map.SetULong(attribute, reinterpret_cast<const UINT32*>(&number), true);
        break;
    case VT_ELEMENTREF:
        map.SetElementRef(attribute, reinterpret_cast<const UINT32*>(&number), true);
        break;
    case VT_COLOR:
        map.SetColor(attribute, reinterpret_cast<const UINT32*>(&number), true);
        break;
    case VT_FLOAT:
        map.SetFloat(attribute, &real, true);
        break;
    case VT_VECTOR:
        map.SetVector4(attribute, floats, true);
        break;
    case VT_MATRIX:
        map.SetMatrix(attribute, floats, true);
        break;
    // An any-type slot has no value type of its own, so the sample picks a string for it;
    // CheckSample reads both cases back as strings.
    case VT_VARIANT:
    case VT_STRING:
        map.SetString(attribute, &text, true);
        break;
    // Whatever is not listed above is treated as an array type. A new scalar type needs its own
    // case here and in CheckSample, or it would be written as three elements.
    default:
    {
        const uint8_t bytes[3] = {uint8_t(seed), uint8_t(seed + 1), uint8_t(seed + 2)};
        // Types with one-byte elements take their data from bytes, the others take the bit
        // patterns in elements, even when the type is a float array, since source and slot have
        // the same type and nothing is converted. The cast gives both branches of the conditional
        // a common pointer type.
        map.SetArrayValue(attribute, type,
                          ArrayElementWidth(type) == 1 ? static_cast<const void*>(bytes) : elements, 3, true);
    }
    break;
    }
}

// The ASSERT macros return from this helper only, so the calling test carries on with its next
// attribute after a failure. The trace tells which attribute and type failed.
void CheckSample(const CAttributeMap& map, int32_t attribute, int32_t type, int seed)
{
    SCOPED_TRACE(testing::Message() << "attribute " << attribute << " type " << type);
    ASSERT_TRUE(map.HasValue(attribute));
    uint8_t byte = 0;
    uint32_t number = 0;
    float real = 0, floats[16] = {};
    TString text;
    switch (type)
    {
    case VT_BOOLEAN:
    case VT_INT8:
    case VT_UINT8:
        ASSERT_TRUE(map.GetByte(attribute, &byte));
        EXPECT_EQ(byte, uint8_t(seed));
        break;
    case VT_INT32:
    case VT_UINT32:
    case VT_ELEMENTREF:
    case VT_COLOR:
        ASSERT_TRUE(map.GetLong(attribute, &number));
        EXPECT_EQ(number, uint32_t(1000 + seed));
        break;
    case VT_FLOAT:
        ASSERT_TRUE(map.GetFloat(attribute, &real));
        EXPECT_EQ(real, float(seed) + 0.5f);
        break;
    case VT_VECTOR:
    case VT_MATRIX:
        // One getter call and one element stand for the whole value: the last one, index 3 or 15.
        // For seed 2 that is 203 in a vector and 215 in a matrix, so a copy that stops short is
        // noticed.
        ASSERT_TRUE(type == VT_VECTOR ? map.GetVector4(attribute, floats) : map.GetMatrix(attribute, floats));
        EXPECT_EQ(floats[type == VT_VECTOR ? 3 : 15], float(seed * 100 + (type == VT_VECTOR ? 3 : 15)));
        break;
    case VT_VARIANT:
    case VT_STRING:
        ASSERT_TRUE(map.GetString(attribute, &text));
        EXPECT_EQ(text, std::to_string(seed).c_str());
        break;
    default:
    {
        void* elements = nullptr;
        int32_t bytes = 0;
        ASSERT_TRUE(map.GetArrayBytes(attribute, &elements, &bytes));
        const int32_t width = ArrayElementWidth(type);
        // GetArrayBytes reports a size in bytes, not elements: 3 for one-byte elements and 12 for
        // four-byte ones.
        EXPECT_EQ(bytes, 3 * width);
        int32_t last = 0;
        // Only the third element is copied out, starting two widths in. For one-byte elements the
        // copy fills the low byte of last on a little-endian machine and the other three keep
        // their zero. The width must not exceed the four bytes of last.
        std::memcpy(&last, static_cast<uint8_t*>(elements) + 2 * width, size_t(width));
        // The mask cuts both sides to a byte for one-byte elements, so the expected value wraps as
        // the stored one did; -1 leaves all bits of wider elements in the comparison.
        EXPECT_EQ(last & (width == 1 ? 0xFF : -1), (seed + 2) & (width == 1 ? 0xFF : -1));
    }
    }
}
} // namespace

TEST_F(AttributeMapTest, FactoryBuildsEveryClassEmpty)
{
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const STypeInfo2& record = GetClassRecord(i);
        SCOPED_TRACE(record.name);
        TMapPtr map = Make(record.classBit);
        ASSERT_NE(map, nullptr);
        // The addresses are compared, not the contents: a map refers to the shared class record
        // and carries no copy of it.
        EXPECT_EQ(map->GetClassRecord(), &record);
        EXPECT_EQ(map->GetHasValueMask(), 0u);
        EXPECT_EQ(map->GetDynamicCount(), 0u);
        // A slot without a value still answers with its declared type, by index and by key alike.
        // Callers must ask HasValue to learn whether anything is stored.
        for (uint32_t k = 0; k < record.count; ++k)
        {
            EXPECT_FALSE(map->HasValue(int32_t(k)));
            EXPECT_EQ(map->GetAttributeType(int32_t(k)), record.types[k]);
            EXPECT_EQ(map->GetAttributeType(Key(record.names[k])), record.types[k]);
        }
        // Type 0 is the answer for a key that nobody declared and for the first index past the
        // end.
        EXPECT_EQ(map->GetAttributeType(Key("undeclared")), 0);
        EXPECT_EQ(map->GetAttributeType(int32_t(record.count)), 0);
    }
}

TEST_F(AttributeMapTest, FactoryRefusesOtherBits)
{
    const int32_t before = GetGlobalPoolManager().GetOutstandingBlocks();
    // A class bit must be exactly one known bit. The list tries no bit, two neighbouring bits, a
    // single bit at position 38, and a mix of bits 0, 31 and 32 that crosses the 32-bit boundary.
    for (uint64_t bits : {uint64_t(0), uint64_t(0x3), uint64_t(1) << 38, uint64_t(0x180000001)})
        EXPECT_EQ(Make(bits), nullptr) << std::hex << bits;
    // The refusals must give back whatever they took from the pool, so the number of blocks in use
    // is the same as before the loop.
    EXPECT_EQ(GetGlobalPoolManager().GetOutstandingBlocks(), before);
}

// Every declared attribute of every class holds its own value: all are
// written with distinct values, then all read back, by key and by index.
TEST_F(AttributeMapTest, EveryDeclaredSlotStoresItsValue)
{
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const STypeInfo2& record = GetClassRecord(i);
        SCOPED_TRACE(record.name);
        TMapPtr map = Make(record.classBit);
        for (uint32_t k = 0; k < record.count; ++k)
            WriteSample(*map, Key(record.names[k]), record.types[k], int(k));
        EXPECT_EQ(map->GetDynamicCount(), 0u) << "declared keys land in their slots";
        // Three attributes give (1 << 3) - 1, which is binary 111. A full record of 64 is handled
        // apart because shifting a 64-bit value by 64 is undefined.
        EXPECT_EQ(map->GetHasValueMask(), record.count == 64 ? ~0ull : (1ull << record.count) - 1);
        // Reading starts only once the last slot has been written. Checking each slot right after
        // its own write would miss a later write that spills into it.
        for (uint32_t k = 0; k < record.count; ++k)
        {
            CheckSample(*map, int32_t(k), record.types[k], int(k));
            CheckSample(*map, Key(record.names[k]), record.types[k], int(k));
        }
        // Clearing every second slot shows that a reset touches its own value only: 0, 2, 4 and so
        // on go, while 1, 3, 5 must stay.
        for (uint32_t k = 0; k < record.count; k += 2)
            EXPECT_TRUE(map->ResetAttribute(int32_t(k)));
        for (uint32_t k = 0; k < record.count; ++k)
            EXPECT_EQ(map->HasValue(int32_t(k)), k % 2 == 1);
    }
}

TEST_F(AttributeMapTest, DynamicAttributes)
{
    TMapPtr node = Make(EC_node);
    const int32_t value = 258;
    // The resolve flag is set, but node declares no such name, so there is no slot to resolve to
    // and the value becomes a dynamic entry typed by the setter.
    node->SetLong(Key("xmlid"), &value, true);
    EXPECT_EQ(node->GetAttributeType(Key("xmlid")), VT_INT32);
    EXPECT_TRUE(node->HasValue(Key("xmlid")));
    uint8_t low = 0;
    EXPECT_TRUE(node->GetByte(Key("xmlid"), &low));
    // 258 is 0x0102, so its lowest byte is 2.
    EXPECT_EQ(low, 2) << "a narrower getter reads the lowest bytes";
    EXPECT_TRUE(node->ResetAttribute(Key("xmlid")));
    EXPECT_FALSE(node->HasValue(Key("xmlid")));
    // The result of a reset tells whether there was a value to remove, so a second reset of the
    // same key returns false.
    EXPECT_FALSE(node->ResetAttribute(Key("xmlid")));

    // A declared key with the resolve flag clear becomes a dynamic entry that
    // hides the slot from key reads.
    const int32_t priority = 7;
    node->SetLong(Key("priority"), &priority, false);
    uint32_t read = 0;
    EXPECT_TRUE(node->GetLong(Key("priority"), &read));
    EXPECT_EQ(read, 7u);
    // An index goes straight to the slot and never looks at dynamic entries, so this shows that
    // the write above left the slot empty.
    EXPECT_FALSE(node->GetLong(3, &read));
    EXPECT_FALSE(node->HasValue(3));
}

TEST_F(AttributeMapTest, AnyTypeSlot)
{
    TMapPtr event = Make(EC_event);
    const int32_t param1 = Key("param1");
    const float real = 1.5f;
    // For an any-type slot the reported type follows the stored value, and each write may change
    // it. Before a write and after a reset it is the declared VT_VARIANT.
    event->SetFloat(param1, &real, true);
    EXPECT_EQ(event->GetAttributeType(param1), VT_FLOAT);
    const TString text("hello");
    event->SetString(param1, &text, true);
    EXPECT_EQ(event->GetAttributeType(param1), VT_STRING);
    float stale = 0;
    // The getter must go by the type stored now. Trusting the earlier write would read the
    // string's storage as a float.
    EXPECT_FALSE(event->GetFloat(param1, &stale)) << "the float is gone";
    EXPECT_EQ(*event->GetStringPtr(param1, nullptr, nullptr), "hello");
    EXPECT_TRUE(event->ResetAttribute(param1));
    EXPECT_EQ(event->GetAttributeType(param1), VT_VARIANT);

    // Arrays and matrices are kept, not dropped.
    const float elements[2] = {4, 5};
    // The array setter returns the stored elements; null would mean that the write was refused.
    ASSERT_NE(event->SetFloatArray(param1, elements, 2, true), nullptr);
    EXPECT_EQ(event->GetAttributeType(param1), VT_FLOAT_ARRAY);
    float matrix[16], back[16] = {};
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    event->SetMatrix(Key("param2"), matrix, true);
    EXPECT_EQ(event->GetAttributeType(Key("param2")), VT_MATRIX);
    EXPECT_TRUE(event->GetMatrix(Key("param2"), back));
    EXPECT_EQ(std::memcmp(back, matrix, sizeof(matrix)), 0);
}

TEST_F(AttributeMapTest, MatrixSlots)
{
    float matrix[16], back[16] = {};
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i) * 2;
    TMapPtr node = Make(EC_node);

    // The same steps run on a declared slot and on a dynamic entry, because both must hand out a
    // matrix in the same way.
    struct SCase
    {
        const char* m_Name;
        int32_t m_Attribute;
        int32_t m_Type;
    };
    const SCase cases[] = {
        {"declared", Key("globaltransform"), VT_MATRIX},
        {"dynamic", Key("somematrix"), VT_MATRIX},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        ASSERT_TRUE(node->SetMatrix(test.m_Attribute, matrix, true));
        EXPECT_EQ(node->GetAttributeType(test.m_Attribute), test.m_Type);
        bool found = false;
        // This getter exposes the map's own storage, while GetMatrix copies into the caller's
        // buffer. The found flag tells a stored matrix from the fallback argument.
        const float* stored = node->GetMatrixPtr(test.m_Attribute, nullptr, &found);
        ASSERT_TRUE(found);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored[15], 30.0f);
        EXPECT_TRUE(node->GetMatrix(test.m_Attribute, back));
        EXPECT_EQ(back[1], 2.0f);
    }
    // A matrix getter on something that is no matrix finds nothing.
    float identity[16] = {1};
    // Starts as true so that the check below proves the getter writes false, not just that it
    // leaves the flag alone.
    bool found = true;
    // The fallback comes back by address. Its contents do not matter here, which is why only the
    // first element is filled in.
    EXPECT_EQ(node->GetMatrixPtr(Key("position"), identity, &found), identity);
    EXPECT_FALSE(found);
}

TEST_F(AttributeMapTest, ArraySlots)
{
    TMapPtr model = Make(EC_model);
    const int32_t materials = Key("materials");
    const uint32_t refs[3] = {11, 12, 13};
    model->SetElementRefArray(materials, refs, 3, true);
    void* elements = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(model->GetArray(materials, &elements, &count));
    EXPECT_EQ(count, 3);

    const uint32_t same[3] = {21, 22, 23};
    // An array of equal length is overwritten in place, so a pointer fetched earlier stays valid.
    // A different length may move the data, and the pointer has to be fetched again.
    EXPECT_EQ(model->SetElementRefArray(materials, same, 3, true), elements) << "same length, same buffer";
    // Counted while the three-element buffer is in use. Shrinking to two elements trades one block
    // for another, so the count must come out equal; a forgotten buffer would raise it by one.
    const int32_t before = GetGlobalPoolManager().GetOutstandingBlocks();
    model->SetElementRefArray(materials, same, 2, true);
    EXPECT_EQ(GetGlobalPoolManager().GetOutstandingBlocks(), before) << "the old buffer was freed";
    EXPECT_TRUE(model->GetArray(materials, &elements, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(model->GetArrayData(Key("nothing"), nullptr, nullptr), nullptr);
}

TEST_F(AttributeMapTest, CopyFromSameClassIsIndependent)
{
    TMapPtr source = Make(EC_scriptbuffer);
    const STypeInfo2& record = *source->GetClassRecord();
    for (uint32_t k = 0; k < record.count; ++k)
        WriteSample(*source, int32_t(k), record.types[k], int(k));
    const int32_t dynamicValue = 5;
    // Two dynamic entries go along, one a plain number and one a string, because a copy has to
    // duplicate the string's storage and not just its handle.
    source->SetLong(Key("xmlref"), &dynamicValue, true);
    const TString dynamicText("dynamic");
    source->SetString(Key("note"), &dynamicText, true);

    TMapPtr copy = Make(EC_scriptbuffer);
    copy->CopyFrom(*source);
    // The source is changed and then destroyed after the copy. If the two maps shared a string or
    // an array, the copy would now show "99", an empty array or freed memory. A null pointer with
    // count 0 is a valid way to store an empty array.
    WriteSample(*source, Key("scriptdata"), VT_STRING, 99);
    source->SetElementRefArray(Key("customevents"), nullptr, 0, true);
    source.reset();

    for (uint32_t k = 0; k < record.count; ++k)
        CheckSample(*copy, int32_t(k), record.types[k], int(k));
    EXPECT_EQ(*copy->GetStringPtr(Key("note"), nullptr, nullptr), "dynamic");
    uint32_t read = 0;
    EXPECT_TRUE(copy->GetLong(Key("xmlref"), &read));
    EXPECT_EQ(read, 5u);
}

// Copies by index between related classes; unrelated classes copy nothing.
TEST_F(AttributeMapTest, CopyFromAcrossClasses)
{
    struct SCase
    {
        EElementClass m_From;
        EElementClass m_To;
        const char* m_Attribute;
        bool m_Copied;
    };
    // Each row fills a fresh source completely, copies it into an empty map and looks at one
    // attribute, so an attribute that must not be copied did have a value to offer.
    const SCase cases[] = {
        {EC_node, EC_camera, "position", true}, // template of a base class
        {EC_camera, EC_node, "position", true}, // of a derived class
        {EC_camera, EC_node, "fov", false},     // the base does not declare it
        {EC_scene, EC_component, "time", true}, // the shared base's part
        {EC_scene, EC_component, "backgroundcolor", false},
        {EC_element, EC_customevent, "active", false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << GetClassRecord(test.m_From).name << " to "
                                        << GetClassRecord(test.m_To).name << ": " << test.m_Attribute);
        TMapPtr from = Make(test.m_From);
        const STypeInfo2& record = *from->GetClassRecord();
        for (uint32_t k = 0; k < record.count; ++k)
            WriteSample(*from, int32_t(k), record.types[k], int(k));
        TMapPtr to = Make(test.m_To);
        to->CopyFrom(*from);
        EXPECT_EQ(to->HasValue(Key(test.m_Attribute)), test.m_Copied);
        // The seed used for writing was the attribute's index in the source class, so the check
        // looks that index up in the source record and not in the destination's.
        if (test.m_Copied)
            CheckSample(*to, Key(test.m_Attribute), from->GetAttributeType(Key(test.m_Attribute)),
                        record.FindIndex(Key(test.m_Attribute)));
    }

    // Slot 28 means a colour in "scene" and a number in "component".
    TMapPtr scene = Make(EC_scene);
    const uint32_t colour = 0xFF00FF00u;
    // Only the part of the layout that both classes inherit has the same meaning by index. Copying
    // further would leave the colour's bits in a slot that component reads as something else.
    scene->SetColor(28, &colour, true);
    TMapPtr component = Make(EC_component);
    component->CopyFrom(*scene);
    EXPECT_FALSE(component->HasValue(Key("slide")));

    // Unrelated: the destination keeps what it had, not even cleared.
    TMapPtr custom = Make(EC_customevent);
    const TString text("kept");
    custom->SetString(Key("name"), &text, true);
    TMapPtr element = Make(EC_element);
    custom->CopyFrom(*element);
    // A copy onto itself must change nothing. Clearing the destination before reading the source
    // would wipe the name.
    custom->CopyFrom(*custom);
    EXPECT_EQ(*custom->GetStringPtr(Key("name"), nullptr, nullptr), "kept");
}

TEST_F(AttributeMapTest, CopyAttribute)
{
    TMapPtr from = Make(EC_text);
    TMapPtr to = Make(EC_text);
    const TString font("Arial");
    from->SetString(Key("font"), &font, true);
    EXPECT_TRUE(to->CopyAttribute(Key("font"), Key("font"), *from));
    EXPECT_EQ(*to->GetStringPtr(Key("font"), nullptr, nullptr), "Arial");
    // False means here that the source holds nothing to copy.
    EXPECT_FALSE(to->CopyAttribute(Key("size"), Key("size"), *from)) << "no value";

    TMapPtr buffer = Make(EC_buffer);
    TMapPtr other = Make(EC_buffer);
    const uint8_t data[4] = {1, 2, 3, 4};
    buffer->SetUCharArray(Key("bufferdata"), data, 4, true);
    // The destination begins with two bytes, so the length of 4 found below can only come from the
    // copy.
    other->SetUCharArray(Key("bufferdata"), data, 2, true);
    // The array is copied although the call returns false, so a caller must not take false as a
    // sign that the destination is unchanged.
    EXPECT_FALSE(other->CopyAttribute(Key("bufferdata"), Key("bufferdata"), *buffer))
        << "arrays report no change";
    void* copied = nullptr;
    int32_t bytes = 0;
    ASSERT_TRUE(other->GetArrayBytes(Key("bufferdata"), &copied, &bytes));
    EXPECT_EQ(bytes, 4);
    void* original = nullptr;
    buffer->GetArrayBytes(Key("bufferdata"), &original, nullptr);
    // Equal buffers would mean two owners of one block; the copy must have its own.
    EXPECT_NE(copied, original);
}

// Writes never run past a slot: values are converted to the declared type,
// or refused when they are no number.
TEST_F(AttributeMapTest, SettersKeepToTheSlot)
{
    TMapPtr camera = Make(EC_camera);
    const int32_t orthographic = Key("orthographic"); // boolean
    const int32_t clipfar = Key("clipfar");           // float, right behind it
    const int32_t fogtype = Key("fogtype");           // unsigned 8-bit
    const float far = 500.0f;
    camera->SetFloat(clipfar, &far, true);

    // Values are kept as double, which holds every 32-bit integer and every float exactly. Each
    // row converts its value to the source type just before the write.
    struct SCase
    {
        const char* m_Name;
        int32_t m_Attribute;
        int32_t m_Type;
        double m_Value;
        double m_Expected;
    };
    // 258 is 0x0102: its low byte alone would be 2, but a boolean must become 1, while the
    // unsigned byte wraps to 258 - 256 = 2. Floats follow another rule: 300.7 stops at 255 instead
    // of wrapping, and 7.9 loses its fraction.
    const SCase cases[] = {
        {"long into bool", orthographic, VT_INT32, 258, 1},
        {"long 0 into bool", orthographic, VT_INT32, 0, 0},
        {"long into byte wraps", fogtype, VT_INT32, 258, 2},
        {"float into byte saturates", fogtype, VT_FLOAT, 300.7, 255},
        {"float into byte truncates", fogtype, VT_FLOAT, 7.9, 7},
        {"bool into float", clipfar, VT_BOOLEAN, 1, 1},
        {"long into float", clipfar, VT_INT32, -3, -3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        TMapPtr map = Make(EC_camera);
        map->SetFloat(clipfar, &far, true);
        // The literal only supplies the address of a byte holding 1.
        map->SetBool(Key("lookatlock"), reinterpret_cast<const BOOLEAN*>("\1"), true);
        // SetValue takes the address of a value in the type named beside it. The bytes are copied
        // in with memcpy, which avoids writing to a byte array through a pointer of another type.
        uint8_t raw[4];
        if (test.m_Type == VT_INT32)
        {
            const int32_t value = int32_t(test.m_Value);
            std::memcpy(raw, &value, 4);
        }
        else if (test.m_Type == VT_FLOAT)
        {
            const float value = float(test.m_Value);
            std::memcpy(raw, &value, 4);
        }
        else
            raw[0] = uint8_t(test.m_Value);
        ASSERT_TRUE(map->SetValue(test.m_Attribute, test.m_Type, raw, true));
        // The write converts the value to the slot; it must not change the slot's type to that of
        // the source.
        EXPECT_EQ(map->GetAttributeType(test.m_Attribute),
                  GetClassRecord(EC_camera).types[map->GetAttributeIndex(test.m_Attribute)]);
        // In the rows that write clipfar, the slot itself is checked. In the others it still holds
        // 500 and serves as the guard value, which a four-byte write into a one-byte slot could
        // damage.
        if (test.m_Attribute == clipfar)
        {
            float value = 0;
            map->GetFloat(clipfar, &value);
            EXPECT_EQ(value, float(test.m_Expected));
        }
        else
        {
            uint8_t value = 0;
            map->GetByte(test.m_Attribute, &value);
            EXPECT_EQ(value, uint8_t(test.m_Expected));
            float neighbour = 0;
            map->GetFloat(clipfar, &neighbour);
            EXPECT_EQ(neighbour, far) << "the next slot is untouched";
        }
    }

    // No number: refused, nothing stored.
    const float vector[4] = {1, 2, 3, 4};
    const TString text("x");
    EXPECT_FALSE(camera->SetVector4(clipfar, vector, true));
    EXPECT_FALSE(camera->SetString(fogtype, &text, true));
    // The refusal has to come before the source is read: a matrix is sixteen floats, and vector
    // has only four.
    EXPECT_FALSE(camera->SetMatrix(Key("lookatpoint"), vector, true));
    EXPECT_FALSE(camera->HasValue(fogtype));
    EXPECT_EQ(camera->SetFloatArray(clipfar, vector, 4, true), nullptr);

    // Indices past the class's attributes are refused.
    const int32_t one = 1;
    // 33 and 63 would still fit the 64-bit value mask, so the limit must be the class's own
    // attribute count; 200 lies beyond the mask as well. None of them may turn into a dynamic
    // entry, since indices are not keys.
    EXPECT_FALSE(camera->SetLong(33, &one, true));
    EXPECT_FALSE(camera->SetLong(63, &one, true));
    EXPECT_FALSE(camera->SetLong(200, &one, true));
    EXPECT_FALSE(camera->HasValue(33));
    EXPECT_FALSE(camera->ResetAttribute(33));
}

TEST_F(AttributeMapTest, GettersKeepToTheValue)
{
    TMapPtr camera = Make(EC_camera);
    const int32_t orthographic = Key("orthographic");
    const BOOLEAN yes = 1;
    camera->SetBool(orthographic, &yes, true);
    // Filled with a pattern so that leftovers show: a getter that wrote one byte only would leave
    // 0xDEADBE01 on a little-endian machine.
    uint32_t wide = 0xDEADBEEF;
    ASSERT_TRUE(camera->GetLong(orthographic, &wide));
    EXPECT_EQ(wide, 1u) << "widened, not read past the byte";

    float vector[4] = {};
    EXPECT_FALSE(camera->GetVector4(orthographic, vector));
    TString text;
    EXPECT_FALSE(camera->GetString(orthographic, &text));
    void* elements = nullptr;
    EXPECT_FALSE(camera->GetArray(orthographic, &elements, nullptr)) << "arrays only from array storage";

    const int32_t dynamic = 3;
    camera->SetLong(Key("xmlid"), &dynamic, true);
    // The rule holds for dynamic entries too: a single number is not offered as an array of one,
    // and a number is not offered as a string.
    EXPECT_FALSE(camera->GetArrayBytes(Key("xmlid"), &elements, nullptr));
    EXPECT_EQ(camera->GetStringPtr(Key("xmlid"), nullptr, nullptr), nullptr);

    // Array setters convert to the slot's element type.
    TMapPtr track = Make(EC_animationtrack);
    const float times[2] = {1.9f, -2.5f};
    // The result may be cast to int32_t because the returned elements have the slot's type, not
    // the type of the source.
    auto* stored = static_cast<int32_t*>(track->SetFloatArray(Key("atkeytime"), times, 2, true));
    ASSERT_NE(stored, nullptr);
    // Conversion cuts towards zero: 1.9 becomes 1 and -2.5 becomes -2, where rounding down would
    // give -3.
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], -2);
    EXPECT_EQ(track->GetAttributeType(Key("atkeytime")), VT_INT32_ARRAY);
}

TEST_F(AttributeMapTest, ClearReleasesEverything)
{
    TMapPtr event = Make(EC_eventref);
    // The text is long so that the string needs separate memory, which Clear then has to release
    // along with the arrays.
    const TString text("long enough to leave the string's own buffer");
    event->SetString(Key("param1"), &text, true);
    event->SetString(Key("class"), &text, true);
    const uint32_t refs[2] = {1, 2};
    event->SetElementRefArray(Key("referenceeventarray"), refs, 2, true);
    event->SetElementRefArray(Key("dynamicarray"), refs, 2, true);
    event->Clear();
    EXPECT_EQ(event->GetHasValueMask(), 0u);
    EXPECT_EQ(event->GetDynamicCount(), 0u);
    EXPECT_FALSE(event->HasValue(Key("class")));
    const TString next("next");
    // A cleared map must be usable again. Writing to a slot that once held a string fails if Clear
    // left a stale string behind.
    event->SetString(Key("class"), &next, true);
    EXPECT_EQ(*event->GetStringPtr(Key("class"), nullptr, nullptr), "next");
}
