/*
 * Builds presentation files in memory from a description made in code. A caller fills an SDocument
 * with elements and logic events, sets their attributes through the chained setters and has
 * WriteBGF turn it into bytes. The setters keep values in host byte order, and CWriter applies the
 * chosen byte order and id width on output, so one document can be written in several variants.
 * WriteRGF wraps finished data in blocks, and WriteFile puts the result on disk.
 */
#include "VrPres.h"

#include "Framework/VRBGFDeserializer.h"
#include "Framework/VRStreamRGF.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace NVrPres
{
namespace
{
// Compares the name exactly, case included, against the runtime's class records. Returns null for
// an unknown class.
const Vireo::STypeInfo2* FindClass(const std::string& className)
{
    for (int32_t i = 0; i < Vireo::EC_COUNT; ++i)
        if (className == Vireo::GetClassRecord(i).name)
            return &Vireo::GetClassRecord(i);
    return nullptr;
}

// The index the class declares for the name, else the name's key.
uint32_t AttributeWord(const std::string& className, const char* name)
{
    // The record is searched by the hashed name. An unknown class and a name the class does not
    // declare both end at -1, and the key itself is then written.
    const uint32_t key = Vireo::HashAttributeName(name);
    const Vireo::STypeInfo2* record = FindClass(className);
    const int32_t index = record ? record->FindIndex(int32_t(key)) : -1;
    return index >= 0 ? uint32_t(index) : key;
}

// Copies the value as it lies in memory, so the bytes are little-endian only on a little-endian
// host. CWriter::Value counts on that order when it reverses.
template <class T> void AppendLittle(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Collects the output in m_Bytes. Multi-byte numbers must go through Value, U32 or Id to get the
// file's byte order; Raw and Zeros append bytes as they are.
class CWriter
{
public:
    CWriter(bool bigEndian, int idWidth) : m_BigEndian(bigEndian), m_IdWidth(idWidth) {}

    void Raw(const void* data, size_t size) { m_Bytes.append(static_cast<const char*>(data), size); }
    void Zeros(size_t size) { m_Bytes.append(size, '\0'); }
    // One value of width bytes, given little-endian.
    void Value(const uint8_t* little, int width)
    {
        // For big-endian output the bytes are taken from the far end: width 4 reads indices 3, 2,
        // 1, 0.
        for (int i = 0; i < width; ++i)
            m_Bytes.push_back(char(little[m_BigEndian ? width - 1 - i : i]));
    }
    void U32(uint32_t value)
    {
        uint8_t little[4];
        std::memcpy(little, &value, 4);
        Value(little, 4);
    }
    // Keeps the low m_IdWidth bytes of the id. With a width of 2, 0x12345 is written as 0x2345, so
    // ids must fit the chosen width to stay distinct.
    void Id(uint64_t id)
    {
        uint8_t little[8];
        std::memcpy(little, &id, 8);
        Value(little, m_IdWidth);
    }
    void Attributes(const std::vector<SAttribute>& attributes);
    // Writes a node before its children: id, child count, then the subtrees in order. A leaf has a
    // count of 0, and the counts alone tell a reader where a subtree ends.
    void Tree(const STreeNode& node)
    {
        Id(node.m_Id);
        U32(uint32_t(node.m_Children.size()));
        for (const STreeNode& child : node.m_Children)
            Tree(child);
    }
    std::string& Bytes() { return m_Bytes; }

private:
    bool m_BigEndian;
    int m_IdWidth;
    std::string m_Bytes;
};

// Writes the attribute count, then for each attribute its word, its type and its value. Types with
// a layout of their own finish inside the switch, where continue moves on to the next attribute;
// the others break out to the common code below.
void CWriter::Attributes(const std::vector<SAttribute>& attributes)
{
    U32(uint32_t(attributes.size()));
    for (const SAttribute& attribute : attributes)
    {
        U32(attribute.m_Attribute);
        U32(uint32_t(attribute.m_Type));
        // Relies on the array types being numbered from VT_BOOLEAN_ARRAY upwards.
        const bool array = attribute.m_Type >= Vireo::VT_BOOLEAN_ARRAY;
        switch (attribute.m_Type)
        {
        case Vireo::VT_STRING:
            U32(uint32_t(attribute.m_Text.size()));
            Raw(attribute.m_Text.data(), attribute.m_Text.size());
            continue;
        case Vireo::VT_ELEMENTREF:
            // Throws if the attribute has no id; SetRef stores exactly one.
            Id(attribute.m_Ids.at(0));
            continue;
        case Vireo::VT_ELEMENTREF_ARRAY:
            U32(uint32_t(attribute.m_Ids.size()));
            for (uint64_t id : attribute.m_Ids)
                Id(id);
            continue;
        case Vireo::VT_COLOR:
            // A colour is four separate bytes, so it is not reversed for big-endian output.
            Raw(attribute.m_Bytes.data(), 4);
            continue;
        default:
            break;
        }
        // Vectors and matrices are written as 4-byte floats, so the byte order applies to one
        // component at a time. Using the full size of the value would reverse the components as
        // well.
        const int width = array ? Vireo::ArrayElementWidth(attribute.m_Type)
                          : attribute.m_Type == Vireo::VT_VECTOR || attribute.m_Type == Vireo::VT_MATRIX
                              ? 4
                              : Vireo::ValueTypeWidth(attribute.m_Type);
        // The element count is not stored but worked out from the bytes: three 32-bit values are
        // 12 bytes, and 12 / 4 gives 3.
        if (array)
            U32(uint32_t(attribute.m_Bytes.size() / size_t(width)));
        // A width of 0 writes no value; without that test the loop would never advance. Leftover
        // bytes shorter than one value are not written.
        for (size_t at = 0; width > 0 && at + size_t(width) <= attribute.m_Bytes.size(); at += size_t(width))
            Value(attribute.m_Bytes.data() + at, width);
    }
}
} // namespace

// The attribute word is worked out here from m_Class, so the class must be set before attributes
// are added. Setting the same name twice appends two entries. Use the returned reference before
// the next Add, which may move the attributes.
SAttribute& SElement::Add(const char* name, int32_t type)
{
    m_Attributes.push_back({AttributeWord(m_Class, name), type, {}, {}, {}, name});
    return m_Attributes.back();
}

// Like the other setters, returns the element so that calls can be chained.
SElement& SElement::SetBool(const char* name, bool value)
{
    Add(name, Vireo::VT_BOOLEAN).m_Bytes = {uint8_t(value ? 1 : 0)};
    return *this;
}

SElement& SElement::SetUChar(const char* name, uint8_t value)
{
    Add(name, Vireo::VT_UINT8).m_Bytes = {value};
    return *this;
}

SElement& SElement::SetLong(const char* name, int32_t value)
{
    AppendLittle(Add(name, Vireo::VT_INT32).m_Bytes, value);
    return *this;
}

SElement& SElement::SetULong(const char* name, uint32_t value)
{
    AppendLittle(Add(name, Vireo::VT_UINT32).m_Bytes, value);
    return *this;
}

SElement& SElement::SetFloat(const char* name, float value)
{
    AppendLittle(Add(name, Vireo::VT_FLOAT).m_Bytes, value);
    return *this;
}

// The order r, g, b, a is also the order in the file.
SElement& SElement::SetColor(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Add(name, Vireo::VT_COLOR).m_Bytes = {r, g, b, a};
    return *this;
}

SElement& SElement::SetVector(const char* name, float x, float y, float z, float w)
{
    SAttribute& attribute = Add(name, Vireo::VT_VECTOR);
    for (float value : {x, y, z, w})
        AppendLittle(attribute.m_Bytes, value);
    return *this;
}

// The parameter type accepts only arrays of exactly 16 floats, which are written in the order
// given.
SElement& SElement::SetMatrix(const char* name, const float (&values)[16])
{
    SAttribute& attribute = Add(name, Vireo::VT_MATRIX);
    for (float value : values)
        AppendLittle(attribute.m_Bytes, value);
    return *this;
}

// The text is written with its length in front and no terminating zero.
SElement& SElement::SetString(const char* name, const std::string& text)
{
    Add(name, Vireo::VT_STRING).m_Text = text;
    return *this;
}

SElement& SElement::SetRef(const char* name, uint64_t id)
{
    Add(name, Vireo::VT_ELEMENTREF).m_Ids = {id};
    return *this;
}

SElement& SElement::SetRefArray(const char* name, const std::vector<uint64_t>& ids)
{
    Add(name, Vireo::VT_ELEMENTREF_ARRAY).m_Ids = ids;
    return *this;
}

// The values are stored end to end without a count; CWriter::Attributes derives it from the type's
// element width.
SElement& SElement::SetLongArray(const char* name, const std::vector<int32_t>& values)
{
    SAttribute& attribute = Add(name, Vireo::VT_INT32_ARRAY);
    for (int32_t value : values)
        AppendLittle(attribute.m_Bytes, value);
    return *this;
}

SElement& SElement::SetFloatArray(const char* name, const std::vector<float>& values)
{
    SAttribute& attribute = Add(name, Vireo::VT_FLOAT_ARRAY);
    for (float value : values)
        AppendLittle(attribute.m_Bytes, value);
    return *this;
}

SElement& SElement::SetUCharArray(const char* name, const std::vector<uint8_t>& values)
{
    Add(name, Vireo::VT_UINT8_ARRAY).m_Bytes = values;
    return *this;
}

// Elements are written in the order they are added. Ids are not checked for duplicates.
SElement& SDocument::AddElement(const std::string& className, uint64_t id)
{
    m_Elements.push_back({className, id, {}});
    return m_Elements.back();
}

// The class name serves to look up attribute words; unlike an element's, it is not written to the
// file.
SElement& SDocument::AddLogicEvent(uint64_t id)
{
    m_LogicEvents.push_back({"logicevent", id, {}});
    return m_LogicEvents.back();
}

// Writes the header, the elements, the logic events and last the tree, which names elements by id.
// On failure bytes is left as it was.
bool WriteBGF(const SDocument& document, bool bigEndian, int idWidth, std::string& bytes, std::string& error)
{
    // Checked before anything is written, because CWriter::Id takes this many bytes from an 8-byte
    // buffer.
    if (idWidth < 1 || idWidth > 8)
    {
        error = "element id width " + std::to_string(idWidth) + " is outside 1 to 8";
        return false;
    }
    CWriter out(bigEndian, idWidth);
    // The byte order comes first and as a single byte, so it can be read before any number that
    // depends on it.
    const uint8_t order = bigEndian ? 1 : 0;
    out.Raw(&order, 1);
    out.Zeros(3);
    out.U32(0);
    out.Raw("VireoBGF", 8);
    out.U32(1);
    out.U32(0);
    const uint8_t width = uint8_t(idWidth);
    out.Raw(&width, 1);
    out.Zeros(7);

    out.U32(0);
    out.U32(uint32_t(document.m_Elements.size()));
    for (const SElement& element : document.m_Elements)
    {
        out.U32(0);
        out.Id(element.m_Id);
        out.Zeros(8);
        // The class is stored as the hash of its name, not as text.
        out.U32(Vireo::HashAttributeName(element.m_Class.c_str()));
        out.Attributes(element.m_Attributes);
    }
    out.U32(0);
    out.U32(uint32_t(document.m_LogicEvents.size()));
    // A logic event has neither the eight zero bytes nor the class hash that an element carries.
    for (const SElement& event : document.m_LogicEvents)
    {
        out.U32(0);
        out.Id(event.m_Id);
        out.Attributes(event.m_Attributes);
    }
    out.U32(0);
    out.Tree(document.m_Root);
    // Takes the writer's buffer without copying it, so out must not be used after this.
    bytes = std::move(out.Bytes());
    return true;
}

// Writes eight header words, then for each block eight words and its data, with no padding between
// blocks. The words are in host order, whatever byte order the data inside a block uses.
std::string WriteRGF(const std::vector<SBlock>& blocks)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : {Vireo::CStreamRGF::kMagic, Vireo::CStreamRGF::kVersion, 0u, 32u,
                          uint32_t(blocks.size()), 0u, 0u, 0u})
        AppendLittle(bytes, word);
    for (const SBlock& block : blocks)
    {
        for (uint32_t word : {Vireo::CStreamRGF::kBlockMagic, 0u, block.m_Value, 0u,
                              uint32_t(block.m_Data.size()), 0u, block.m_Key, 0u})
            AppendLittle(bytes, word);
        bytes.insert(bytes.end(), block.m_Data.begin(), block.m_Data.end());
    }
    return std::string(bytes.begin(), bytes.end());
}

// The folder must already exist. A file that does not open also fails the good() test, so one
// check covers opening and writing.
bool WriteFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (file.good())
        return true;
    error = "cannot write " + path;
    return false;
}
} // namespace NVrPres
