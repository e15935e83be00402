#pragma once
// A paper-doll character's drawing data: texture replacements keyed by the
// texture they replace, the textures whose blocks are hidden, and one
// occlusion query per skinned block.
#include "Graphics/MetaData.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
struct SQueryResource;
} // namespace NGraphicsEngine

namespace NModelSystem
{
// A texture's identity: its address, pointer-wide so two textures never alias.
inline uintptr_t TextureIdentity(const NGraphicsEngine::ITextureBase* texture)
{
    return reinterpret_cast<uintptr_t>(texture);
}

struct SPaperDollLayerRecord
{
    // The replaced texture; its identity is the record's key.
    std::shared_ptr<NGraphicsEngine::ITextureBase> replaced;
    std::shared_ptr<NGraphicsEngine::ITextureBase> diffuse1;
    std::shared_ptr<NGraphicsEngine::ITextureBase> normalMap1;
    std::shared_ptr<NGraphicsEngine::ITextureBase> multiPropertyMap1;
    float blendValues[3] = {0, 0, 0};
    int32_t blendOperations[3] = {0, 0, 0};
    std::shared_ptr<NGraphicsEngine::ITextureBase> diffuse2;
    std::shared_ptr<NGraphicsEngine::ITextureBase> normalMap2;
    std::shared_ptr<NGraphicsEngine::ITextureBase> multiPropertyMap2;
    float tint[4] = {1, 1, 1, 1};

    uintptr_t Key() const { return TextureIdentity(replaced.get()); }
};

class CMetaPaperDoll : public IMetaData
{
public:
    struct SOcclusionQuery
    {
        NGraphicsEngine::SQueryResource* query = nullptr;
        // Visible pixels of the last completed query.
        uint32_t result = 0;
        bool inFlight = false;
    };
    static constexpr uint8_t kQueriesNotOwned = 0x01;

    CMetaPaperDoll() = default;
    CMetaPaperDoll(const CMetaPaperDoll&) = delete;
    CMetaPaperDoll& operator=(const CMetaPaperDoll&) = delete;
    ~CMetaPaperDoll() override;

    uint32_t GetMetaDataType() const override { return kMetaPaperDoll; }

    // Hidden textures.
    void AddValue(uintptr_t value) { m_values.push_back(value); }
    bool ContainsValue(const uintptr_t* value) const;
    // A copy of the first record with that non-zero key.
    bool FindRecord(const uintptr_t* key, SPaperDollLayerRecord& out) const;
    // Replaces the record of the same key or appends; key 0 is ignored.
    void SetRecord(const SPaperDollLayerRecord& record);
    size_t GetRecordCount() const { return m_records.size(); }

    // Grows with new occlusion queries on the device, or shrinks releasing them.
    void SetQueryCount(uint32_t count);
    uint32_t GetQueryCount() const { return uint32_t(m_queries.size()); }
    // Enters the lock, held until EndQuery, and begins the query unless one
    // is still in flight.
    void BeginQuery(uint32_t index);
    // Ends the query, or collects the result of the one in flight once the
    // device has it; then leaves the lock.
    void EndQuery(uint32_t index);
    uint32_t GetQueryResult(uint32_t index) const;
    bool IsQueryInFlight(uint32_t index) const;
    // Held by BeginQuery..EndQuery and by the instance's query count update.
    std::recursive_mutex& Lock() { return m_lock; }

    uint8_t flags = 0;

private:
    std::vector<SPaperDollLayerRecord> m_records;
    std::vector<uintptr_t> m_values;
    std::vector<SOcclusionQuery> m_queries;
    std::recursive_mutex m_lock;
};
} // namespace NModelSystem
