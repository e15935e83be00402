/*
 * Loads a binary presentation file into a presentation in one forward pass: header, elements with
 * their attributes, logic events, then the element tree. CReader checks the bytes, so a short
 * field or an impossible count becomes an error text and a false that travels up through the
 * callers. File ids are mapped to ELEMENTREFs in m_Ids as objects are created. Element attributes
 * may refer to objects further on in the file, so those references wait in m_Fixups until the tree
 * is read, while logic events resolve theirs at once. The stream Import sets the working members
 * and EndImport clears them.
 */
#include "Framework/VRBGFDeserializer.h"

#include "Base/Debug.h"
#include "Framework/VRBufferedInputStream.h"
#include "Framework/VRStreamRGF.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapFactory.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTimeContext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vireo
{
namespace
{
constexpr char kTag[] = "VireoBGF";
constexpr uint32_t kVersion = 1;
// The fields ReadHeader takes add up to this: 1 + 3 + 4 + 8 + 4 + 4 + 1 + 7 = 32.
constexpr int32_t kHeaderBytes = 32;
// Attribute indices in a buffer's map: index 4 gives the key into the RGF file, index 3 the file's
// name, and index 2 receives the bytes.
constexpr int32_t kBufferDataIndex = 2;
constexpr int32_t kSourcePathIndex = 3;
constexpr int32_t kBufferIndexIndex = 4;
// Logic records carry no class key of their own, so ImportLogicEvent creates them with this one.
constexpr uint32_t kLogicEventKey = SAttributeMapId("logicevent");
} // namespace

// Reads fields from the file while counting the bytes left; every read and
// every count is checked against them. The first fault is recorded with its
// offset and ends the import.
class CBGFDeserializer::CReader
{
public:
    // The stream must stand at its start, because m_Offset counts from 0 and size is the length of
    // the whole stream.
    CReader(CBGFDeserializer& owner, IStream& stream, int64_t size)
        : m_Owner(owner), m_Stream(stream), m_Size(size)
    {
    }

    int64_t Offset() const { return m_Offset; }
    int64_t Left() const { return m_Size - m_Offset; }

    // The result is false so that a caller can report and leave in one statement. m_Offset moves
    // only after a successful read, so when a read fails the offset in the text is where that
    // field begins. The attribute counts the hidden this as argument 1, which makes format number
    // 2.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof(text), format, arguments);
        va_end(arguments);
        // The text is cut at 255 characters; " at offset " and a 64-bit number add at most 31, so
        // 320 bytes hold the whole message.
        char message[320];
        std::snprintf(message, sizeof(message), "%s at offset %lld", text, static_cast<long long>(m_Offset));
        m_Owner.SetErrorString(TString(message));
        DebugPrintf("ERROR: BGF import: %s\n", message);
        return false;
    }

    // Whether count items of at least itemBytes each can still be in the file.
    bool Need(uint64_t count, uint64_t itemBytes, const char* what)
    {
        // Dividing the bytes left avoids an overflow in count * itemBytes. With 100 bytes left and
        // 24-byte items, 100 / 24 = 4, so a count of 4 passes and 5 fails. Callers run this before
        // they size memory by a count from the file, or a damaged count could ask for gigabytes.
        if (itemBytes == 0 || count <= uint64_t(Left()) / itemBytes)
            return true;
        return Fail("%s of %llu needs more than the %lld bytes left", what,
                    static_cast<unsigned long long>(count), static_cast<long long>(Left()));
    }

    // Copies bytes in file order without swapping. A size of 0 succeeds and moves nothing, which
    // is how an empty string passes.
    bool Raw(void* buffer, int32_t size, const char* what)
    {
        if (Left() < size || m_Stream.Read(buffer, size) != size)
            return Fail("file ends inside %s", what);
        m_Offset += size;
        return true;
    }

    // The stream turns the bytes into machine order by reversing all of them, so size must be that
    // of a single number.
    bool Value(void* buffer, int32_t size, const char* what)
    {
        if (Left() < size || m_Stream.ReadValue(buffer, size) != size)
            return Fail("file ends inside %s", what);
        m_Offset += size;
        return true;
    }

    // Swaps each element separately, so a run of numbers has to come through here and not through
    // one Value call.
    bool Values(void* buffer, int32_t elementSize, int32_t count, const char* what)
    {
        if (!Need(uint64_t(count), uint64_t(elementSize), what))
            return false;
        const int32_t bytes = elementSize * count;
        if (m_Stream.ReadValues(buffer, elementSize, count) != bytes)
            return Fail("file ends inside %s", what);
        m_Offset += bytes;
        return true;
    }

    bool U32(uint32_t& value, const char* what) { return Value(&value, 4, what); }
    void SetByteOrder(uint8_t order) { m_Stream.SetByteOrder(order); }

    bool Id(uint64_t& id, const char* what)
    {
        // Narrow ids fill only the low bytes of the 64-bit value, so the rest must be zero first.
        // With a width of 2, the little-endian bytes 34 12 give 0x1234; a leftover upper byte
        // would make Lookup miss.
        id = 0;
        return Value(&id, m_Owner.m_IdWidth, what);
    }

private:
    CBGFDeserializer& m_Owner;
    IStream& m_Stream;
    int64_t m_Size;
    int64_t m_Offset = 0;
};

CBGFDeserializer::CBGFDeserializer(CKernel* kernel) : m_Kernel(kernel) {}

CBGFDeserializer::~CBGFDeserializer() { ReleaseRGF(); }

void CBGFDeserializer::SetSourcePath(const TString& path)
{
    const size_t separator = path.find_last_of("\\/");
    m_SourceFolder = separator == TString::npos ? TString() : path.substr(0, separator + 1);
}

void CBGFDeserializer::ReleaseRGF()
{
    // This runs at both ends of an import and again in the destructor, so the pointer is cleared
    // to keep a destroyed cache from being used again and to make the next import load its own.
    VRDestroy(m_RGF);
    m_RGF = nullptr;
}

bool CBGFDeserializer::Import(const TString& path, CPresentation* presentation)
{
    CBufferedInputStream stream(path.c_str(), kBufferSize);
    if (!stream.IsOpen() || !presentation || !m_Kernel)
    {
        SetErrorString(TString("Failed to open ") + path);
        DebugPrintf("ERROR: BGF import: Failed to open %s\n", path.c_str());
        return false;
    }
    return Import(stream, path, presentation);
}

bool CBGFDeserializer::Import(IStream& stream, const TString& sourcePath, CPresentation* presentation)
{
    ReleaseRGF();
    SetSourcePath(sourcePath);
    if (!presentation || !m_Kernel)
    {
        SetErrorString(TString("Nothing to import ") + sourcePath + " into");
        return false;
    }
    // The length is measured by seeking to the end, and the stream must be back at its start
    // before CReader counts from 0. If Tell answers -1, ReadHeader refuses the size as shorter
    // than the header.
    stream.Seek(IStream::SEEK_ORIGIN_END, 0);
    const int64_t size = stream.Tell();
    stream.Seek(IStream::SEEK_ORIGIN_START, 0);

    m_Presentation = presentation;
    m_Hub = presentation->GetElementHub();
    m_TypeManager = m_Hub ? &m_Hub->GetVariantHeap() : nullptr;
    m_Ids.clear();
    m_Fixups.clear();
    // The focus is pushed after the last early return, so the PopFocus in EndImport has a matching
    // push whether the import succeeds or fails.
    m_Kernel->PushFocus(presentation);

    CReader reader(*this, stream, size);
    uint32_t unused = 0;
    // The chain keeps the sections in file order and stops at the first failure, since a section
    // can only be found by reading the one before it.
    const bool imported = m_Hub && ReadHeader(reader) && ImportElements(reader) &&
                          ImportLogicEvents(reader) && reader.U32(unused, "the word before the tree") &&
                          ReadElementTree(reader, nullptr, 0);
    if (imported)
        FixupElementRefs();
    EndImport();
    return imported;
}

// The source folder and the error text are kept, so the caller can still ask for them afterwards.
void CBGFDeserializer::EndImport()
{
    m_Kernel->PopFocus();
    ReleaseRGF();
    m_Presentation = nullptr;
    m_Hub = nullptr;
    m_TypeManager = nullptr;
    m_Fixups.clear();
    m_Ids.clear();
}

bool CBGFDeserializer::ReadHeader(CReader& reader)
{
    // Besides refusing short files, this keeps a negative size from reaching Need, which casts the
    // bytes left to unsigned.
    if (reader.Left() < kHeaderBytes)
        return reader.Fail("file of %lld bytes is shorter than the %d-byte header",
                           static_cast<long long>(reader.Left()), kHeaderBytes);
    uint8_t order = 0;
    uint8_t padding[7];
    uint32_t unused = 0;
    char tag[9] = {};
    uint32_t version = 0;
    uint8_t width = 0;
    reader.Raw(&order, 1, "the header");
    // The order must be set before the first multi-byte number is read. Its own field is a single
    // byte and so needs no order; any nonzero value counts as 1.
    reader.SetByteOrder(order != 0 ? 1 : 0);
    reader.Raw(padding, 3, "the header");
    reader.U32(unused, "the header");
    reader.Raw(tag, 8, "the header");
    reader.U32(version, "the header");
    reader.U32(unused, "the header");
    reader.Raw(&width, 1, "the header");
    if (!reader.Raw(padding, 7, "the header"))
        return false;
    // The version is tested before the tag, so a file wrong in both reports the version.
    if (version != kVersion)
    {
        SetErrorString(
            "Incorrect version specified on the presentation. Please export this presentation using the "
            "latest exporter.");
        DebugPrintf("ERROR: BGF import: version %u\n", version);
        return false;
    }
    if (std::memcmp(tag, kTag, 8) != 0)
    {
        SetErrorString("Invalid header tag. Not a valid BFG file.");
        DebugPrintf("ERROR: BGF import: invalid header tag\n");
        return false;
    }
    // Id writes this many bytes into a uint64_t, so 8 is the limit, and a width of 0 would read
    // each id as 0 without consuming a byte.
    if (width < 1 || width > 8)
        return reader.Fail("element id width %u is outside 1 to 8", width);
    m_IdWidth = width;
    return true;
}

bool CBGFDeserializer::ImportElements(CReader& reader)
{
    uint32_t unused = 0;
    uint32_t count = 0;
    if (!reader.U32(unused, "the element section") || !reader.U32(count, "the element count"))
        return false;
    // A record holds at least its lead word, id, reserved bytes, class key
    // and attribute count.
    if (!reader.Need(count, uint64_t(20 + m_IdWidth), "element count"))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ImportElement(reader))
            return false;
    return true;
}

bool CBGFDeserializer::ImportElement(CReader& reader)
{
    uint32_t lead = 0;
    uint64_t id = 0;
    uint64_t reserved = 0;
    uint32_t classKey = 0;
    if (!reader.U32(lead, "an element record") || !reader.Id(id, "an element id") ||
        !reader.Value(&reserved, 8, "an element record") || !reader.U32(classKey, "an element class key"))
        return false;
    const ELEMENTREF reference = m_Presentation->CreateElement(&classKey, nullptr);
    CElement* element = reference == ELEMENTREF(-1) ? nullptr : m_Hub->GetElement(reference);
    if (!element)
        return reader.Fail("element %llu has the unknown class key 0x%08X",
                           static_cast<unsigned long long>(id), classKey);
    // Elements and logic events are entered in the same map, so they share one range of ids.
    m_Ids.emplace(id, reference);
    if (!ImportAttributes(reader, id, element->GetAttributeMap(), false))
        return false;
    // This needs the source path and buffer index that the attributes have just supplied, so it
    // cannot run earlier.
    ConvertBufferData(reference);
    return true;
}

bool CBGFDeserializer::ImportLogicEvents(CReader& reader)
{
    uint32_t unused = 0;
    uint32_t count = 0;
    if (!reader.U32(unused, "the logic section") || !reader.U32(count, "the logic-event count"))
        return false;
    // The smallest logic record is a lead word, an id and an attribute count, which makes 12 bytes
    // with 4-byte ids.
    if (!reader.Need(count, uint64_t(8 + m_IdWidth), "logic-event count"))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ImportLogicEvent(reader))
            return false;
    return true;
}

bool CBGFDeserializer::ImportLogicEvent(CReader& reader)
{
    uint32_t lead = 0;
    uint64_t id = 0;
    if (!reader.U32(lead, "a logic record") || !reader.Id(id, "a logic-event id"))
        return false;
    // CreateElement takes the attributes as a template, so the map is filled before the event
    // exists. References can be resolved on the spot because the elements are all read by now, but
    // one to a logic event further on in the file is not found.
    CAttributeMap* templateMap = CAttributeMapFactory().Create(NClassBit::logicevent, m_TypeManager);
    if (!templateMap)
        return reader.Fail("no template for a logic event");
    const bool read = ImportAttributes(reader, id, templateMap, true);
    const ELEMENTREF reference =
        read ? m_Presentation->CreateElement(&kLogicEventKey, templateMap) : ELEMENTREF(-1);
    // The map belongs to this method and is destroyed on success and failure alike, after
    // CreateElement has used it.
    DestroyAttributeMap(templateMap);
    if (!read)
        return false;
    if (reference == ELEMENTREF(-1))
        return reader.Fail("logic event %llu could not be created", static_cast<unsigned long long>(id));
    m_Ids.emplace(id, reference);
    return true;
}

// owner matters only when references are postponed; with resolveNow they go straight into map.
bool CBGFDeserializer::ImportAttributes(CReader& reader, uint64_t owner, CAttributeMap* map, bool resolveNow)
{
    uint32_t count = 0;
    if (!reader.U32(count, "an attribute count") || !reader.Need(count, 8, "attribute count"))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ImportAttribute(reader, owner, map, resolveNow))
            return false;
    return true;
}

bool CBGFDeserializer::ImportAttribute(CReader& reader, uint64_t owner, CAttributeMap* map, bool resolveNow)
{
    uint32_t word = 0;
    uint32_t type = 0;
    uint32_t count = 1;
    if (!reader.U32(word, "an attribute") || !reader.U32(type, "an attribute type"))
        return false;
    // Types from 0x81 up have a count word between type and value, and it is consumed even when
    // the type is skipped further down. For the others count stays 1.
    if (type >= 0x81 && !reader.U32(count, "an array count"))
        return false;
    const int32_t attribute = int32_t(word);
    switch (type)
    {
    case VT_BOOLEAN:
    case VT_INT8:
    case VT_INT16:
    case VT_INT32:
    case VT_UINT8:
    case VT_UINT16:
    case VT_UINT32:
    case VT_FLOAT:
    {
        uint8_t value[4] = {};
        if (!reader.Value(value, ValueTypeWidth(int32_t(type)), "a value"))
            return false;
        map->SetValue(attribute, int32_t(type), value, true);
        return true;
    }
    case VT_VECTOR:
    case VT_MATRIX:
    {
        float values[16] = {};
        // The byte width divided by 4 gives the number of floats, so a width of 12 reads 3, each
        // swapped by itself.
        if (!reader.Values(values, 4, ValueTypeWidth(int32_t(type)) / 4, "a vector or matrix"))
            return false;
        map->SetValue(attribute, int32_t(type), values, true);
        return true;
    }
    case VT_COLOR:
    {
        uint8_t bytes[4];
        // Colour bytes keep their file order whatever the byte order is, so they are not read as a
        // 32-bit number.
        if (!reader.Raw(bytes, 4, "a colour"))
            return false;
        UINT32 color = 0;
        std::memcpy(&color, bytes, 4);
        map->SetValue(attribute, VT_COLOR, &color, true);
        return true;
    }
    case VT_STRING:
    {
        uint32_t length = 0;
        if (!reader.U32(length, "a string length") || !reader.Need(length, 1, "string length"))
            return false;
        // The extra zero byte ends the text, and the string built from it stops at the first zero:
        // a length of 3 with the bytes a, b, 0 gives "ab".
        TVector<char> bytes(size_t(length) + 1, 0);
        if (!reader.Raw(bytes.data(), int32_t(length), "a string"))
            return false;
        const TString text(bytes.data());
        map->SetValue(attribute, VT_STRING, &text, true);
        return true;
    }
    case VT_ELEMENTREF:
        return ReadReferences(reader, owner, attribute, 1, true, map, resolveNow);
    case VT_ELEMENTREF_ARRAY:
        // ReadReferences sizes its vector by this count, so it has to be checked first.
        if (!reader.Need(count, uint64_t(m_IdWidth), "reference count"))
            return false;
        return ReadReferences(reader, owner, attribute, int32_t(count), false, map, resolveNow);
    default:
        break;
    }
    // The range test relies on the array types lying between these two constants. A skipped type
    // must really have no value bytes in the file, or the next attribute would be read from the
    // middle of its data.
    if (type < VT_BOOLEAN_ARRAY || type > VT_FLOAT_ARRAY)
        return true; // no value bytes
    const int32_t width = ArrayElementWidth(int32_t(type));
    if (!reader.Need(count, uint64_t(width), "array count"))
        return false;
    // The extra byte keeps the vector non-empty, so data() points at storage even for a count of
    // 0. Three 2-byte elements allocate 7 bytes and read 6.
    TVector<uint8_t> elements(size_t(count) * size_t(width) + 1);
    if (!reader.Values(elements.data(), width, int32_t(count), "an array"))
        return false;
    map->SetArrayValue(attribute, int32_t(type), elements.data(), int32_t(count), true);
    return true;
}

// All ids are read first, so the stream ends up at the same place whether they are queued under
// the owner's file id or resolved into map. With single set, count must be 1, since ids[0] is used
// without a test.
bool CBGFDeserializer::ReadReferences(CReader& reader, uint64_t owner, int32_t attribute, int32_t count,
                                      bool single, CAttributeMap* map, bool resolveNow)
{
    TVector<uint64_t> ids(static_cast<size_t>(count));
    for (uint64_t& id : ids)
        if (!reader.Id(id, "an element reference"))
            return false;
    if (!resolveNow)
    {
        m_Fixups.push_back({owner, attribute, std::move(ids), single});
        return true;
    }
    // An unknown single id leaves the attribute as it was, while an unknown id in an array keeps
    // its slot as ELEMENTREF(-1), so the others stay at their index.
    if (single)
    {
        const ELEMENTREF reference = Lookup(ids[0]);
        if (reference != ELEMENTREF(-1))
            map->SetValue(attribute, VT_ELEMENTREF, &reference, true);
        return true;
    }
    TVector<ELEMENTREF> references(ids.size() + 1);
    for (size_t i = 0; i < ids.size(); ++i)
        references[i] = Lookup(ids[i]);
    map->SetArrayValue(attribute, VT_ELEMENTREF_ARRAY, references.data(), count, true);
    return true;
}

// A node is an id, a child count and then its child nodes, so the recursion follows the file. A
// null parent marks the root, at depth 0.
bool CBGFDeserializer::ReadElementTree(CReader& reader, const ELEMENTREF* parent, int32_t depth)
{
    // Each level is a nested call, so the limit keeps a damaged file from using up the stack.
    // Depths 0 to 255 pass, which makes 256 levels.
    if (depth >= kMaxTreeDepth)
        return reader.Fail("element tree deeper than %d levels", kMaxTreeDepth);
    uint64_t id = 0;
    if (!reader.Id(id, "a tree node"))
        return false;
    const ELEMENTREF reference = Lookup(id);
    // No child count is read after an unknown id; the bytes that follow are taken as the next
    // sibling's.
    if (reference == ELEMENTREF(-1))
        return true; // an unknown id ends its branch
    if (!parent)
    {
        m_Presentation->SetRoot(reference);
        CElement* root = m_Hub->GetElement(reference);
        EnsureActiveDefault(root);
        EnsureTimeActiveDefault(root);
    }
    else
        m_Presentation->SetParent(reference, *parent);
    uint32_t children = 0;
    if (!reader.U32(children, "a child count") || !reader.Need(children, uint64_t(m_IdWidth), "child count"))
        return false;
    for (uint32_t i = 0; i < children; ++i)
        if (!ReadElementTree(reader, &reference, depth + 1))
            return false;
    return true;
}

ELEMENTREF CBGFDeserializer::Lookup(uint64_t id) const
{
    const auto found = m_Ids.find(id);
    return found == m_Ids.end() ? ELEMENTREF(-1) : found->second;
}

// Treats unknown targets as ReadReferences does, but sets the values through the element instead
// of a map. An entry whose owner is not found is skipped.
void CBGFDeserializer::FixupElementRefs()
{
    for (const SElementRefFixup& fixup : m_Fixups)
    {
        const ELEMENTREF ownerReference = Lookup(fixup.m_Owner);
        CElement* owner = ownerReference == ELEMENTREF(-1) ? nullptr : m_Hub->GetElement(ownerReference);
        if (!owner)
            continue;
        if (fixup.m_Single)
        {
            const ELEMENTREF reference = Lookup(fixup.m_Ids[0]);
            if (reference != ELEMENTREF(-1))
                owner->SetElementRef(fixup.m_Attribute, &reference);
            continue;
        }
        TVector<ELEMENTREF> references(fixup.m_Ids.size() + 1);
        for (size_t i = 0; i < fixup.m_Ids.size(); ++i)
            references[i] = Lookup(fixup.m_Ids[i]);
        owner->SetElementRefArray(fixup.m_Attribute, references.data(), int32_t(fixup.m_Ids.size()));
    }
    m_Fixups.clear();
}

void CBGFDeserializer::ConvertBufferData(const ELEMENTREF& reference)
{
    // m_RGF is passed by reference, so a file loaded for one buffer stays available to the next
    // ones until EndImport releases it.
    ConvertElementBufferData(m_Hub->GetElement(reference), m_RGF, m_SourceFolder, "CStreamRGF",
                             "Vireo::CBGFDeserializer::ConvertBufferData");
}

void ConvertElementBufferData(CElement* element, CStreamRGF*& cache, const TString& sourceFolder,
                              const char* type, const char* scope)
{
    if (!element || !element->IsA(NClassBit::buffer))
        return;
    CAttributeMap* map = element->GetAttributeMap();
    if (!map->HasValue(kBufferIndexIndex))
        return;
    // While the cache is set no source path is read, so the first buffer to get here decides the
    // file. The cache is assigned before Load is tested, so a failed load is not tried again.
    // Destroying it is left to the caller.
    if (!cache)
    {
        TString file;
        map->GetString(kSourcePathIndex, &file);
        cache = VRCreate<CStreamRGF>(type, scope, __LINE__);
        if (!cache || !cache->Load((sourceFolder + file).c_str()))
            return;
    }
    // The kind is tested after the load, so another kind of buffer with an index can fill the
    // cache without receiving data itself.
    if (!element->IsA(NClassBit::modelbuffer) && !element->IsA(NClassBit::imagebuffer))
        return;
    uint32_t key = uint32_t(-1);
    map->GetLong(kBufferIndexIndex, &key);
    uint32_t value = 0;
    uint32_t size = 0;
    const uint8_t* data = cache->GetBuffer(key, &value, &size);
    // Gives SetArrayValue a real address to point at when GetBuffer answers null.
    const uint8_t none = 0;
    map->SetArrayValue(kBufferDataIndex, VT_UINT8_ARRAY, data ? data : &none, int32_t(size), true);
}
} // namespace Vireo
