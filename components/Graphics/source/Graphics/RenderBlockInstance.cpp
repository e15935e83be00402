/*
 * Manages the lifetime of instance records, skinning palettes and GPU resources that must outlast
 * their last use. Records come from a fixed pool through the class's own operator new and delete.
 * QueueInstanceRelease parks a record in the current of two lists, and FlushInstanceReleases frees
 * the other list and then swaps, so a record returns to the pool on the second flush after it was
 * queued. Palettes pass their GPU resources to a delayed list that ReleaseDelayedGpuResources
 * counts down. The pool, the queue and the delayed list each have their own mutex.
 */
#include "Graphics/RenderBlockInstance.h"

#include "Base/Debug.h"
#include "Graphics/Win32/DeviceLayer.h"

#include <mutex>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
namespace
{
constexpr uint32_t kLinkNone = 0xFFFFFFu; // -1 in 24 bits

// Flags take the low 8 bits and the link the upper 24. Link 5 with flags 1 packs to 0x501; link -1
// with flags 1 packs to 0xFFFFFF01, which LinkOf turns back into -1.
uint32_t PackWord(uint32_t flags, int32_t link) { return (flags & 0xFFu) | (uint32_t(link) << 8); }
int32_t LinkOf(uint32_t word) { return int32_t(word) >> 8; } // sign-extends the 24 bits
} // namespace

struct SInstancePool
{
    std::mutex lock;
    CRenderBlockInstance records[CRenderBlockInstance::kPoolSize];
    // Index of the first free record, or -1 when none is left. Free records chain through the link
    // in their own m_word.
    int32_t freeHead = 0;
    int32_t live = 0;

    // Chains record 0 to 1, 1 to 2 and so on; the last one links to -1.
    SInstancePool()
    {
        for (int k = 0; k < CRenderBlockInstance::kPoolSize; ++k)
        {
            CRenderBlockInstance& record = records[k];
            const int32_t next = k + 1 < CRenderBlockInstance::kPoolSize ? k + 1 : -1;
            record.m_word = PackWord(CRenderBlockInstance::kFreeBit, next);
            record.m_renderData = nullptr;
            record.m_renderBlock = nullptr;
        }
    }

    static SInstancePool& Get()
    {
        static SInstancePool pool;
        return pool;
    }

    CRenderBlockInstance* Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (freeHead == -1)
        {
            DebugPrintf(
                "CRenderBlockInstance::operator new failed to return valid memory. Zero pointer returned\n");
            return nullptr;
        }
        ++live;
        CRenderBlockInstance* record = &records[freeHead];
        // The link must be read before m_word is overwritten below, or the rest of the free list
        // would be lost.
        freeHead = LinkOf(record->m_word);
        record->m_renderData = nullptr;
        record->m_renderBlock = nullptr;
        record->m_word = PackWord(0, -1);
        (void)kLinkNone;
        return record;
    }

    void Give(CRenderBlockInstance* record)
    {
        std::lock_guard<std::mutex> guard(lock);
        // A record that is already free is left alone: linking it in twice would make the list
        // hand it to two owners.
        if (record->m_word & CRenderBlockInstance::kFreeBit)
            return;
        record->m_renderData = nullptr;
        record->m_renderBlock = nullptr;
        // Goes to the front of the list, so it is the next one handed out. It takes the old
        // freeHead as its link, so this must come before freeHead changes. Rewriting the word also
        // drops the release bit.
        record->m_word = PackWord(CRenderBlockInstance::kFreeBit, freeHead);
        --live;
        freeHead = int32_t(record - records);
    }
};

// Being noexcept, a null from Take makes the new expression yield null without running the
// constructor, so callers must check. The size is ignored: a derived class with more data would
// not fit a record.
void* CRenderBlockInstance::operator new(size_t) noexcept { return SInstancePool::Get().Take(); }

void CRenderBlockInstance::operator delete(void* record) noexcept
{
    if (record)
        SInstancePool::Get().Give(static_cast<CRenderBlockInstance*>(record));
}

// Meaningful only for records that live in the pool's array.
int CRenderBlockInstance::GetPoolIndex() const { return int(this - SInstancePool::Get().records); }

int GetLiveInstanceCount()
{
    SInstancePool& pool = SInstancePool::Get();
    std::lock_guard<std::mutex> guard(pool.lock);
    return pool.live;
}

namespace
{
// Two lists share one array: list 0 fills upward, list 1 downward.
struct SReleaseQueue
{
    std::mutex lock;
    CRenderBlockInstance* slots[CRenderBlockInstance::kPoolSize] = {};
    int32_t counts[2] = {};
    int current = 0;

    static SReleaseQueue& Get()
    {
        static SReleaseQueue queue;
        return queue;
    }
    // Entry 0 of list 1 is the last slot, entry 1 the one before it. The lists cannot meet while
    // their counts add up to at most kPoolSize.
    CRenderBlockInstance*& Slot(int list, int32_t n)
    {
        return list == 0 ? slots[n] : slots[CRenderBlockInstance::kPoolSize - 1 - n];
    }
};
} // namespace

void QueueInstanceRelease(CRenderBlockInstance* record)
{
    if (!record)
        return;
    SReleaseQueue& queue = SReleaseQueue::Get();
    std::lock_guard<std::mutex> guard(queue.lock);
    // A second queueing would free the record again after someone took it anew.
    if (record->m_word & (CRenderBlockInstance::kReleaseBit | CRenderBlockInstance::kFreeBit))
    {
        DebugPrintf("QueueInstanceRelease: record %d is already released\n", record->GetPoolIndex());
        return;
    }
    const int list = queue.current;
    if (queue.counts[0] + queue.counts[1] >= CRenderBlockInstance::kPoolSize)
        return; // cannot happen: one slot per record
    queue.Slot(list, queue.counts[list]++) = record;
    // Marks the record as queued; the check above relies on this bit until the pool rewrites the
    // word.
    record->m_word |= CRenderBlockInstance::kReleaseBit;
    // The pointers are cleared at once, although the record stays reserved until it is flushed.
    record->m_renderData = nullptr;
    record->m_renderBlock = nullptr;
}

// With list 0 current, a queued record survives this flush, which empties list 1 and makes it
// current; the next flush frees it. Calls must not overlap, since both would walk the same list.
void FlushInstanceReleases()
{
    SReleaseQueue& queue = SReleaseQueue::Get();
    int other = 0;
    int32_t count = 0;
    {
        // The lock is not held during the deletes, so other threads can go on queueing meanwhile.
        std::lock_guard<std::mutex> guard(queue.lock);
        other = 1 - queue.current;
        count = queue.counts[other];
    }
    // Only the current list receives records: the other one is ours.
    for (int32_t n = 0; n < count; ++n)
        delete queue.Slot(other, n);
    std::lock_guard<std::mutex> guard(queue.lock);
    // The emptied list is reset before it becomes current, so new entries start at its first slot.
    queue.counts[other] = 0;
    queue.current = other;
}

// ---------------------------------------------------------------- palettes

CSkinningPaletteData::~CSkinningPaletteData()
{
    // The bone arrays go at once, while the GPU resources go through the delayed list.
    FreeArrays();
    QueueGpuRelease();
}

void CSkinningPaletteData::Allocate(int32_t count)
{
    // Any earlier arrays are dropped first, so a count of zero or less leaves the palette without
    // arrays.
    FreeArrays();
    boneCount = count;
    if (count <= 0)
        return;
    for (auto& array : bones)
        array = std::make_unique<SBoneMatrix[]>(size_t(count));
}

void CSkinningPaletteData::Initialise(int32_t count)
{
    Allocate(count);
    // Each bone gets the identity as three rows of four. The test on array covers counts for which
    // Allocate made none.
    for (auto& array : bones)
        for (int32_t b = 0; array && b < count; ++b)
            array[b] = SBoneMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

void CSkinningPaletteData::FreeArrays()
{
    for (auto& array : bones)
        array.reset();
}

void CSkinningPaletteData::QueueGpuRelease()
{
    // Taken by reference so that each slot is nulled once handed over; a second call then queues
    // only nulls.
    for (SGpuResource*& resource : resources)
    {
        QueueDelayedGpuRelease(resource);
        resource = nullptr;
    }
}

// ---------------------------------------------------------------- delayed GPU release

namespace
{
// Jobs drop palettes while the draw walks the list: it has its own lock.
struct SDelayedRelease
{
    std::mutex lock;
    std::vector<std::pair<int32_t, SGpuResource*>> entries;

    // Never destroyed: palettes of instances that outlive it (in statics torn
    // down after it at exit) still queue their resources here.
    static SDelayedRelease& Get()
    {
        static SDelayedRelease* const list = new SDelayedRelease;
        return *list;
    }
};
} // namespace

void QueueDelayedGpuRelease(SGpuResource* resource)
{
    SDelayedRelease& list = SDelayedRelease::Get();
    std::lock_guard<std::mutex> guard(list.lock);
    // The count drops by one per ReleaseDelayedGpuResources call and must fall below zero: 3, 2,
    // 1, 0, -1, so the resource is released on the fifth call.
    list.entries.emplace_back(4, resource);
}

void ReleaseDelayedGpuResources()
{
    // Due resources are collected under the lock but released after it, so threads that queue more
    // do not wait for the releases.
    std::vector<SGpuResource*> due;
    {
        SDelayedRelease& list = SDelayedRelease::Get();
        std::lock_guard<std::mutex> guard(list.lock);
        for (auto& [framesLeft, record] : list.entries)
            if (--framesLeft < 0 && record)
            {
                due.push_back(record);
                record = nullptr;
            }
        // Removes the entries just collected and also those queued with a null resource, which
        // therefore last only until the next call.
        std::erase_if(list.entries, [](const auto& entry) { return entry.second == nullptr; });
    }
    for (SGpuResource* record : due)
        ReleaseGpuResource(record);
}

size_t GetDelayedGpuReleaseCount()
{
    SDelayedRelease& list = SDelayedRelease::Get();
    std::lock_guard<std::mutex> guard(list.lock);
    // Counts null entries too, until the next release call removes them.
    return list.entries.size();
}
} // namespace NGraphicsEngine
