#pragma once
#include "platform/System/Thread.h"

#include <memory>

// One inflate call's ranges, as posted and as returned.
struct SDecompressJob
{
    const uint8_t* nextInput = nullptr;
    uint8_t* nextOutput = nullptr;
    uint32_t inputLeft = 0;
    uint32_t outputLeft = 0;
    // zlib's answer to the job (Z_OK, Z_STREAM_END or an error); Z_OK until
    // a job has run.
    int32_t result = 0;
};

// Inflates zlib data on a thread of its own. One job slot: a job is one
// inflate call with Z_SYNC_FLUSH over the job's ranges. The stream persists
// between jobs until it is ended, so data that arrives in pieces is inflated
// by several jobs on one stream.
//
// Main thread: Submit, IsBusy, GetResult, BeginStream, EndStream. While a job
// runs its ranges belong to the worker.
class CStreamDecompressor
{
public:
    // Without the worker (tests), posted jobs wait until StartThread.
    explicit CStreamDecompressor(bool startThread = true);
    ~CStreamDecompressor(); // stops the worker
    CStreamDecompressor(const CStreamDecompressor&) = delete;
    CStreamDecompressor& operator=(const CStreamDecompressor&) = delete;

    // False when the worker runs already or cannot be created.
    bool StartThread();
    // Ends the worker; afterwards nothing runs any more.
    void Stop();

    // False, with the running job untouched, while a job is posted or running.
    bool Submit(const SDecompressJob& job);
    bool IsBusy() const;
    // After a job the slot holds its result.
    void GetResult(SDecompressJob& job) const;

    // False when a stream is open already (it stays open).
    bool BeginStream();
    // False when no stream is open, or a job still runs on it.
    bool EndStream();
    bool HasStream() const;

private:
    struct SState;
    static uint32_t ThreadProc(void* state);

    std::unique_ptr<SState> m_state;
    NPlatform::CThread m_thread;
};
