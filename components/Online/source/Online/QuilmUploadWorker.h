#pragma once
#include "Online/QuilmRequest.h"
#include "Online/QuilmTransport.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

struct SQuilmThread;

// One photo to upload: whose it is, its file, and the call's parameters.
struct CQuilmUploadJob
{
    int32_t userId = 0;
    std::string path;
    CQuilmRequest request;
};

// Uploads photos in the background, first queued first sent, on a thread and
// a transfer handle of its own: reading, encoding and sending a photo never
// run on the game thread. A job whose file cannot be read and an upload that
// fails are dropped, not retried.
class CQuilmUploadWorker : public CQuilmTransport
{
public:
    CQuilmUploadWorker(const std::string& host, std::string sessionId, std::string protocolTag, bool https,
                       const SQuilmTransportSettings& settings);
    // Waits until every queued photo went out, then ends the thread.
    ~CQuilmUploadWorker();
    CQuilmUploadWorker(const CQuilmUploadWorker&) = delete;
    CQuilmUploadWorker& operator=(const CQuilmUploadWorker&) = delete;

    void Enqueue(std::unique_ptr<CQuilmUploadJob> job);
    // Jobs queued or being sent.
    int32_t GetPendingCount() const;
    // Sends jobs until none is pending; jobs queued meanwhile go in the same
    // run.
    void ProcessQueue();

private:
    static void ThreadEntry(void* worker);
    void Run();
    void Upload(CQuilmUploadJob& job);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::unique_ptr<CQuilmUploadJob>> m_queue;
    int32_t m_pending = 0;
    bool m_stop = false;
    SQuilmThread* m_thread = nullptr;
};
