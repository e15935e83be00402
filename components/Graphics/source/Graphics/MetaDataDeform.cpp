/*
 * Tracks which drawn blocks a damaged object's weights bend, and delays the freeing of objects a
 * draw may still use. SetWeight marks the entries stale, and UpdateEntry settles each mark once
 * per frame parity. A destroyed deformation record passes its slots to the drop list, which
 * TickDropList works off over later frames. Vehicle paint colours, each with a derived brightness,
 * are set here too.
 */
#include "Graphics/MetaDataDeform.h"

#include "Base/Profiler.h"
#include "Base/Scalar.h"

#include <algorithm>
#include <new>

namespace NModelSystem
{
namespace
{
struct SDropList
{
    std::mutex lock;
    std::vector<std::pair<int, std::shared_ptr<void>>> entries;
};

// Built on first use, so it is ready for whichever caller comes first.
SDropList& DropList()
{
    static SDropList list;
    return list;
}
} // namespace

void QueueForDrop(std::shared_ptr<void> object, int framesLeft)
{
    if (!object)
        return;
    SDropList& list = DropList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.emplace_back(framesLeft, std::move(object));
}

// With the default of 2, successive ticks take the count to 1, 0 and -1, so the object goes on the
// third tick.
void TickDropList()
{
    SDropList& list = DropList();
    std::vector<std::shared_ptr<void>> dropped;
    {
        std::lock_guard<std::mutex> guard(list.lock);
        for (auto& [frames, object] : list.entries)
            if (--frames < 0)
                dropped.push_back(std::move(object));
        // Moving an object out leaves its pointer null, and QueueForDrop refuses null, so a null
        // entry here is one that has just expired.
        std::erase_if(list.entries, [](const auto& entry) { return !entry.second; });
    }
    // Released outside the lock: a destructor may queue again.
    dropped.clear();
}

size_t GetDropListSize()
{
    SDropList& list = DropList();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.entries.size();
}

CMetaDataDeform* IMetaDataBase::CreateMetaDeform()
{
    PROFILE_SCOPE("IMetaDataBase::CreateMetaDeform", "MODEL");
    return new (std::nothrow) CMetaDataDeform();
}

CMetaDataDeform::~CMetaDataDeform()
{
    for (auto& entry : m_entries)
        for (std::shared_ptr<void>& slot : entry.second->slots)
            QueueForDrop(std::move(slot));
}

void CMetaDataDeform::ResizeWeights(uint32_t count)
{
    m_weights = std::make_unique<std::atomic<float>[]>(count);
    for (uint32_t i = 0; i < count; ++i)
        m_weights[i].store(0.0f, std::memory_order_relaxed);
    m_weightCount = count;
}

void CMetaDataDeform::SetWeight(uint32_t index, float value)
{
    if (index >= m_weightCount)
        return;
    m_weights[index].store(value, std::memory_order_relaxed);
    // The draw appends entries under the lock: walk them under it too.
    std::lock_guard<std::mutex> guard(m_lock);
    // While the flag is set, no entry has been re-evaluated since the last marking, so all marks
    // still stand and the walk can be skipped. UpdateEntry clears it, which makes the next write
    // mark again.
    if (m_changed.load(std::memory_order_relaxed) != 0)
        return;
    m_changed.store(1, std::memory_order_relaxed);
    for (auto& entry : m_entries)
        entry.second->needsUpdate[0] = entry.second->needsUpdate[1] = 1;
}

float CMetaDataDeform::GetWeight(uint32_t index) const
{
    return index < m_weightCount ? m_weights[index].load(std::memory_order_relaxed) : 0.0f;
}

// Entries are appended and not removed, so a returned index stays valid for the life of the
// object.
uint32_t CMetaDataDeform::FindOrAddEntry(uint32_t key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first == key)
            return uint32_t(i);
    m_entries.emplace_back(key, std::make_unique<SEntry>());
    return uint32_t(m_entries.size() - 1);
}

void CMetaDataDeform::UpdateEntry(uint32_t frame, uint32_t index, const uint8_t table[256])
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= m_entries.size() || !table)
        return;
    SEntry& entry = *m_entries[index].second;
    const uint32_t parity = frame & 1;
    if (entry.needsUpdate[parity] == 0 || entry.lastFrame == frame)
        return;
    entry.lastFrame = frame;
    entry.deformed = 0;
    // Table bytes at or beyond the weight count are skipped: with 10 weights, a byte of 12 has no
    // effect. A named weight of 0.06 sets the flag, one of exactly 0.05 does not.
    for (int j = 0; j < 256; ++j)
        if (table[j] < m_weightCount && m_weights[table[j]].load(std::memory_order_relaxed) > 0.05f)
            entry.deformed = 1;
    entry.needsUpdate[parity] = 0;
    m_changed.store(0, std::memory_order_relaxed);
}

bool CMetaDataDeform::GetEntry(uint32_t index, SEntry& out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= m_entries.size())
        return false;
    out = *m_entries[index].second;
    return true;
}

bool CMetaDataDeform::IsDeformed(uint32_t index) const
{
    SEntry entry;
    return GetEntry(index, entry) && entry.deformed != 0;
}

uint32_t CMetaDataDeform::GetEntryCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return uint32_t(m_entries.size());
}

CMetaDataDeformLight::CMetaDataDeformLight()
{
    // The inherited GetMetaDataType returns this field, so an equality test against kMetaDeform
    // does not match.
    type = kMetaDeformLight;
    std::fill(std::begin(deformVectors), std::end(deformVectors), 1.0f);
}

CMetaDataTwoTone::CMetaDataTwoTone()
{
    SetColour1(0, 0, 0);
    SetColour2(0, 0, 0);
}

// White gives 1.8 and is cut to 1, a grey of 0.5 gives 0.8, and black gives -0.2 and becomes 0.
float CMetaDataTwoTone::GetBrightness(const float colour[3])
{
    return SaturateF(2.0f * (0.2125f * colour[0] + 0.7154f * colour[1] + 0.0721f * colour[2]) - 0.2f);
}

void CMetaDataTwoTone::SetColour1(float r, float g, float b)
{
    colour1[0] = r;
    colour1[1] = g;
    colour1[2] = b;
    colour1[3] = GetBrightness(colour1);
}

void CMetaDataTwoTone::SetColour2(float r, float g, float b)
{
    colour2[0] = r;
    colour2[1] = g;
    colour2[2] = b;
    colour2[3] = GetBrightness(colour2);
}
} // namespace NModelSystem
