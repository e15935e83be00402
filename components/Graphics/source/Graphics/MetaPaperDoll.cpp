/*
 * Stores a character's texture replacements and hidden textures, and measures block visibility
 * with occlusion queries that run across several frames. SetQueryCount sizes the query list; each
 * BeginQuery must then be paired with an EndQuery on the same thread, with the block drawn between
 * them. The lock taken by the first is released by the second, so the list cannot be resized by
 * another thread meanwhile.
 */
#include "Graphics/MetaPaperDoll.h"

#include "Base/Debug.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NModelSystem
{
namespace
{
using namespace NGraphicsEngine;

SQueryResource* CreateOcclusionQuery()
{
    auto* record = static_cast<SQueryResource*>(CreateGpuResource(E_GPU_QUERY));
    if (!record)
        return nullptr;
    // If the device cannot supply a query, the record is still returned without one, so indexes
    // keep their meaning.
    const SRenderDevice* device = GetRenderDevice();
    std::unique_ptr<NPlatform::CQuery> query;
    if (device && device->device &&
        device->device->CreateQuery(NPlatform::D3DQUERYTYPE_OCCLUSION, query) == NPlatform::D3D_OK)
        record->object = std::move(query);
    else
        DebugPrintf("CMetaPaperDoll: no occlusion query on this device\n");
    return record;
}
} // namespace

CMetaPaperDoll::~CMetaPaperDoll()
{
    if (!(flags & kQueriesNotOwned))
        SetQueryCount(0);
}

bool CMetaPaperDoll::ContainsValue(const uintptr_t* value) const
{
    return value && *value != 0 && std::find(m_values.begin(), m_values.end(), *value) != m_values.end();
}

bool CMetaPaperDoll::FindRecord(const uintptr_t* key, SPaperDollLayerRecord& out) const
{
    if (!key || *key == 0)
        return false;
    for (const SPaperDollLayerRecord& record : m_records)
        if (record.Key() == *key)
        {
            out = record;
            return true;
        }
    return false;
}

// The stored record shares ownership of the replaced texture, so the address used as its key
// cannot pass to another texture meanwhile.
void CMetaPaperDoll::SetRecord(const SPaperDollLayerRecord& record)
{
    if (record.Key() == 0)
        return;
    for (SPaperDollLayerRecord& existing : m_records)
        if (existing.Key() == record.Key())
        {
            existing = record;
            return;
        }
    m_records.push_back(record);
}

void CMetaPaperDoll::SetQueryCount(uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    while (m_queries.size() > count)
    {
        ReleaseGpuResource(m_queries.back().query);
        m_queries.pop_back();
    }
    while (m_queries.size() < count)
    {
        SOcclusionQuery entry;
        entry.query = CreateOcclusionQuery();
        m_queries.push_back(entry);
    }
}

void CMetaPaperDoll::BeginQuery(uint32_t index)
{
    m_lock.lock();
    // Returns with the lock held even for a bad index, because EndQuery unlocks in every case.
    if (index >= m_queries.size())
        return;
    SOcclusionQuery& entry = m_queries[index];
    if (entry.inFlight || !entry.query || !entry.query->Query())
        return;
    entry.query->Query()->Issue(NPlatform::D3DISSUE_BEGIN);
}

void CMetaPaperDoll::EndQuery(uint32_t index)
{
    if (index < m_queries.size() && m_queries[index].query && m_queries[index].query->Query())
    {
        SOcclusionQuery& entry = m_queries[index];
        NPlatform::CQuery* query = entry.query->Query();
        // One call ends the query and later ones poll it. Until the device answers, the old result
        // stays. The call that collects the answer starts nothing new; that waits for the next
        // BeginQuery.
        if (!entry.inFlight)
        {
            query->Issue(NPlatform::D3DISSUE_END);
            entry.inFlight = true;
        }
        else if (query->GetData(nullptr, 0, NPlatform::D3DGETDATA_FLUSH) == NPlatform::D3D_OK)
        {
            uint32_t pixels = 0;
            query->GetData(&pixels, sizeof pixels, 0);
            entry.result = pixels;
            entry.inFlight = false;
        }
    }
    m_lock.unlock();
}

uint32_t CMetaPaperDoll::GetQueryResult(uint32_t index) const
{
    return index < m_queries.size() ? m_queries[index].result : 0;
}

bool CMetaPaperDoll::IsQueryInFlight(uint32_t index) const
{
    return index < m_queries.size() && m_queries[index].inFlight;
}
} // namespace NModelSystem
