/*
 * Sends photos on a dedicated thread, or on the caller's own when no thread could be created.
 * Enqueue adds a job and wakes Run, which calls ProcessQueue; that takes jobs off one at a time
 * and passes each to Upload with the lock released. m_lock guards the queue, the pending count and
 * the stop flag.
 */
#include "Online/QuilmUploadWorker.h"

#include "Base/Debug.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmThreading.h"

#include <json/value.h>

CQuilmUploadWorker::CQuilmUploadWorker(const std::string& host, std::string sessionId,
                                       std::string protocolTag, bool https,
                                       const SQuilmTransportSettings& settings)
    : CQuilmTransport(host, std::move(sessionId), std::move(protocolTag))
{
    SetClientName(NQuilm::kClientName);
    SetSettings(settings);
    BuildRpcUrl(https);
    // Started last, so that the client name, settings and URL are in place before the thread can
    // use them.
    m_thread = CreateNamedThread("QuilmUpload", &CQuilmUploadWorker::ThreadEntry, this, 0);
    if (!m_thread)
        DebugPrintf("CQuilmUploadWorker: no upload thread, photos go out as they are queued\n");
}

CQuilmUploadWorker::~CQuilmUploadWorker()
{
    {
        std::unique_lock lock(m_lock);
        // The count includes the job being sent, which an empty queue would not show.
        m_drained.wait(lock, [this] { return m_pending == 0; });
        m_stop = true;
    }
    m_wake.notify_all();
    JoinThread(m_thread);
}

void CQuilmUploadWorker::ThreadEntry(void* worker) { static_cast<CQuilmUploadWorker*>(worker)->Run(); }

void CQuilmUploadWorker::Run()
{
    for (;;)
    {
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_pending > 0 || m_stop; });
            if (m_pending == 0)
                return;
        }
        ProcessQueue();
    }
}

void CQuilmUploadWorker::Enqueue(std::unique_ptr<CQuilmUploadJob> job)
{
    {
        const std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(job));
        ++m_pending;
    }
    if (m_thread)
        m_wake.notify_one();
    else
        ProcessQueue();
}

int32_t CQuilmUploadWorker::GetPendingCount() const
{
    const std::lock_guard lock(m_lock);
    return m_pending;
}

void CQuilmUploadWorker::ProcessQueue()
{
    for (;;)
    {
        std::unique_ptr<CQuilmUploadJob> job;
        {
            const std::lock_guard lock(m_lock);
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Upload(*job);
        {
            const std::lock_guard lock(m_lock);
            // Lowered only after Upload has returned, whether or not the photo went out; otherwise
            // the destructor would wait forever on a failed job.
            --m_pending;
        }
        m_drained.notify_all();
    }
}

void CQuilmUploadWorker::Upload(CQuilmUploadJob& job)
{
    // The transport and parameters go into a copy; the job's own request stays as it was queued.
    CQuilmRequest request = job.request;
    request.SetTransport(*this);
    request.AddIntParam("user_id", job.userId);
    if (!request.AttachFile(job.path))
    {
        DebugPrintf("CQuilmUploadWorker: photo \"%s\" could not be read, not uploaded\n", job.path.c_str());
        return;
    }
    Json::Value reply;
    Call(NQuilm::kMethodUploadPhoto, Json::Value(), reply, true, &request);
}
