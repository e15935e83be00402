/*
 * Writes a text report of a crash, line by line, straight to a file descriptor. One atomic value
 * holds the report type, which decides whether a backtrace follows the fixed lines. The writer
 * remembers its first failure and skips later text, so the caller checks once at the end.
 */
#include "platform/Crash/CrashDump.h"

#include "platform/System/Crash.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace NPlatform
{
namespace
{
std::atomic<uint32_t> g_dumpType{kCrashDumpFilterMemory};
constexpr int kMaxFrames = 64;

// Everything goes out through write(): no stdio buffers in a crashed process.
class CDumpWriter
{
public:
    explicit CDumpWriter(int fd) : m_fd(fd) {}

    void Text(const char* text)
    {
        size_t left = std::strlen(text);
        while (left > 0 && m_good)
        {
            // write() may take just part of the text, so the loop goes on from where it stopped.
            const ssize_t written = ::write(m_fd, text, left);
            if (written <= 0)
            {
                m_good = false;
                return;
            }
            text += written;
            left -= size_t(written);
        }
    }

    template <typename... TArgs> void Line(const char* format, TArgs... args)
    {
        char line[512];
        // snprintf cuts a line to 511 characters and ends it with a zero.
        std::snprintf(line, sizeof line, format, args...);
        Text(line);
    }

    bool IsGood() const { return m_good; }

private:
    int m_fd;
    bool m_good = true;
};
} // namespace

void SetCrashDumpType(uint32_t type)
{
    g_dumpType.store(type);
    if (type & kCrashDumpWithProcessThreadData)
        PrepareCrashDump();
}
uint32_t GetCrashDumpType() { return g_dumpType.load(); }

void PrepareCrashDump()
{
    // The frame is not used. The first backtrace call can load a library and allocate memory,
    // which is best done before a crash.
    void* frames[1];
    backtrace(frames, 1);
}

bool WriteCrashDumpFile(const char* path, const SCrashInfo& crash, const char* buildVersion)
{
    if (!path || !*path)
        return false;
    // O_TRUNC drops an older report, and O_NOFOLLOW refuses a path whose last part is a symbolic
    // link.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    CDumpWriter out(fd);
    const uint32_t type = GetCrashDumpType();
    out.Text("theTervok crash dump\n");
    out.Line("version: %s\n", buildVersion ? buildVersion : "");
    out.Line("dump type: 0x%x\n", unsigned(type));
    out.Line("signal: %d %s\n", crash.signal, CrashSignalName(crash.signal));
    out.Line("code: %d\n", crash.code);
    out.Line("address: %p\n", crash.address);
    out.Line("what: %s\n", crash.what ? crash.what : "");
    out.Line("process: %ld\n", static_cast<long>(::getpid()));
    // A thread id of 0 means the calling thread.
    out.Line("thread: %ld\n", crash.threadId ? crash.threadId : static_cast<long>(gettid()));
    if (type & kCrashDumpWithProcessThreadData)
    {
        out.Text("backtrace:\n");
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        if (out.IsGood())
            backtrace_symbols_fd(frames, count, fd);
    }
    // Closed before the result is worked out, so the descriptor is released after a failed write
    // too.
    const bool closed = ::close(fd) == 0;
    return out.IsGood() && closed;
}
} // namespace NPlatform
