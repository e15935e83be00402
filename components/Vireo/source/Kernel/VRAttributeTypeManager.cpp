/*
 * Builds one constant record per element class at compile time, then lets a manager find those
 * records by name id. Each record joins the class's attribute list with the offsets of its value
 * struct, adds a sorted id table and is checked against its base's record during compilation. At
 * run time the manager only spreads pointers to the records over hash buckets, so it owns the
 * bucket vectors but not the records.
 */
#include "Kernel/VRAttributeTypeManager.h"

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeMaps.h"

#include <cstddef>

namespace Vireo
{
namespace
{
// Positions here must equal the EC_ values, since the same index selects a name, a base and a
// record.
constexpr const char* kClassNames[] = {
#define VR_CLASS_NAME(name, base, Suffix) #name,
    VR_ELEMENT_CLASSES(VR_CLASS_NAME)
#undef VR_CLASS_NAME
};

// Usable in constant expressions. For "ab" and "abc" the loop stops at the first text's NUL, and
// comparing it with 'c' gives false.
constexpr bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// A word that names no class gives -1, which marks the class as a root and ends walks up the
// chain.
constexpr int32_t ClassIndexOf(const char* name)
{
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        if (SameText(kClassNames[i], name))
            return i;
    }
    return -1;
}

constexpr int32_t kBaseClass[] = {
#define VR_CLASS_BASE(name, base, Suffix) ClassIndexOf(#base),
    VR_ELEMENT_CLASSES(VR_CLASS_BASE)
#undef VR_CLASS_BASE
};

// Sets the class's own bit and one for each ancestor. If class 5 has base 2 and class 2 has root 0
// as base, the mask is 32 + 4 + 1 = 37.
constexpr uint64_t IsAMaskOf(int32_t classIndex)
{
    uint64_t mask = 0;
    for (; classIndex >= 0; classIndex = kBaseClass[classIndex])
        mask |= uint64_t(1) << classIndex;
    return mask;
}

struct SAttributeDecl
{
    const char* m_Name;
    int32_t m_Type;
    int32_t m_Offset;
};

template <size_t N>
constexpr STypeInfo2 BuildRecord(int32_t classIndex, const SAttributeDecl (&attributes)[N])
{
    static_assert(N <= kMaxAttributes, "the has-value mask holds 64 attributes");
    STypeInfo2 record{};
    record.name = kClassNames[classIndex];
    record.key = HashAttributeName(record.name);
    record.classBit = uint64_t(1) << classIndex;
    record.isAMask = IsAMaskOf(classIndex);
    record.count = uint32_t(N);
    // The first three arrays stay in declaration order, so i is the attribute index; the sorted
    // pair starts in that order and is rearranged below.
    for (size_t i = 0; i < N; ++i)
    {
        record.types[i] = attributes[i].m_Type;
        record.names[i] = attributes[i].m_Name;
        record.offsets[i] = attributes[i].m_Offset;
        record.sortedIds[i] = HashAttributeName(attributes[i].m_Name);
        record.sortedIndices[i] = uint8_t(i);
    }
    // Insertion sort that moves ids and indices together: ids 9, 4, 7 with indices 0, 1, 2 become
    // 4, 7, 9 with 1, 2, 0. The strict comparison keeps equal ids in declaration order.
    for (size_t i = 1; i < N; ++i)
    {
        for (size_t k = i; k > 0 && record.sortedIds[k - 1] > record.sortedIds[k]; --k)
        {
            const uint32_t id = record.sortedIds[k];
            record.sortedIds[k] = record.sortedIds[k - 1];
            record.sortedIds[k - 1] = id;
            const uint8_t index = record.sortedIndices[k];
            record.sortedIndices[k] = record.sortedIndices[k - 1];
            record.sortedIndices[k - 1] = index;
        }
    }
    return record;
}

#define VR_ATTRIBUTE_DECL(attribute, Type)                                                                   \
    SAttributeDecl{#attribute, NTypeWord::Type, int32_t(offsetof(TValues, m_##attribute))},
// A lambda called on the spot gives each class its own TValues and attribute array, whose length
// BuildRecord deduces as N.
#define VR_CLASS_RECORD(name, base, Suffix)                                                                  \
    [] {                                                                                                     \
        using TValues = SValues##Suffix;                                                                     \
        constexpr SAttributeDecl attributes[] = {VR_ALL_##name(VR_ATTRIBUTE_DECL)};                          \
        return BuildRecord(EC_##name, attributes);                                                           \
    }(),

constexpr STypeInfo2 g_ClassRecords[EC_COUNT] = {VR_ELEMENT_CLASSES(VR_CLASS_RECORD)};
#undef VR_CLASS_RECORD
#undef VR_ATTRIBUTE_DECL

// A class's table begins with its base's, so indices keep their meaning
// along the inheritance chain.
constexpr bool ExtendsBaseTables()
{
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const int32_t base = kBaseClass[i];
        if (base < 0)
            continue;
        // A base must be listed before its derived classes, which also rules out cycles in the
        // chain.
        if (base >= i || g_ClassRecords[base].count > g_ClassRecords[i].count)
            return false;
        for (uint32_t k = 0; k < g_ClassRecords[base].count; ++k)
        {
            // Offsets are not compared, so an offset must be taken from the map's own class
            // record, not from a base's.
            if (g_ClassRecords[base].types[k] != g_ClassRecords[i].types[k] ||
                !SameText(g_ClassRecords[base].names[k], g_ClassRecords[i].names[k]))
                return false;
        }
    }
    return true;
}
static_assert(ExtendsBaseTables());
} // namespace

// Indices pass through without a range check, so callers must compare the result with count. Name
// ids are negative because their top bit is set; an undeclared one gives -1.
int32_t STypeInfo2::FindIndex(int32_t attribute) const
{
    if (attribute >= 0)
        return attribute;
    for (uint32_t k = 0; k < count; ++k)
    {
        if (sortedIds[k] == uint32_t(attribute))
            return sortedIndices[k];
    }
    return -1;
}

// The index must lie between 0 and EC_COUNT - 1; it is not checked.
const STypeInfo2& GetClassRecord(int32_t classIndex) { return g_ClassRecords[classIndex]; }

CAttributeTypeManager::~CAttributeTypeManager() { Clear(); }

// Keeps the pointer, so the record must outlive its registration. Repeated keys are not filtered
// out, and FindType returns the one registered first.
void CAttributeTypeManager::RegisterType(const STypeInfo2* record)
{
    TTypeInfoVector*& bucket = m_Buckets[record->key % kBucketCount];
    if (!bucket)
        bucket = VRCreate<TTypeInfoVector>("TTypeInfoVector", "Vireo::CAttributeTypeManager::RegisterType",
                                           __LINE__);
    if (bucket)
        bucket->push_back(record);
}

const STypeInfo2* CAttributeTypeManager::FindType(uint32_t key) const
{
    const TTypeInfoVector* bucket = m_Buckets[key % kBucketCount];
    if (!bucket)
        return nullptr;
    for (const STypeInfo2* record : *bucket)
    {
        // Different keys can share a bucket, so the full key decides.
        if (record->key == key)
            return record;
    }
    return nullptr;
}

uint32_t CAttributeTypeManager::GetTypeKey(const char* className) { return HashAttributeName(className); }

void CAttributeTypeManager::Clear()
{
    for (TTypeInfoVector*& bucket : m_Buckets)
    {
        VRDestroy(bucket);
        // The null lets Clear run again from the destructor and makes RegisterType create a new
        // vector if the manager is reused.
        bucket = nullptr;
    }
}

void RegisterAttributeTypes(CAttributeTypeManager* manager)
{
    // The offsets were taken from the value records when the records were
    // built; registering only indexes them.
    for (const STypeInfo2& record : g_ClassRecords)
        manager->RegisterType(&record);
}
} // namespace Vireo
