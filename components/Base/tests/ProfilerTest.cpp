/*
 * Checks the per-thread stack of named profiling scopes and what is built on it: inherited
 * categories, reads from other threads, CPU time sums and memory charged to a scope. Scopes are
 * pushed and popped by hand or by guards tied to a block, and the top of the stack is then
 * compared as a name and category pair. Most tests run on a new thread, because a stack is made at
 * a thread's first use and stays with it, so scopes left by other tests can't disturb the result.
 */
#include "Base/Profiler.h"
#include "Base/Debug.h"
#include "Base/MemoryManager.h"

#include "TestSupport/Diagnostics.h"
#include "platform/System/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct SScopeTop
{
    const char* name;
    const char* category;
};

// The return value of the query is dropped, as an empty stack shows up as a pair of null pointers.
SScopeTop ProfilerTop()
{
    SScopeTop top{};
    CProfileScopeStack::GetCurrentThreadScope(top.name, top.category);
    return top;
}

// Building a std::string from null is undefined, so null gets a visible text. It also makes the
// checks compare characters and not addresses.
std::string ProfilerText(const char* text) { return text ? text : "(null)"; }

// A macro and not a function, so that a failure is reported at the line of the test that used it.
// The do/while makes it a single statement that takes a semicolon.
#define EXPECT_PROFILE_TOP(expectedName, expectedCategory)                                                   \
    do                                                                                                       \
    {                                                                                                        \
        const SScopeTop top = ProfilerTop();                                                                 \
        EXPECT_EQ(ProfilerText(top.name), ProfilerText(expectedName));                                       \
        EXPECT_EQ(ProfilerText(top.category), ProfilerText(expectedCategory));                               \
    } while (0)

// Runs body on a thread of its own, so that it starts without a stack.
template <class Body> void OnFreshThread(Body body) { std::thread(body).join(); }

} // namespace

TEST(ProfileScope, CategoryIsInheritedAndRestoredByPops)
{
    OnFreshThread([] {
        CProfileScopeStack& stack = *CProfileScopeStack::GetForCurrentThread();
        // The stack is given the addresses of these objects, so they are declared before the
        // pushes and outlive the pops. B and D have no category and take the one below them.
        const CProfileScope a{"A", "GAME"}, b{"B", nullptr}, c{"C", "AI"}, d{"D", nullptr};
        stack.Push(&a);
        stack.Push(&b);
        EXPECT_PROFILE_TOP("B", "GAME");
        stack.Push(&c);
        stack.Push(&d);
        EXPECT_PROFILE_TOP("D", "AI");
        stack.Pop();
        EXPECT_PROFILE_TOP("C", "AI");
        stack.Pop();
        // Popping C must bring back GAME for B, although B has no category of its own and AI was
        // current in between.
        EXPECT_PROFILE_TOP("B", "GAME");
        stack.Pop();
        EXPECT_PROFILE_TOP("A", "GAME");
        stack.Pop();
        EXPECT_PROFILE_TOP(nullptr, nullptr);
        EXPECT_EQ(stack.GetDepth(), 0);
    });
}

TEST(ProfileScope, UncategorisedScopeOnEmptyStackHasNoCategory)
{
    OnFreshThread([] {
        PROFILE_SCOPE("A", nullptr);
        EXPECT_PROFILE_TOP("A", nullptr);
    });
}

TEST(ProfileScope, StackIsCreatedOnFirstUseAndKeptPerThread)
{
    CProfileScopeStack* first = nullptr;
    OnFreshThread([&] {
        // Non-null starting values show that a failed query clears its outputs and does not leave
        // them as they were.
        const char* name = "x";
        const char* category = "y";
        // Find reports without creating, so it gives null on a thread that has used no scope yet.
        // Opening the first scope below makes the stack.
        EXPECT_EQ(CProfileScopeStack::FindForCurrentThread(), nullptr);
        EXPECT_FALSE(CProfileScopeStack::GetCurrentThreadScope(name, category));
        EXPECT_EQ(name, nullptr);
        {
            PROFILE_SCOPE("Outer", "GAME");
            first = CProfileScopeStack::FindForCurrentThread();
            ASSERT_NE(first, nullptr);
        }
        PROFILE_SCOPE("Again", "GAME");
        // Emptying the stack did not discard it; a later scope on the same thread uses the same
        // object.
        EXPECT_EQ(CProfileScopeStack::GetForCurrentThread(), first);
        EXPECT_TRUE(CProfileScopeStack::GetCurrentThreadScope(name, category));
    });
    CProfileScopeStack* second = nullptr;
    OnFreshThread([&] { second = CProfileScopeStack::GetForCurrentThread(); });
    EXPECT_NE(first, second);

    // Stacks outlive their threads and stay listed.
    bool listed = false;
    // The thread that made the first stack has ended, yet the object can still be reached through
    // the list and read, which the depth check below relies on.
    for (const CProfileScopeStack* stack = CProfileScopeStack::GetFirst(); stack; stack = stack->GetNext())
        listed = listed || stack == first;
    EXPECT_TRUE(listed);
    EXPECT_EQ(first->GetDepth(), 0);
}

TEST(ProfileScope, GuardPopsOnEveryWayOutAndEndClosesAnOpenScope)
{
    OnFreshThread([] {
        // Leaves by an early return or by reaching the end. In both cases the guard's destructor
        // must pop, making Caller the top again.
        const auto profiled = [](bool early) {
            PROFILE_SCOPE("Profiled", "SOUND");
            if (early)
                return;
            EXPECT_PROFILE_TOP("Profiled", "SOUND");
        };
        PROFILE_SCOPE("Caller", "GAME");
        profiled(true);
        EXPECT_PROFILE_TOP("Caller", "GAME");
        profiled(false);
        EXPECT_PROFILE_TOP("Caller", "GAME");

        // Opened in one place, closed in another.
        static const CProfileScope s_loading{"CResourceLoader::Load", "RESOURCESTREAMER"};
        // Pushed without a guard, so leaving the block would not pop it. End closes the innermost
        // scope of the calling thread, here this one.
        CProfileScopeStack::GetForCurrentThread()->Push(&s_loading);
        EXPECT_PROFILE_TOP("CResourceLoader::Load", "RESOURCESTREAMER");
        CProfileScope::End();
        EXPECT_PROFILE_TOP("Caller", "GAME");
    });
}

TEST(ProfileScope, NestingBeyondTheLimitAndStrayPopsKeepTheStackSound)
{
    NTest::CDiagnostics diagnostics;
    OnFreshThread([] {
        CProfileScopeStack& stack = *CProfileScopeStack::GetForCurrentThread();
        // All names are built before their c_str() pointers are taken, since a growing vector may
        // move short strings and leave the pointers dangling. The scopes are likewise complete
        // before their addresses are pushed.
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i)
            names.push_back("S" + std::to_string(i));
        std::vector<CProfileScope> scopes;
        for (int i = 0; i < 300; ++i)
            scopes.push_back({names[i].c_str(), i == 0 ? "GAME" : nullptr});
        for (const CProfileScope& scope : scopes)
            stack.Push(&scope);
        // Depth counts all 300 pushes, but 256 entries are kept, so the top stays at S255. The
        // first 44 pops bring the count back to 256, and 299 pops in all leave S0. GAME, set on S0
        // alone, is inherited all the way up.
        EXPECT_EQ(stack.GetDepth(), 300);
        EXPECT_PROFILE_TOP("S255", "GAME");
        for (int i = 0; i < 299; ++i)
            stack.Pop();
        EXPECT_PROFILE_TOP("S0", "GAME");
        stack.Pop();
        // A pop on an empty stack is reported and leaves the depth at 0, not at -1.
        stack.Pop(); // one too many
        EXPECT_EQ(stack.GetDepth(), 0);
        EXPECT_PROFILE_TOP(nullptr, nullptr);
    });
    const std::vector<std::string> lines = diagnostics.Lines();
    // The 44 pushes past the limit give one message between them, and the stray pop gives the
    // other.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("deeper than 256"), std::string::npos);
    EXPECT_NE(lines[1].find("pop without a scope"), std::string::npos);
}

TEST(ProfileScope, OtherThreadsReadNameAndCategoryAsOnePair)
{
    CProfileScopeStack* stack = nullptr;
    std::atomic<bool> ready{false}, done{false};
    std::thread owner([&] {
        stack = CProfileScopeStack::GetForCurrentThread();
        // Publishes the plain stack pointer: the reader waits for this flag before using it.
        ready = true;
        const CProfileScope game{"A", "GAME"}, ai{"B", "AI"};
        for (int i = 0; i < 20000; ++i)
        {
            stack->Push(i % 2 ? &game : &ai);
            stack->Pop();
        }
        done = true;
    });
    while (!ready)
        std::this_thread::yield();
    int mismatches = 0;
    while (!done)
    {
        const char* name = nullptr;
        const char* category = nullptr;
        // Runs while the owner pushes and pops. A read that mixed two states could give "A/AI";
        // allowed are the two whole pairs and the empty one. The stack outlives its thread, so a
        // read that overlaps the owner's end is still valid.
        stack->Read(name, category);
        const std::string pair = ProfilerText(name) + "/" + ProfilerText(category);
        mismatches += pair != "A/GAME" && pair != "B/AI" && pair != "(null)/(null)";
    }
    owner.join();
    EXPECT_EQ(mismatches, 0);
}

// Timed scopes add their thread's CPU time per name, nested time included in
// the outer scope; scopes open when timing starts, or closed after it stops,
// are not counted.
TEST(ProfileScope, TimedScopesAddTheirCpuTimePerNameAndNestInTheOuterOne)
{
    OnFreshThread([] {
        // The same arrays serve the scopes and the lookups, so the name's address and its text
        // agree in both places.
        static const char kOuter[] = "Outer";
        static const char kInner[] = "Inner";
        static const char kOpen[] = "OpenBefore";
        // Burns the thread's own CPU time. A sleep would pass wall time and add next to nothing to
        // the sums checked below.
        const auto spin = [](int64_t ns) {
            const int64_t until = NPlatform::GetThreadCpuTimeNs() + ns;
            while (NPlatform::GetThreadCpuTimeNs() < until)
            {
            }
        };
        CProfileScopeStack* stack = CProfileScopeStack::GetForCurrentThread();
        CProfileTimes times;
        {
            // Opened before timing starts and closed while it runs, so its beginning was not
            // measured and it must not appear in the result.
            CProfileScopeGuard open(kOpen, "GAME");
            stack->SetTimes(&times);
            for (int i = 0; i < 2; ++i)
            {
                CProfileScopeGuard outer(kOuter, "GAME");
                spin(1000000);
                // Declared after outer and so destroyed first, which nests it fully inside. Each
                // pass gives inner at least 2 ms and outer 1 ms more: after two passes inner has 4
                // ms or more and outer at least 2 ms above that.
                CProfileScopeGuard inner(kInner, nullptr);
                spin(2000000);
            }
        }
        EXPECT_EQ(times.Find(kOpen), nullptr);
        const CProfileTimes::SEntry* outer = times.Find(kOuter);
        const CProfileTimes::SEntry* inner = times.Find(kInner);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(outer->count, 2u);
        EXPECT_GE(inner->cpuNs, 4000000);
        EXPECT_GE(outer->cpuNs, inner->cpuNs + 2000000);
        // Wall time should not fall below CPU time on one thread; asking for half leaves room for
        // differences between the two clocks.
        EXPECT_GE(outer->wallNs, outer->cpuNs / 2);

        // With timing off, another scope of the same name must leave the count at 2.
        stack->SetTimes(nullptr);
        {
            CProfileScopeGuard after(kOuter, "GAME");
        }
        EXPECT_EQ(times.Find(kOuter)->count, 2u);
        times.Clear();
        EXPECT_EQ(times.GetCount(), 0);

        // With a category only its scopes are timed.
        stack->SetTimes(&times, "RUN");
        {
            // The filter is RUN, so this scope is timed while the GAME scope nested in it is left
            // out.
            CProfileScopeGuard step(kOuter, "RUN");
            CProfileScopeGuard inside(kInner, "GAME");
        }
        // Besides ending the timing, this detaches the local times object. The stack outlives the
        // thread and would otherwise keep a pointer to a destroyed object.
        stack->SetTimes(nullptr);
        EXPECT_NE(times.Find(kOuter), nullptr);
        EXPECT_EQ(times.Find(kInner), nullptr);
    });
}

TEST(ProfilerMemory, AllocationsAreChargedToTheCurrentScope)
{
    CMemoryManager& heap = CMemoryManager::GetInstance();
    // Tracking is switched on just around the allocation, and off again before the report is
    // gathered.
    SetMemoryTrackingByScope(true);
    void* block = nullptr;
    {
        PROFILE_SCOPE("ProfilerMemoryTest::Allocate", "GAME");
        block = heap.Alloc(128, 16);
    }
    SetMemoryTrackingByScope(false);
    ASSERT_NE(block, nullptr);

    std::vector<std::string> lines;
    // Report takes a plain function and a context pointer, so the lambda captures nothing and
    // reaches the vector through context. Each line is copied into a string there.
    heap.Report([](const char* line,
                   void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                &lines);
    // Freed after the report, so the block was still allocated and charged to its scope when the
    // lines were written.
    heap.Free(block);
    bool found = false;
    for (const auto& line : lines)
        found = found || line.find("ProfilerMemoryTest::Allocate") != std::string::npos;
    EXPECT_TRUE(found);
}
