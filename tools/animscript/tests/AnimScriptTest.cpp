/*
 * Runs script text through CompileScript into a writer and hands the writer's bytes to
 * DescribeScript, all in memory, then looks for pieces of the printed description. The last test
 * feeds both functions input that they must refuse.
 */
#include "AnimScriptPrint.h"
#include "AnimScriptWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace
{
// Uses EXPECT and not ASSERT, so a failed step still returns whatever text there is and the
// caller's own checks run as well.
std::string Describe(const std::string& text)
{
    NAnimScript::CScriptWriter writer;
    std::string error, out;
    EXPECT_TRUE(NAnimScript::CompileScript(text, writer, error)) << error;
    EXPECT_TRUE(NAnimScript::DescribeScript(writer.GetBytes(), "test.acsb", out));
    return out;
}
} // namespace

TEST(AnimScriptTest, PrintsKindOrderAndSlots)
{
    const std::string out = Describe("aim look LeftHand Head Neck 0 0 1 0 1 0\nweight 0 100\n");
    EXPECT_THAT(out, HasSubstr("constraint 'look' aim: 5 boxes, 35 slots, 1 weight keys"));
    EXPECT_THAT(out, HasSubstr("order: Source(Neck) Source(LeftHand) Source(Head) LookAt Sink(Head)\n"));
}

TEST(AnimScriptTest, PrintsWhyPartsWereRefused)
{
    const std::string out = Describe("relation r\nbox src S source\nbox sink K sink\nbox x x \"Nope\"\n"
                                     "link sink Rotation src Rotation\n");
    // The box of unknown class is missing from the order, yet the two good boxes and their link
    // survive.
    EXPECT_THAT(out, HasSubstr("order: src sink\n"));
    EXPECT_THAT(out, HasSubstr("report: Constraint 'r': box 'x' has the unknown class 'Nope'"));
}

TEST(AnimScriptTest, RejectsUnreadableDescriptionsAndFiles)
{
    NAnimScript::CScriptWriter writer;
    std::string error, out;
    // A box statement with no relation before it, and with a kind that the text form does not
    // name.
    EXPECT_FALSE(NAnimScript::CompileScript("box a b c\n", writer, error));
    EXPECT_THAT(error, HasSubstr("line 1"));
    EXPECT_FALSE(NAnimScript::CompileScript("relation r\nvalue a b int x\n", writer, error));
    EXPECT_FALSE(NAnimScript::DescribeScript("\x05\x00", "bad.acsb", out));
    EXPECT_THAT(out, HasSubstr("refused"));
}
