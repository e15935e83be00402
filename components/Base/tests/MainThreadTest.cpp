#include "Base/MainThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// The starting thread is the main one, a worker is not; a forked child (as a
// death test runs) has the forking thread as its main one. The child leaves
// with _Exit: its exit handlers would join threads that were not forked.
TEST(MainThread, OnlyTheStartingThreadIsMain)
{
    EXPECT_TRUE(IsMainThread());
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = IsMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(MainThreadDeathTest, AForkedChildsThreadIsItsMain)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(IsMainThread() ? 0 : 1), testing::ExitedWithCode(0), "");
}
