/*
 * Reads queued byte ranges of files in batches and hands each range to its handler, inflating
 * compressed ones on a worker first. Enqueue only files an item; repeated calls of Update do the
 * rest: ReadBatch starts a read, a reader callback records its outcome, BeginDelivery takes over
 * the finished batch and Deliver offers its items in order. Two read buffers alternate, so one
 * batch can be delivered while the next is being read. m_stateLock guards the read and delivery
 * state and stays held while handlers run; m_queueLock guards the queues and the dropped list.
 */
#include "GameSystem/Resources/ResourceStreamer.h"

#include "Base/Debug.h"
#include "Base/MemoryManager.h"
#include "Base/Profiler.h"
#include "Base/TimeBudget.h"

#include <zlib.h>

using NLibrary::CAsyncFile;
using NLibrary::IAsyncFile;

CStreamQueueItem::CStreamQueueItem(const std::string& name, std::shared_ptr<IAsyncFile> file, uint32_t offset,
                                   uint32_t size, IResourceHandler* handler)
    : m_name(name), m_offset(offset), m_size(size), m_file(std::move(file)), m_handler(handler)
{
}

CStreamQueueItem::CStreamQueueItem(const std::string& name, const std::string& path,
                                   IResourceHandler* handler, bool compressed)
    : m_name(name), m_file(std::make_shared<CAsyncFile>(path)), m_handler(handler), m_compressed(compressed),
      m_ownsFile(true)
{
    // The whole file is one item, so for a compressed file the limit in Enqueue applies to the
    // packed size; the inflated size is bounded later by the output buffer.
    m_size = m_file->GetFileSize();
}

void CResourceStreamerBufferCreator::SFree::operator()(uint8_t* buffer) const
{
    // The memory comes from CMemoryManager in Allocate, so it must go back there and not to
    // delete[].
    CMemoryManager::GetInstance().Free(buffer);
}

CResourceStreamerBufferCreator::Buffer CResourceStreamerBufferCreator::Allocate(uint32_t size,
                                                                                uint32_t alignment)
{
    return Buffer(static_cast<uint8_t*>(CMemoryManager::GetInstance().Alloc(size, alignment)));
}

CResourceStreamerBufferCreator::CResourceStreamerBufferCreator(uint32_t bufferSize) : m_bufferSize(bufferSize)
{
    // Aligned to the block size of the asynchronous reader, which reads straight into these
    // buffers.
    for (Buffer& buffer : m_buffers)
        buffer = Allocate(bufferSize, NLibrary::kAsyncBlockSize);
}

namespace
{
// The known texts carry their own newline because the format in OnReadFailed has none.
const char* AsyncErrorText(uint32_t code)
{
    switch (code)
    {
    case NLibrary::ASYNC_ALREADY_IN_USE:
        return "ASYNC_ALREADY_IN_USE\n";
    case NLibrary::ASYNC_STOPPED:
        return "ASYNC_STOPPED\n";
    case NLibrary::ASYNC_EOF:
        return "ASYNC_EOF\n";
    case NLibrary::ASYNC_INVALID_FILE:
        return "ASYNC_INVALID_FILE\n";
    case NLibrary::ASYNC_INCOMPLETE_FILE:
        return "ASYNC_INCOMPLETE_FILE\n";
    case NLibrary::ASYNC_UNDEFINED:
        return "ASYNC_UNDEFINED\n";
    default:
        return "";
    }
}

void NotifyFailed(const CStreamQueueItem& item)
{
    if (item.GetHandler())
        item.GetHandler()->ResourceFailed();
}
} // namespace

CResourceStreamer* CResourceStreamer::GetInstance()
{
    static CResourceStreamer streamer;
    return &streamer;
}

CResourceStreamer::CResourceStreamer()
    : m_buffers(kReadBufferSize), m_outputBuffer(CResourceStreamerBufferCreator::Allocate(kMaxItemSize, 16))
{
    m_reader.SetReadBuffer(m_buffers.GetBuffer(m_currentBuffer), m_buffers.GetBufferSize());
}

// The members go in reverse order: the reader withdraws its read and the
// worker ends before any buffer is freed.
CResourceStreamer::~CResourceStreamer() = default;

// Takes only m_queueLock, so it does not wait for an Update in progress. An item with a bad
// priority or more than kMaxItemSize bytes goes to m_dropped, and its handler hears ResourceFailed
// from the next Update instead of from inside this call. A null item is ignored.
void CResourceStreamer::Enqueue(int priority, const StreamItemPtr& item)
{
    if (!item)
        return;
    const bool badPriority = priority < 0 || priority >= kQueueCount;
    if (badPriority)
        DebugPrintf("[STREAMER] Bad priority %d for %s\n", priority, item->GetName().c_str());
    else if (item->GetSize() > kMaxItemSize)
        DebugPrintf("Resource too big for streamer. %s size %d, max %d\n", item->GetName().c_str(),
                    static_cast<int>(item->GetSize()), static_cast<int>(kMaxItemSize));
    std::lock_guard guard(m_queueLock);
    if (badPriority || item->GetSize() > kMaxItemSize)
        m_dropped.push_back(item);
    else
        m_queues[priority].push_back(item);
}

bool CResourceStreamer::HasQueuedItems() const
{
    std::lock_guard guard(m_queueLock);
    for (const ItemQueue& queue : m_queues)
        if (!queue.empty())
            return true;
    return false;
}

bool CResourceStreamer::IsIdle() const
{
    // m_stateLock comes first and m_queueLock, inside HasQueuedItems, second. Update and Cancel
    // nest them the same way; the reverse order could deadlock.
    std::lock_guard guard(m_stateLock);
    return !m_reading && !m_delivering && m_lockCount == 0 && !HasQueuedItems();
}

void CResourceStreamer::Lock(const std::string& name)
{
    std::lock_guard guard(m_stateLock);
    // Locks nest by count. While the count is above zero Update begins no delivery and no read,
    // but a delivery already under way goes on.
    ++m_lockCount;
    if (m_lockCount > 1)
        DebugPrintf("[STREAMER] Multiple lock, %d, last file were '%s'\n", m_lockCount,
                    m_lastLockName.c_str());
    m_lastLockName = name;
}

void CResourceStreamer::Unlock()
{
    std::lock_guard guard(m_stateLock);
    --m_lockCount;
    m_lastLockName.clear();
}

void CResourceStreamer::OnReadFinished(NLibrary::IAsyncFileReader*, uint32_t bytes)
{
    std::lock_guard guard(m_stateLock);
    m_reading = false;
    // May be less than was asked for; HasArrived later checks each item against it, so a short
    // read fails only the items it cuts off.
    m_bytesRead = bytes;
}

void CResourceStreamer::OnReadFailed(NLibrary::IAsyncFileReader*, uint32_t code)
{
    std::lock_guard guard(m_stateLock);
    DebugPrintf("Error in CResourceStreamer: %s", AsyncErrorText(code));
    m_reading = false;
    m_readError = true;
}

void CResourceStreamer::Update()
{
    PROFILE_SCOPE("CResourceStreamer::Update", "RESOURCESTREAMER");
    std::lock_guard guard(m_stateLock);
    FailDroppedItems();
    if (m_readError)
        FailBatch();
    FinishOrphanedStream();
    if (!m_delivering && !m_reading && m_lockCount <= 0)
    {
        if (!m_batch.empty())
            BeginDelivery();
        // Never read into the buffer that a removed item's inflate may still use.
        if (!m_reading && !m_orphanedJob && HasQueuedItems())
        {
            // The buffer just read now belongs to the delivery, so the next read must go to the
            // other one. No further switch happens until m_delivering is false again.
            m_currentBuffer ^= 1;
            m_reader.SetReadBuffer(m_buffers.GetBuffer(m_currentBuffer), m_buffers.GetBufferSize());
            ReadBatch();
        }
    }
    if (m_delivering)
        Deliver();
}

void CResourceStreamer::FailDroppedItems()
{
    // Swapped out under the lock and notified after it is released, so a handler may call Enqueue
    // from ResourceFailed.
    std::vector<StreamItemPtr> dropped;
    {
        std::lock_guard guard(m_queueLock);
        dropped.swap(m_dropped);
    }
    for (const StreamItemPtr& item : dropped)
        NotifyFailed(*item);
}

// Fails only the batch whose read went wrong; m_delivery holds an earlier batch with good data and
// is left alone. The swap empties m_batch before the handlers run, so their own cancel calls
// cannot alter the list being walked.
void CResourceStreamer::FailBatch()
{
    ItemQueue failed;
    failed.swap(m_batch);
    m_readError = false;
    for (const StreamItemPtr& item : failed)
        NotifyFailed(*item);
}

// The caller holds m_queueLock. Queue 0 goes before everything, then a queue whose front item is
// in the current file, then the lowest index. With file A current, B at the front of queue 1 and A
// at the front of queue 3, the result is 3.
int CResourceStreamer::SelectQueue() const
{
    if (!m_queues[0].empty())
        return 0;
    // Finish one file before opening another.
    for (int i = 0; i < kQueueCount; ++i)
        if (!m_queues[i].empty() && m_currentFile && m_queues[i].front()->GetFile() == m_currentFile)
            return i;
    for (int i = 0; i < kQueueCount; ++i)
        if (!m_queues[i].empty())
            return i;
    return -1;
}

void CResourceStreamer::ReadBatch()
{
    std::shared_ptr<IAsyncFile> file;
    uint64_t batchSize = 0;
    {
        std::lock_guard guard(m_queueLock);
        const int index = SelectQueue();
        if (index < 0)
            return;
        ItemQueue& queue = m_queues[index];
        file = queue.front()->GetFile();
        m_batchStart = queue.front()->GetOffset();
        m_batch.clear();
        // Adjacent items of the file, gaps and all, up to the largest item.
        while (!queue.empty())
        {
            // The first item fits by Enqueue's size check. Later ones must be of the same file and
            // start at or after the end so far: items at 0 (100 bytes) and 150 (50 bytes) give one
            // read of 200 bytes, whose 50-byte gap is simply not delivered. An item at 80 would
            // end the batch and stay queued.
            const CStreamQueueItem& item = *queue.front();
            const uint64_t end = uint64_t(item.GetOffset()) + item.GetSize();
            if (item.GetFile() != file || item.GetOffset() < m_batchStart + batchSize ||
                end - m_batchStart > kMaxItemSize)
                break;
            batchSize = end - m_batchStart;
            m_batch.push_back(queue.front());
            queue.pop_front();
        }
    }
    m_reading = true;
    m_readError = false;
    m_currentFile = file;
    m_reader.Read(file, m_batchStart, static_cast<uint32_t>(batchSize), m_buffers.GetBuffer(m_currentBuffer),
                  this);
}

void CResourceStreamer::BeginDelivery()
{
    // Copied, like m_batchStart below, because the next read can start and finish during this
    // delivery and overwrite both members.
    m_bytesAvailable = m_bytesRead;
    m_delivering = true;
    m_delivery.swap(m_batch);
    m_batch.clear();
    m_deliveryBatchStart = m_batchStart;
    // Points at the byte for m_batchStart. It has to be worked out before Update sets up the next
    // read, since GetLead and m_currentBuffer describe the finished one.
    m_batchData = m_buffers.GetBuffer(m_currentBuffer) + m_reader.GetLead();
    if (m_delivery.front()->IsCompressed() && HasArrived(*m_delivery.front()))
        StartDecompression(m_delivery.front());
}

bool CResourceStreamer::HasArrived(const CStreamQueueItem& item) const
{
    // Measured from the item's own place in its batch.
    const uint64_t end = uint64_t(item.GetOffset()) - m_deliveryBatchStart + item.GetSize();
    // With a batch start of 1000, an item at 1500 of 200 bytes needs 700 bytes to have arrived.
    return end <= m_bytesAvailable;
}

const uint8_t* CResourceStreamer::GetItemData(const CStreamQueueItem& item) const
{
    return m_batchData + (item.GetOffset() - m_deliveryBatchStart);
}

// On false nothing stays open and m_inflating is unchanged, so Deliver simply tries again in a
// later Update.
bool CResourceStreamer::StartDecompression(const StreamItemPtr& item)
{
    // The worker holds one stream; a loader's open stream goes first.
    if (m_orphanedJob || m_inflating || m_decompressor.IsBusy() || !m_decompressor.BeginStream())
        return false;
    SDecompressJob job;
    job.nextInput = GetItemData(*item);
    job.inputLeft = item->GetSize();
    job.nextOutput = m_outputBuffer.get();
    job.outputLeft = kMaxItemSize;
    if (!m_decompressor.Submit(job))
    {
        m_decompressor.EndStream();
        return false;
    }
    m_inflating = item;
    return true;
}

bool CResourceStreamer::CollectInflated(const StreamItemPtr& item)
{
    SDecompressJob result;
    m_decompressor.GetResult(result);
    m_decompressor.EndStream();
    m_inflating.reset();
    // One complete stream that fits the output, or nothing.
    if (result.result != Z_STREAM_END)
    {
        DebugPrintf("[STREAMER] %s did not inflate to one complete stream within %u bytes\n",
                    item->GetName().c_str(), kMaxItemSize);
        return false;
    }
    // Remembered so that an item its handler refuses can be offered again without inflating it
    // twice.
    m_inflated = item;
    m_inflatedSize = kMaxItemSize - result.outputLeft;
    return true;
}

// A busy worker still reads the input buffer and writes the output buffer, so its stream cannot be
// ended here. It is marked orphaned, which holds back new reads and inflates until
// FinishOrphanedStream closes it.
void CResourceStreamer::DropInflate(const StreamItemPtr& item)
{
    if (m_inflated == item)
        m_inflated.reset();
    if (m_inflating != item)
        return;
    m_inflating.reset();
    if (m_decompressor.IsBusy())
        m_orphanedJob = true;
    else
        m_decompressor.EndStream();
}

void CResourceStreamer::FinishOrphanedStream()
{
    if (!m_orphanedJob || m_decompressor.IsBusy())
        return;
    m_decompressor.EndStream();
    m_orphanedJob = false;
}

void CResourceStreamer::PopDelivered(const StreamItemPtr& item)
{
    if (m_inflated == item)
        m_inflated.reset();
    if (item->OwnsFile())
        item->ReleaseFile();
    // A handler may have cleared the list already.
    if (!m_delivery.empty() && m_delivery.front() == item)
        m_delivery.pop_front();
}

void CResourceStreamer::Deliver()
{
    // A running job may be writing to the output buffer, so even uncompressed items wait and the
    // order of delivery is kept.
    if (m_decompressor.IsBusy())
        return;
    CTimeBudget budget;
    budget.Start(m_deliveryBudget);
    while (!m_delivery.empty() && !budget.IsExhausted())
    {
        // A copy of the pointer, not a reference: the handler may cancel requests and so remove
        // the item from the list during the call.
        const StreamItemPtr item = m_delivery.front();
        if (!HasArrived(*item))
        {
            DebugPrintf("[STREAMER] %s: short read\n", item->GetName().c_str());
            PopDelivered(item);
            NotifyFailed(*item);
            continue;
        }
        const uint8_t* data = GetItemData(*item);
        uint32_t size = item->GetSize();
        if (item->IsCompressed())
        {
            if (m_inflated != item)
            {
                // The worker's result belongs to this item only when its job started here.
                if (m_inflating != item)
                {
                    // Whether or not the job starts, the item stays at the front and m_delivering
                    // stays set, so the next Update resumes here.
                    StartDecompression(item);
                    return;
                }
                if (!CollectInflated(item))
                {
                    PopDelivered(item);
                    NotifyFailed(*item);
                    continue;
                }
            }
            data = m_outputBuffer.get();
            size = m_inflatedSize;
        }
        if (item->GetHandler() && !item->GetHandler()->ResourceCreated(item->GetName(), data, size))
        {
            // A refusal under a lock waits for the lock's holder, whose own
            // update opens it: offering the item again before then would
            // only spend the rest of the budget.
            if (m_lockCount > 0)
                return;
            continue;
        }
        PopDelivered(item);
        if (!m_delivery.empty() && m_delivery.front()->IsCompressed() && m_delivery.front() != m_inflating)
        {
            if (HasArrived(*m_delivery.front()))
                StartDecompression(m_delivery.front());
            // Items behind the compressed one must wait for it. If its data has not arrived, the
            // next Update reports the short read.
            return;
        }
    }
    // The loop also ends when the budget is spent; items left then keep the delivery open for the
    // next Update.
    if (m_delivery.empty())
    {
        m_delivering = false;
        m_batchData = nullptr;
    }
}

// Removes matching items from every list first and calls ResourceCanceled only afterwards, so a
// handler that queues or cancels again cannot disturb the iteration. Items already popped for
// delivery or failure are not found here and get no second notice.
template <class Match> void CResourceStreamer::Cancel(const Match& match)
{
    std::lock_guard guard(m_stateLock);
    std::vector<StreamItemPtr> removed;
    auto take = [&](ItemQueue& queue) {
        for (auto it = queue.begin(); it != queue.end();)
        {
            if (!match(**it))
            {
                ++it;
                continue;
            }
            DropInflate(*it);
            removed.push_back(*it);
            it = queue.erase(it);
        }
    };
    {
        std::lock_guard queueGuard(m_queueLock);
        for (ItemQueue& queue : m_queues)
            take(queue);
        // Refused items wait here for the next update; their owner may be
        // cancelling because it is going away.
        for (auto it = m_dropped.begin(); it != m_dropped.end();)
        {
            if (!match(**it))
            {
                ++it;
                continue;
            }
            removed.push_back(*it);
            it = m_dropped.erase(it);
        }
    }
    // A read under way is not stopped. If its batch becomes empty, the finished read is ignored,
    // because Update begins delivery only for a batch with items.
    take(m_batch);
    take(m_delivery);
    if (m_delivering && m_delivery.empty())
    {
        m_delivering = false;
        m_batchData = nullptr;
    }
    // Handlers may queue again: no queue lock held here.
    for (const StreamItemPtr& item : removed)
        if (item->GetHandler())
            item->GetHandler()->ResourceCanceled();
}

void CResourceStreamer::CancelRequests(const std::shared_ptr<IAsyncFile>& file)
{
    // Waits before Cancel takes m_stateLock, which the read callbacks take too.
    m_reader.WaitUntilIdle();
    Cancel([&](const CStreamQueueItem& item) { return item.GetFile() == file; });
}

void CResourceStreamer::CancelRequestsByName(const std::string& name)
{
    m_reader.WaitUntilIdle();
    Cancel([&](const CStreamQueueItem& item) { return item.GetName() == name; });
}

void CResourceStreamer::ClearQueues()
{
    // Does not wait for the reader: m_reading stays set until the callback, so no new read starts
    // before then.
    Cancel([](const CStreamQueueItem&) { return true; });
}
