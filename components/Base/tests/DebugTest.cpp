/*
 * Captures what DebugToStderr writes and checks that a newline is added just where the text lacks
 * one.
 */
#include "Base/Debug.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A plain function pointer is taken, so the lambdas passed in cannot capture anything.
std::string StderrOf(void (*calls)())
{
    SetDebugSink(&DebugToStderr);
    testing::internal::CaptureStderr();
    calls();
    std::string text = testing::internal::GetCapturedStderr();
    SetDebugSink(nullptr);
    return text;
}
} // namespace

TEST(DebugToStderr, EachCallEndsItsOwnLine)
{
    EXPECT_EQ(StderrOf([] {
                  DebugPrintf("Checkpoint Saved.");
                  DebugPrintf("Checkpoint Loading.");
              }),
              "Checkpoint Saved.\nCheckpoint Loading.\n");
    // A text that already ends its line, or runs over several, gains nothing.
    EXPECT_EQ(StderrOf([] {
                  DebugPrintf("one\ntwo\n");
                  // Empty text adds no blank line: "three 3" follows "two" directly.
                  DebugPrintf("%s", "");
                  DebugPrintf("three %d", 3);
              }),
              "one\ntwo\nthree 3\n");
}
