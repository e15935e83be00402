#include "GameSystem/CommandLineOptions.h"

#include <gtest/gtest.h>

namespace
{
using Options = std::vector<std::pair<std::string, std::string>>;

struct SSplitCase
{
    const char* text;
    Options expected;
};

class CommandLineSplitTest : public testing::TestWithParam<SSplitCase>
{
};

TEST_P(CommandLineSplitTest, SplitsIntoNamesAndValues)
{
    const CCommandLine options(GetParam().text);
    EXPECT_EQ(options.GetOptions(), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLineSplitTest,
    testing::Values(SSplitCase{"", {}}, SSplitCase{"C:\\game\\tervok.exe stray words", {}},
                    SSplitCase{"/windowed", {{"windowed", ""}}},
                    SSplitCase{"/width=1024 /height:768", {{"width", "1024"}, {"height", "768"}}},
                    // The first ':' or '=' ends the name; later ones belong to the value.
                    SSplitCase{"/connect=https://host/lang/de", {{"connect", "https://host/lang/de"}}},
                    SSplitCase{"/a:b=c", {{"a", "b=c"}}},
                    // A separator at the first position does not split.
                    SSplitCase{"/=5", {{"=5", ""}}},
                    // A separator as the last character leaves no value.
                    SSplitCase{"/msaa=", {{"msaa", ""}}},
                    // A one-character option is a name, even a separator.
                    SSplitCase{"/h /=", {{"h", ""}, {"=", ""}}},
                    // Empty names are dropped.
                    SSplitCase{"/ / =x /windowed", {{"windowed", ""}}},
                    // A blank ends the option: values cannot hold blanks.
                    SSplitCase{"/lang=de fr /vsync=1", {{"lang", "de"}, {"vsync", "1"}}},
                    // A '/' inside an open option is part of it.
                    SSplitCase{"/path=a/b", {{"path", "a/b"}}},
                    // Duplicates stay, in order.
                    SSplitCase{"/width=1 /width=2", {{"width", "1"}, {"width", "2"}}}));

TEST(CommandLineTest, LookUpTakesTheFirstMatchAndIsCaseSensitive)
{
    const CCommandLine options("/width=1 /width=2 /Lang=de");
    EXPECT_TRUE(options.HasOption("width"));
    EXPECT_EQ(options.GetOption("width"), "1");
    EXPECT_FALSE(options.HasOption("lang"));
    EXPECT_EQ(options.GetOption("lang"), "");
}

TEST(CommandLineTest, AddOptionTrimsBlanks)
{
    CCommandLine options("");
    options.AddOption(" name = value ");
    options.AddOption("   ");
    ASSERT_EQ(options.GetOptions().size(), 1u);
    EXPECT_EQ(options.GetOptions()[0], (std::pair<std::string, std::string>("name", "value")));
    EXPECT_EQ(TrimBlanks("\t x \t"), "\t x \t");
}
} // namespace
