#pragma once

#include "Kernel/VRElementClasses.h"
#include "Kernel/VRKernelSTL.h"

#include <cstdint>

namespace Vireo
{
// Class indices in class-bit order: class n has the class bit 1 << n.
enum EElementClass : int32_t
{
#define VR_CLASS_ENUM(name, base, Suffix) EC_##name,
    VR_ELEMENT_CLASSES(VR_CLASS_ENUM)
#undef VR_CLASS_ENUM
        EC_COUNT
};
static_assert(EC_COUNT == 38);

namespace NClassBit
{
#define VR_CLASS_BIT(name, base, Suffix) inline constexpr uint64_t name = uint64_t(1) << EC_##name;
VR_ELEMENT_CLASSES(VR_CLASS_BIT)
#undef VR_CLASS_BIT
} // namespace NClassBit

constexpr int kMaxAttributes = 64;

// The static description of one element class and its declared attributes.
struct STypeInfo2
{
    const char* name;
    uint32_t key;
    uint64_t classBit;
    uint64_t isAMask;
    uint32_t count;
    int32_t types[kMaxAttributes];
    const char* names[kMaxAttributes];
    uint32_t sortedIds[kMaxAttributes];
    uint8_t sortedIndices[kMaxAttributes];
    int32_t offsets[kMaxAttributes];

    // Attribute index of an attribute parameter: an index stays as it is, a
    // key becomes its declared index or -1.
    int32_t FindIndex(int32_t attribute) const;
    bool IsA(uint64_t classBit_) const { return (isAMask & classBit_) != 0; }
};

// The static record of a class, by class index.
const STypeInfo2& GetClassRecord(int32_t classIndex);

// Class records by class key, 307 buckets.
class CAttributeTypeManager
{
public:
    static constexpr uint32_t kBucketCount = 307;
    using TTypeInfoVector = TVector<const STypeInfo2*>;

    CAttributeTypeManager() = default;
    ~CAttributeTypeManager();
    CAttributeTypeManager(const CAttributeTypeManager&) = delete;
    CAttributeTypeManager& operator=(const CAttributeTypeManager&) = delete;

    void RegisterType(const STypeInfo2* record);
    const STypeInfo2* FindType(uint32_t key) const;
    static uint32_t GetTypeKey(const char* className);
    void Clear();

private:
    TTypeInfoVector* m_Buckets[kBucketCount] = {};
};

// Registers all class records, in class-bit order.
void RegisterAttributeTypes(CAttributeTypeManager* manager);
} // namespace Vireo
