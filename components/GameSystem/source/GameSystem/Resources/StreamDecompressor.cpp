/*
 * Runs zlib inflate calls on a worker thread, fed through a single job slot. BeginStream opens the
 * stream, Submit fills the slot and wakes the worker, and ThreadProc takes a copy of the job,
 * inflates without the lock and puts the advanced ranges and zlib's answer back into the slot. The
 * caller polls IsBusy and then fetches the outcome with GetResult. The stream carries its inflate
 * state from job to job until EndStream; after Stop the shared state is gone and further calls
 * return without effect.
 */
#include "GameSystem/Resources/StreamDecompressor.h"

#include "Base/Debug.h"
#include "platform/System/Time.h"

#include <condition_variable>
#include <mutex>
#include <zlib.h>

// Shared by the main thread and the worker; every field under the lock. The
// worker holds the lock only to take a job and to return its result, never
// while it inflates, so polls never wait for a running inflate.
struct CStreamDecompressor::SState
{
    mutable std::mutex lock;
    std::condition_variable jobReady;
    SDecompressJob slot;
    std::unique_ptr<z_stream> stream;
    bool quit = false;
    bool busy = false;   // a job is posted or running
    bool posted = false; // posted and not yet taken
};

namespace
{
// ThreadProc passes on everything but Z_OK, so Z_STREAM_END arrives here too; it has no text, and
// a normal end of stream prints nothing unless zlib left a message. stream is null for a job that
// ran without one.
void ReportInflateResult(int result, const z_stream* stream)
{
    const char* text = nullptr;
    switch (result)
    {
    case Z_NEED_DICT:
        text = "inflate Z_NEED_DICT \n";
        break;
    case Z_DATA_ERROR:
        text = "inflate Z_DATA_ERROR  \n";
        break;
    case Z_STREAM_ERROR:
        text = "inflate Z_STREAM_ERROR \n";
        break;
    case Z_MEM_ERROR:
        text = "inflate Z_MEM_ERROR \n";
        break;
    case Z_BUF_ERROR:
        text = "inflate Z_BUF_ERROR \n";
        break;
    default:
        break;
    }
    if (text)
        DebugPrintf("%s", text);
    if (stream && stream->msg)
        DebugPrintf("%s\n", stream->msg);
}
} // namespace

CStreamDecompressor::CStreamDecompressor(bool startThread) : m_state(std::make_unique<SState>())
{
    if (startThread)
        StartThread();
}

CStreamDecompressor::~CStreamDecompressor() { Stop(); }

bool CStreamDecompressor::StartThread()
{
    if (!m_state || m_thread.IsStarted())
        return false;
    NPlatform::SThreadOptions options;
    options.name = "StreamDecompressor";
    // The worker works on the bare state pointer, which stays valid because Stop joins the thread
    // before it frees the state.
    if (m_thread.Start(&CStreamDecompressor::ThreadProc, m_state.get(), options))
        return true;
    // The owner goes on; a submitted job then simply never ends.
    DebugPrintf("CreateThread failed.\n");
    return false;
}

void CStreamDecompressor::Stop()
{
    if (!m_state)
        return;
    {
        // Set under the lock, so that the change cannot fall between the worker's test of its wait
        // condition and its going to sleep, where the wake-up would be lost.
        std::lock_guard guard(m_state->lock);
        m_state->quit = true;
    }
    m_state->jobReady.notify_all();
    // The state is freed only once the worker cannot touch it any more.
    m_thread.Join();
    // A stream may still be open here. inflateEnd frees what zlib allocated for it, which deleting
    // the z_stream alone would not do.
    if (m_state->stream)
        inflateEnd(m_state->stream.get());
    m_state.reset();
}

bool CStreamDecompressor::Submit(const SDecompressJob& job)
{
    if (!m_state)
        return false;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->busy)
        {
            DebugPrintf("Extreaming Already Working!\n");
            return false;
        }
        // Only the pointers are copied; the input and output memory must stay in place until
        // IsBusy returns false.
        m_state->slot = job;
        m_state->slot.result = Z_OK;
        // posted ends when the worker takes the job, so it is not run twice; busy lasts until the
        // result is stored, so no new job can overwrite the slot before that.
        m_state->busy = true;
        m_state->posted = true;
    }
    m_state->jobReady.notify_one();
    return true;
}

bool CStreamDecompressor::IsBusy() const
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    return m_state->busy;
}

void CStreamDecompressor::GetResult(SDecompressJob& job) const
{
    if (!m_state)
        return;
    std::lock_guard guard(m_state->lock);
    // The slot is reset when the worker takes a job, so a call made while it runs yields default
    // values; poll IsBusy first.
    job = m_state->slot;
}

bool CStreamDecompressor::BeginStream()
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    if (m_state->stream)
        return false;
    m_state->stream = std::make_unique<z_stream>();
    z_stream& stream = *m_state->stream;
    // inflateInit reads these three fields, and Z_NULL selects zlib's own allocator. The input
    // fields it may also look at are already zero, since make_unique value-initialises the struct.
    stream.zalloc = Z_NULL;
    stream.zfree = Z_NULL;
    stream.opaque = Z_NULL;
    const int result = inflateInit(&stream);
    if (result != Z_OK)
    {
        // Kept all the same: jobs on it then report their inflate errors.
        if (result == Z_MEM_ERROR)
            DebugPrintf("inflateInit Z_MEM_ERROR\n");
        else if (result == Z_VERSION_ERROR)
            DebugPrintf("inflateInit Z_VERSION_ERROR\n");
        if (stream.msg)
            DebugPrintf("%s\n", stream.msg);
    }
    return true;
}

bool CStreamDecompressor::EndStream()
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    if (!m_state->stream)
        return false;
    // busy also covers a job that is posted but not yet taken, which would otherwise find its
    // stream gone.
    if (m_state->busy)
    {
        // The worker still inflates on it.
        DebugPrintf("CStreamDecompressor: stream ended while a job runs\n");
        return false;
    }
    inflateEnd(m_state->stream.get());
    m_state->stream.reset();
    return true;
}

bool CStreamDecompressor::HasStream() const
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    return m_state->stream != nullptr;
}

uint32_t CStreamDecompressor::ThreadProc(void* argument)
{
    SState* state = static_cast<SState*>(argument);
    for (;;)
    {
        SDecompressJob job;
        z_stream* stream = nullptr;
        {
            std::unique_lock guard(state->lock);
            // The condition guards against spurious wake-ups and lets a job posted before the
            // worker first got here be taken without waiting.
            state->jobReady.wait(guard, [&] { return state->quit || state->posted; });
            // quit is tested first, so a job still waiting in the slot at Stop is not run.
            if (state->quit)
                return 0;
            job = state->slot;
            state->slot = SDecompressJob();
            state->posted = false;
            // Usable after the lock is released, because EndStream refuses to free the stream
            // while busy is set.
            stream = state->stream.get();
        }

        int result = Z_STREAM_ERROR; // a job without a stream
        if (stream)
        {
            stream->next_in = const_cast<Bytef*>(job.nextInput);
            stream->avail_in = job.inputLeft;
            stream->next_out = job.nextOutput;
            stream->avail_out = job.outputLeft;
            result = inflate(stream, Z_SYNC_FLUSH);
            // The ranges come back advanced, so the caller can see how far the call got: 100 input
            // bytes inflated to 300 with 4096 bytes of room return inputLeft 0 and outputLeft
            // 3796.
            job.nextInput = stream->next_in;
            job.inputLeft = stream->avail_in;
            job.nextOutput = stream->next_out;
            job.outputLeft = stream->avail_out;
        }
        if (result != Z_OK)
            ReportInflateResult(result, stream);
        job.result = result;

        {
            std::lock_guard guard(state->lock);
            // Cleared in the same locked section that stores the result, so whoever sees busy
            // false also finds the finished job in the slot.
            state->busy = false;
            state->slot = job;
        }
        NPlatform::Sleep(1);
    }
}
