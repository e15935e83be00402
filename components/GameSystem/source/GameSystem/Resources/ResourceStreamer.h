#pragma once
#include "Base/AsyncFile.h"
#include "GameSystem/Resources/ResourceHandler.h"
#include "GameSystem/Resources/StreamDecompressor.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One request: a byte range of a file and the handler that receives it.
class CStreamQueueItem
{
public:
    // A range of an open file; not compressed, the file stays the caller's.
    CStreamQueueItem(const std::string& name, std::shared_ptr<NLibrary::IAsyncFile> file, uint32_t offset,
                     uint32_t size, IResourceHandler* handler);
    // A whole file, opened here and released after delivery. compressed: the
    // file is one complete zlib stream, inflated before delivery.
    CStreamQueueItem(const std::string& name, const std::string& path, IResourceHandler* handler,
                     bool compressed);

    const std::string& GetName() const { return m_name; }
    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetSize() const { return m_size; }
    const std::shared_ptr<NLibrary::IAsyncFile>& GetFile() const { return m_file; }
    IResourceHandler* GetHandler() const { return m_handler; }
    bool IsCompressed() const { return m_compressed; }
    bool OwnsFile() const { return m_ownsFile; }
    void ReleaseFile() { m_file.reset(); }

private:
    std::string m_name;
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    std::shared_ptr<NLibrary::IAsyncFile> m_file;
    IResourceHandler* m_handler = nullptr;
    bool m_compressed = false;
    bool m_ownsFile = false;
};

using StreamItemPtr = std::shared_ptr<CStreamQueueItem>;

// The two aligned read buffers: a batch is delivered from one while the next
// is read into the other.
class CResourceStreamerBufferCreator
{
public:
    explicit CResourceStreamerBufferCreator(uint32_t bufferSize);
    CResourceStreamerBufferCreator(const CResourceStreamerBufferCreator&) = delete;
    CResourceStreamerBufferCreator& operator=(const CResourceStreamerBufferCreator&) = delete;

    uint8_t* GetBuffer(int index) const { return m_buffers[index].get(); }
    uint32_t GetBufferSize() const { return m_bufferSize; }

    struct SFree
    {
        void operator()(uint8_t* buffer) const;
    };
    using Buffer = std::unique_ptr<uint8_t, SFree>;
    // From the program heap, aligned as asked.
    static Buffer Allocate(uint32_t size, uint32_t alignment);

private:
    Buffer m_buffers[2];
    uint32_t m_bufferSize;
};

// The single asynchronous loader: queued items of one file are gathered into
// one overlapped read, and on later frames each item's bytes go to its
// handler within a time budget, compressed items inflated on the worker first.
// Main thread only, apart from Enqueue and HasQueuedItems.
class CResourceStreamer final : public NLibrary::IAsyncFileReaderCallbacks
{
public:
    static constexpr uint32_t kMaxItemSize = 0x300000;
    static constexpr uint32_t kReadBufferSize = kMaxItemSize + 4096;
    static constexpr int kQueueCount = 4;
    static constexpr int32_t kPlayDeliveryBudgetUs = 5000;
    static constexpr int32_t kLoadingDeliveryBudgetUs = 60000;

    // The global streamer, created on first use.
    static CResourceStreamer* GetInstance();

    CResourceStreamer();
    ~CResourceStreamer() override;
    CResourceStreamer(const CResourceStreamer&) = delete;
    CResourceStreamer& operator=(const CResourceStreamer&) = delete;

    // priority 0 (most urgent) to 3. An item the streamer cannot take is
    // reported to its handler as failed on the next Update.
    void Enqueue(int priority, const StreamItemPtr& item);
    // One frame's step.
    void Update();
    bool HasQueuedItems() const;
    bool IsIdle() const;

    // While locked no batch read starts and no read batch begins delivery.
    void Lock(const std::string& name);
    void Unlock();

    // Wait for the read in flight (about two seconds at most), then remove the
    // matching items everywhere; their handlers hear ResourceCanceled.
    void CancelRequests(const std::shared_ptr<NLibrary::IAsyncFile>& file);
    void CancelRequestsByName(const std::string& name);
    void RemoveQueuedItemsByName(const std::string& name) { CancelRequestsByName(name); }
    // Removes everything without waiting for the read in flight.
    void ClearQueues();

    void SetDeliveryBudget(int32_t microseconds) { m_deliveryBudget = microseconds; }
    int32_t GetDeliveryBudget() const { return m_deliveryBudget; }
    CStreamDecompressor& GetDecompressor() { return m_decompressor; }
    // Where the worker inflates to (kMaxItemSize bytes). A handler that opens
    // the worker's stream itself may inflate into it while its stream is open.
    uint8_t* GetOutputBuffer() const { return m_outputBuffer.get(); }

    void OnReadFinished(NLibrary::IAsyncFileReader* reader, uint32_t bytes) override;
    void OnReadFailed(NLibrary::IAsyncFileReader* reader, uint32_t code) override;

private:
    using ItemQueue = std::deque<StreamItemPtr>;
    template <class Match> void Cancel(const Match& match);

    int SelectQueue() const;
    void ReadBatch();
    void FailDroppedItems();
    void FailBatch();
    void BeginDelivery();
    void Deliver();
    bool HasArrived(const CStreamQueueItem& item) const;
    const uint8_t* GetItemData(const CStreamQueueItem& item) const;
    bool StartDecompression(const StreamItemPtr& item);
    bool CollectInflated(const StreamItemPtr& item);
    void DropInflate(const StreamItemPtr& item);
    void FinishOrphanedStream();
    void PopDelivered(const StreamItemPtr& item);

    // Declared ahead of the worker and the reader, so that both have stopped
    // touching the buffers before they go.
    CResourceStreamerBufferCreator m_buffers;
    CResourceStreamerBufferCreator::Buffer m_outputBuffer;
    CStreamDecompressor m_decompressor;
    NLibrary::CAsyncFileReader m_reader;

    int32_t m_deliveryBudget = kPlayDeliveryBudgetUs;
    int32_t m_lockCount = 0;
    std::string m_lastLockName;

    ItemQueue m_queues[kQueueCount];
    std::vector<StreamItemPtr> m_dropped; // refused by Enqueue, failed on the next Update
    ItemQueue m_batch;
    ItemQueue m_delivery;
    int m_currentBuffer = 0;
    uint32_t m_batchStart = 0;            // offset of the batch's first byte in its file
    const uint8_t* m_batchData = nullptr; // where that byte lies in the delivery buffer
    bool m_delivering = false;
    bool m_reading = false;
    bool m_readError = false;
    uint32_t m_bytesRead = 0;
    uint32_t m_bytesAvailable = 0;
    uint32_t m_deliveryBatchStart = 0;
    std::shared_ptr<NLibrary::IAsyncFile> m_currentFile;

    // The item whose inflate job was started, and the one whose bytes the
    // output buffer holds.
    StreamItemPtr m_inflating;
    StreamItemPtr m_inflated;
    uint32_t m_inflatedSize = 0;
    // A job whose item was removed: its stream is ended once it has run, and
    // no read may land in the buffer it inflates from until then.
    bool m_orphanedJob = false;

    // Re-entrant: a read that fails at once reports inside Update.
    mutable std::recursive_mutex m_stateLock;
    mutable std::mutex m_queueLock;
};
