/*
 * Checks process exit and start, the replaceable time source, memory reservations and fork
 * handlers. What ends a process is run in a forked or started child, whose exit status carries the
 * verdict back to the test. The hooks and fakes are plain functions working on file-level
 * variables, because the platform calls take bare function pointers.
 */
#include "platform/System/Process.h"
#include "platform/System/Memory.h"
#include "platform/System/Thread.h"
#include "platform/System/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct SExitCalled
{
    int code;
};

// Throwing is how the hook leaves ExitProcess without ending the test program; the exception
// carries the code to the catch block.
[[noreturn]] void ThrowingExitHook(int code) { throw SExitCalled{code}; }

uint32_t g_fakeMs = 0;
int64_t g_fakeCounter = 0;
uint32_t FakeMs() { return g_fakeMs; }
int64_t FakeCounter() { return g_fakeCounter; }

// Each handler appends a digit, so the number records which ones ran and in what order: 12 in the
// parent, 13 in the child.
int g_forkSteps = 0;
void ForkPrepare() { g_forkSteps = g_forkSteps * 10 + 1; }
void ForkParent() { g_forkSteps = g_forkSteps * 10 + 2; }
void ForkChild() { g_forkSteps = g_forkSteps * 10 + 3; }
} // namespace

TEST(PlatformProcess, ExitGoesThroughTheHookWhileOneIsSet)
{
    NPlatform::SetExitHook(&ThrowingExitHook);
    try
    {
        NPlatform::ExitProcess(7);
        ADD_FAILURE() << "ExitProcess returned";
    }
    catch (const SExitCalled& exit)
    {
        EXPECT_EQ(exit.code, 7);
    }
    NPlatform::SetExitHook(nullptr);

    // Without a hook the process really ends, with the code given.
    const long parent = NPlatform::GetCurrentProcessId();
    // Reading both ids before the fork fills any cached values, which the child must then not
    // report as its own.
    const uint64_t parentThread = NPlatform::GetCurrentThreadId();
    // Empties the stdio buffers first; otherwise the child would inherit pending output and could
    // print it a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child's ids are its own, though the parent read its ids before.
        const bool own = NPlatform::GetCurrentProcessId() == static_cast<long>(::getpid()) &&
                         NPlatform::GetCurrentThreadId() == static_cast<uint64_t>(::gettid());
        // The hook was cleared above, so this really ends the child: 3 when both ids were its own,
        // 4 when not.
        NPlatform::ExitProcess(own ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(NPlatform::GetCurrentProcessId(), parent);
    EXPECT_EQ(NPlatform::GetCurrentThreadId(), parentThread);
}

TEST(PlatformTime, ATestSourceStandsInUntilCleared)
{
    const NPlatform::STimeSource source{&FakeMs, &FakeCounter, 1000};
    NPlatform::SetTimeSource(&source);
    // Close to the 32-bit limit, to show that the value passes through unchanged.
    g_fakeMs = 0xFFFFFFF0u;
    g_fakeCounter = 12345;
    EXPECT_EQ(NPlatform::GetTimeMs(), 0xFFFFFFF0u);
    EXPECT_EQ(NPlatform::QueryPerformanceCounter(), 12345);
    EXPECT_EQ(NPlatform::QueryPerformanceFrequency(), 1000);

    // Must come before source goes out of scope, since the time functions read through the pointer
    // they were given.
    NPlatform::SetTimeSource(nullptr);
    EXPECT_EQ(NPlatform::QueryPerformanceFrequency(), 1000000000);
    const int64_t before = NPlatform::QueryPerformanceCounter();
    NPlatform::Sleep(2);
    const int64_t after = NPlatform::QueryPerformanceCounter();
    EXPECT_GE(after - before, 2000000); // the real counter is monotonic nanoseconds
}

TEST(PlatformMemory, ReservationsAreZeroedWritableAndReleased)
{
    // 64 MiB. Only the first and last bytes and 4096 bytes in the middle are touched, which is
    // enough to show that the whole range is usable.
    constexpr size_t kBytes = size_t(64) << 20; // far more than is ever touched
    auto* bytes = static_cast<unsigned char*>(NPlatform::ReserveMemory(kBytes));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kBytes - 1], 0);
    std::memset(bytes + kBytes / 2, 0xAB, 4096);
    EXPECT_EQ(bytes[kBytes / 2 + 4095], 0xAB);
    NPlatform::ReleaseMemory(bytes, kBytes);
    NPlatform::ReleaseMemory(nullptr, kBytes); // nothing to give back
}

TEST(PlatformMemory, ForkHandlersRunAroundAFork)
{
    NPlatform::RegisterForkHandlers(&ForkPrepare, &ForkParent, &ForkChild);
    // Reset after registering, so that only the fork below is counted.
    g_forkSteps = 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(g_forkSteps == 13 ? 0 : 1); // prepare, then the child's own
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(g_forkSteps, 12);
}

// A normal exit gives its own code. A program killed by a signal gives 128 plus the signal number,
// as shells do, so signal 9 yields 137.
TEST(PlatformProcess, WaitingGivesTheExitCodeOfAStartedProgram)
{
    long process = 0;
    ASSERT_TRUE(NPlatform::StartProcess("sh", {"-c", "exit 7"}, std::string(), &process));
    EXPECT_EQ(NPlatform::WaitForProcess(process), 7);
    ASSERT_TRUE(NPlatform::StartProcess("sh", {"-c", "kill -9 $$"}, std::string(), &process));
    EXPECT_EQ(NPlatform::WaitForProcess(process), 128 + 9);
    // The process was already collected by the wait above, so a second wait has nothing to report
    // and gives -1.
    EXPECT_EQ(NPlatform::WaitForProcess(process), -1);
}
