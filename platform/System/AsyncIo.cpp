/*
 * Runs overlapped reads one at a time on a single helper thread and hands each result back to the
 * thread that asked for it. A request goes from Start into one queue, Serve reads it without the
 * lock and files the completion under the issuer's thread id, and that thread's alertable sleep
 * takes it out and calls the routine. One mutex guards the queues, the handle table and the flags.
 * The free functions at the end lead to one service object built on first use; closing and
 * canceling first check whether it has already been destroyed.
 */
#include "platform/System/AsyncIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace NPlatform
{
namespace
{
// An open descriptor, closed when the handle table and every read that uses
// it have let go, so a close never pulls the descriptor from under a read.
struct SAsyncOpenFile
{
    explicit SAsyncOpenFile(int descriptor) : fd(descriptor) {}
    ~SAsyncOpenFile() { ::close(fd); }
    SAsyncOpenFile(const SAsyncOpenFile&) = delete;
    SAsyncOpenFile& operator=(const SAsyncOpenFile&) = delete;
    const int fd;
};

// Shares ownership of the file, so closing the handle leaves a queued read valid. The buffer and
// the overlapped block stay the caller's, and the block's address also identifies the read for
// Cancel.
struct SAsyncRequest
{
    std::shared_ptr<SAsyncOpenFile> file;
    void* buffer = nullptr;
    uint32_t length = 0;
    uint64_t position = 0;
    SOverlapped* overlapped = nullptr;
    CompletionRoutine routine = nullptr;
    std::thread::id issuer;
};

struct SAsyncCompletion
{
    CompletionRoutine routine = nullptr;
    uint32_t error = 0;
    uint32_t bytes = 0;
    SOverlapped* overlapped = nullptr;
};

// Repeats pread until the length is met, since one call may return less. Asking for 100 bytes at
// position 50 of a 120-byte file gets 70, then 0 at position 120, and ends with bytes 70 and error
// 0. After a failure, bytes still holds what arrived before it.
void ReadWhole(const SAsyncRequest& request, uint32_t& error, uint32_t& bytes)
{
    error = 0;
    bytes = 0;
    auto* target = static_cast<char*>(request.buffer);
    while (bytes < request.length)
    {
        // The position is passed explicitly, so requests that share a descriptor do not move each
        // other's place in the file.
        const ssize_t got = ::pread(request.file->fd, target + bytes, request.length - bytes,
                                    static_cast<off_t>(request.position + bytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = static_cast<uint32_t>(errno);
            return;
        }
        if (got == 0)
            return; // end of file
        bytes += static_cast<uint32_t>(got);
    }
}

// Set once the service has been destroyed at exit: a static owner of a read
// destroyed after it (a resource streamer) finds nothing left to cancel or close.
std::atomic<bool> g_asyncIoGone{false};

class CAsyncIoService
{
public:
    static CAsyncIoService& Get()
    {
        static CAsyncIoService service;
        return service;
    }

    ~CAsyncIoService()
    {
        {
            // Set under the lock so that Serve cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_work.notify_all();
        // The thread exists only if a read was ever started. Joining waits for the read in
        // progress; those still queued are dropped.
        if (m_thread.joinable())
            m_thread.join();
        g_asyncIoGone = true;
    }

    AsyncHandle Open(std::string_view path)
    {
        const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return kInvalidAsyncHandle;
        struct stat info = {};
        // Opening a folder read-only succeeds, so folders have to be turned away here.
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        {
            ::close(fd);
            return kInvalidAsyncHandle;
        }
        std::lock_guard lock(m_mutex);
        const AsyncHandle handle = m_nextHandle++;
        m_files.emplace(handle, std::make_shared<SAsyncOpenFile>(fd));
        return handle;
    }

    void Close(AsyncHandle handle)
    {
        // Declared before the guard because locals are destroyed in reverse order: the mutex is
        // released first, then this reference.
        std::shared_ptr<SAsyncOpenFile> file;
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(handle);
        if (it == m_files.end())
            return;
        file = std::move(it->second); // closes after the lock, unless a read holds it
        m_files.erase(it);
    }

    std::shared_ptr<SAsyncOpenFile> Find(AsyncHandle handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(handle);
        return it == m_files.end() ? nullptr : it->second;
    }

    bool Start(AsyncHandle handle, void* buffer, uint32_t length, SOverlapped* overlapped,
               CompletionRoutine routine)
    {
        if (!buffer || !overlapped || !routine)
            return false;
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(handle);
        if (it == m_files.end())
            return false;
        SAsyncRequest request;
        request.file = it->second;
        request.buffer = buffer;
        request.length = length;
        // Copied now, so the queued read keeps its place even if the offsets change later. With
        // offsetHigh 1 and offset 16 the position is 4294967312.
        request.position = uint64_t(overlapped->offsetHigh) << 32 | overlapped->offset;
        request.overlapped = overlapped;
        request.routine = routine;
        // The completion is filed under this id, so the starting thread is the one that has to
        // sleep alertably to receive it.
        request.issuer = std::this_thread::get_id();
        m_requests.push_back(std::move(request));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Serve(); });
        m_work.notify_all();
        return true;
    }

    uint32_t Sleep(uint32_t milliseconds)
    {
        // One fixed deadline for the whole call: m_done also wakes this thread for other threads'
        // reads, and those wake-ups must not lengthen the sleep.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        const std::thread::id self = std::this_thread::get_id();
        bool ran = false;
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            SAsyncCompletion completion;
            if (TakeCompletion(self, completion))
            {
                // Unlocked: a routine may start its next read or cancel one.
                lock.unlock();
                completion.routine(completion.error, completion.bytes, completion.overlapped);
                ran = true;
                lock.lock();
                continue;
            }
            // Reached once no completion is left for this thread, so a single call runs all that
            // are ready, including reads started by a routine that finish in the meantime.
            if (ran)
                return kWaitIoCompletion;
            if (m_done.wait_until(lock, deadline) == std::cv_status::timeout)
            {
                // One last look: a completion that came with the time-out still counts.
                if (!HasCompletion(self))
                    return 0;
            }
        }
    }

    // Looks in the three places a read can be, in the order it passes through them: queued,
    // running, completed. The completions must come last, because a running read files its result
    // there while this call waits.
    bool Cancel(const SOverlapped* overlapped)
    {
        std::unique_lock lock(m_mutex);
        bool found = false;
        const auto queued = std::remove_if(m_requests.begin(), m_requests.end(), [&](const SAsyncRequest& r) {
            return r.overlapped == overlapped;
        });
        found = queued != m_requests.end();
        m_requests.erase(queued, m_requests.end());
        if (m_running == overlapped)
        {
            found = true;
            // The wait gives up the mutex, which Serve needs in order to finish the read.
            m_done.wait(lock, [&] { return m_running != overlapped; });
        }
        for (auto it = m_completions.begin(); it != m_completions.end();)
        {
            auto& list = it->second;
            const auto done = std::remove_if(list.begin(), list.end(), [&](const SAsyncCompletion& c) {
                return c.overlapped == overlapped;
            });
            found = found || done != list.end();
            list.erase(done, list.end());
            // A list left empty is removed with its entry, because TakeCompletion calls front()
            // without testing for emptiness.
            it = list.empty() ? m_completions.erase(it) : std::next(it);
        }
        return found;
    }

    void SetHeld(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_work.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        // While reads are held, queued requests do not count, since they could not start and the
        // wait would not end.
        m_done.wait(lock, [&] { return !m_running && (m_requests.empty() || m_held); });
    }

private:
    CAsyncIoService() = default;

    // Needs m_mutex held by the caller, as does TakeCompletion.
    bool HasCompletion(std::thread::id thread) const
    {
        const auto it = m_completions.find(thread);
        return it != m_completions.end() && !it->second.empty();
    }

    bool TakeCompletion(std::thread::id thread, SAsyncCompletion& out)
    {
        const auto it = m_completions.find(thread);
        if (it == m_completions.end())
            return false;
        out = it->second.front();
        it->second.pop_front();
        if (it->second.empty())
            m_completions.erase(it);
        return true;
    }

    void Serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            // Quitting is tested first and ends the wait even while reads are held, so the
            // destructor's join can finish. Holding stops the next read from starting, not the one
            // in progress.
            m_work.wait(lock, [&] { return m_quit || (!m_held && !m_requests.empty()); });
            if (m_quit)
                return;
            SAsyncRequest request = std::move(m_requests.front());
            m_requests.pop_front();
            // Set before the lock is released, so a Cancel arriving during the read finds it here
            // although it has left the queue.
            m_running = request.overlapped;
            lock.unlock();

            SAsyncCompletion completion{request.routine, 0, 0, request.overlapped};
            ReadWhole(request, completion.error, completion.bytes);
            // Let go before the completion can be seen. If the handle was closed meanwhile, this
            // is the last reference and the descriptor closes here, outside the lock.
            request.file.reset();

            lock.lock();
            // Cleared by a cancel? Then the canceller waits and the result is dropped.
            if (m_running == request.overlapped)
                m_completions[request.issuer].push_back(completion);
            // Cleared under the same lock that filed the completion, so a waiting Cancel wakes to
            // find the result already in m_completions and can erase it.
            m_running = nullptr;
            // Sleepers, cancelers and WaitIdle share this condition with different tests, so all
            // of them must wake.
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<SAsyncRequest> m_requests;
    const SOverlapped* m_running = nullptr;
    std::unordered_map<std::thread::id, std::deque<SAsyncCompletion>> m_completions;
    std::unordered_map<AsyncHandle, std::shared_ptr<SAsyncOpenFile>> m_files;
    // Counts up and is not reused, so a stale handle does not come to mean a newer file.
    AsyncHandle m_nextHandle = 1;
    bool m_quit = false;
    bool m_held = false;
    std::thread m_thread;
};
} // namespace

AsyncHandle OpenAsyncFile(std::string_view path) { return CAsyncIoService::Get().Open(path); }

void CloseAsyncFile(AsyncHandle handle)
{
    // Going through Get() after the service's destruction would use a dead object; by then there
    // is no handle left to close.
    if (!g_asyncIoGone)
        CAsyncIoService::Get().Close(handle);
}

uint32_t GetAsyncFileSize(AsyncHandle handle)
{
    // Holding this reference keeps the descriptor open through fstat even if another thread closes
    // the handle.
    const std::shared_ptr<SAsyncOpenFile> file = CAsyncIoService::Get().Find(handle);
    struct stat info = {};
    if (!file || ::fstat(file->fd, &info) != 0)
        return kInvalidFileSize;
    // Keeps the low 32 bits: a file of 4 GiB plus 5 bytes answers 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
}

bool ReadFileEx(AsyncHandle handle, void* buffer, uint32_t length, SOverlapped* overlapped,
                CompletionRoutine routine)
{
    return CAsyncIoService::Get().Start(handle, buffer, length, overlapped, routine);
}

uint32_t SleepEx(uint32_t milliseconds, bool alertable)
{
    if (!alertable)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return 0;
    }
    return CAsyncIoService::Get().Sleep(milliseconds);
}

bool CancelAsyncRead(const SOverlapped* overlapped)
{
    return !g_asyncIoGone && CAsyncIoService::Get().Cancel(overlapped);
}

void SetAsyncReadsHeld(bool held) { CAsyncIoService::Get().SetHeld(held); }

void WaitForAsyncReads() { CAsyncIoService::Get().WaitIdle(); }
} // namespace NPlatform
