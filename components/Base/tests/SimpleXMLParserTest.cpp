/*
 * Feeds XML text to the callback-driven parser and compares the recorded callbacks, the result of
 * Parse() and the diagnostics with expected values. A chunked stream decides how many bytes a
 * refill delivers, so the same text can be cut at many places and must still parse alike. Parse()
 * answers 1 when a callback suspends it, 2 when it fails and 3 when the input is used up; an end
 * callback's other non-zero answer can come back as well. The parser works on a stream and
 * callbacks that the test owns, and both must be set before parsing.
 */
#include "Base/SimpleXMLParser.h"

#include "FileTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace
{
std::string FormatAttributes(const TXMLAttributes& attributes)
{
    std::string text = "{";
    // The text already holds the opening brace, so a size above 1 means that an attribute was
    // written before this one and a comma is due.
    for (const auto& [name, value] : attributes)
        text += (text.size() > 1 ? "," : "") + name + "=" + value;
    return text + "}";
}

// Logs every callback as one line; answers 1 (suspend) for the tags named
// in suspendOn, and endAnswer for every other end tag.
class CRecordingCallbacks final : public CSimpleXMLParserCallbacks
{
public:
    void OnStartElement(const std::string& tag, TXMLAttributes& attributes) override
    {
        log.push_back("start " + tag + " " + FormatAttributes(attributes));
    }
    int OnEndElement(const std::string& tag, TXMLAttributes& attributes, const std::string& text) override
    {
        log.push_back("end " + tag + " " + FormatAttributes(attributes) + " [" + text + "]");
        return tag == suspendOn ? 1 : endAnswer;
    }
    int OnEmptyElement(const std::string& tag, TXMLAttributes& attributes, const std::string& text) override
    {
        log.push_back("empty " + tag + " " + FormatAttributes(attributes) + " [" + text + "]");
        return tag == suspendOn ? 1 : 0;
    }

    std::vector<std::string> log;
    std::optional<std::string> suspendOn;
    int endAnswer = 0;
};

// What one Parse() call produced: the callback lines in order, and its return value.
struct SParseRun
{
    std::vector<std::string> log;
    int result = 0;
};

// Parses the text with a single Parse() call. The recorder keeps its defaults here and answers 0
// throughout, so parsing runs on until the input ends or fails. The chunk is the number of bytes
// the stream hands out per read.
SParseRun ParseAll(const std::string& text, size_t chunk = CSimpleXMLParser::kBufferSize)
{
    CChunkStream stream(text, chunk);
    CRecordingCallbacks callbacks;
    CSimpleXMLParser parser;
    parser.SetStream(&stream);
    parser.SetCallbacks(&callbacks);
    SParseRun run;
    run.result = parser.Parse();
    run.log = callbacks.log;
    return run;
}

// One row of the table: the input, the callback lines it must produce and the result of Parse().
struct SParseCase
{
    const char* name;
    std::string input;
    std::vector<std::string> log;
    int result;
};

const std::vector<SParseCase>& ParseCases()
{
    // The text in square brackets is what the enclosing element has collected so far. In
    // "<a>x<b/>y</a>" the empty b is reported with a's text x, and a ends with x too, because text
    // after a child is not added. Mismatched or stray end tags still lead to result 3; result 2
    // appears where the input ends while an element is open.
    static const std::vector<SParseCase> cases = {
        {"empty element with attributes", R"(<a x="1" y="2"/>)", {"empty a {x=1,y=2} []"}, 3},
        {"text is not trimmed", "<a>  5 </a>", {"start a {}", "end a {} [  5 ]"}, 3},
        {"text stops at a comment", "<a><!-- c -->5</a>", {"start a {}", "end a {} []"}, 3},
        {"text after a child is ignored",
         "<a>x<b/>y</a>",
         {"start a {}", "empty b {} [x]", "end a {} [x]"},
         3},
        {"end tag gets the start tag's attributes",
         "<a k=\"v\">t</a>",
         {"start a {k=v}", "end a {k=v} [t]"},
         3},
        {"attribute values keep markup and line breaks",
         "<a v=\"<b>=&lt;\nx\"/>",
         {"empty a {v=<b>=&lt;\nx} []"},
         3},
        {"empty attribute value", "<a v=\"\"/>", {"empty a {v=} []"}, 3},
        {"repeated attribute keeps the last value", R"(<a x="1" x="2"/>)", {"empty a {x=2} []"}, 3},
        {"declarations give no callback",
         "<?xml version=\"1.0\"?>\n<a><?pi x?>t</a><?x?>",
         {"start a {}", "end a {} []"},
         3},
        {"doctype runs as a comment to the next closer", "<!DOCTYPE x><a/>--><b/>", {"empty b {} []"}, 3},
        {"nested elements",
         "<o name=\"n\">\n\t<v>1</v>\n\t<w/>\n</o>\n",
         {"start o {name=n}", "start v {}", "end v {} [1]", "empty w {} [\n\t]", "end o {name=n} [\n\t]"},
         3},
        {"several top-level elements", "<a/><b></b>", {"empty a {} []", "start b {}", "end b {} []"}, 3},
        {"mismatched end tag is ignored", "<a></b></a>", {"start a {}", "end a {} []"}, 3},
        {"end tag without parent is ignored", "</b><a/>", {"empty a {} []"}, 3},
        {"malformed attribute ends the tag", "<a b c=\"1\">t</a>", {"start a {}", "end a {} [=\"1\">t]"}, 3},
        {"text not closed", "<a>text", {"start a {}"}, 2},
        {"element left open", "<a><b/>", {"start a {}", "empty b {} []"}, 2},
        {"numbers and stray symbols are ignored", "12 0x1f 3.5 .5 = > <a/>", {"empty a {} []"}, 3},
        {"empty document", "", {}, 3},
    };
    return cases;
}

// Also checks that \p text parsed with refills after every `chunk` bytes gives
// the same callbacks and result as in one piece.
void ExpectParse(const SParseCase& test)
{
    std::vector<std::string> wholeDiagnostics;
    // The size 4096 has to stay first: it takes these short inputs in one piece, and its
    // diagnostics are the reference for the later sizes. The small sizes put refills inside names,
    // symbols and values.
    for (size_t chunk : {size_t{4096}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}})
    {
        // A new capture for each pass, so that its lines can be compared with those of the first
        // pass alone.
        CDiagnostics diagnostics;
        const SParseRun run = ParseAll(test.input, chunk);
        EXPECT_EQ(run.log, test.log) << test.name << ", chunk " << chunk;
        EXPECT_EQ(run.result, test.result) << test.name << ", chunk " << chunk;
        if (chunk == 4096)
            wholeDiagnostics = diagnostics.Lines();
        EXPECT_EQ(diagnostics.Lines(), wholeDiagnostics) << test.name << ", chunk " << chunk;
    }
}
} // namespace

TEST(SimpleXMLParser, CallbackSequenceTable)
{
    for (const SParseCase& test : ParseCases())
        ExpectParse(test);
}

TEST(SimpleXMLParser, DiagnosticsNameTheTagLineAndStream)
{
    CDiagnostics diagnostics;
    ParseAll("<a>\n\n</b></a>");
    EXPECT_TRUE(diagnostics.Saw("Tag mismatch. End tag b not matching a line 3 in file \"chunked.xml\"\n"));
    ParseAll("\n</b>");
    EXPECT_TRUE(
        diagnostics.Saw("Tag mismatch. End tag b line 2, missing parent in file \"chunked.xml\"!!\n"));
    // The input ends while text is being read. In the next case it ends after a child, where the
    // parser looks for more content, and the message differs.
    ParseAll("<a>text");
    EXPECT_TRUE(diagnostics.Saw("Unexpected eof in xml source stream \"chunked.xml\"\n"));
    ParseAll("<a><b/>");
    EXPECT_TRUE(diagnostics.Saw("Unexpected eof while parsing xml stream in file \"chunked.xml\"\n"));
}

TEST(SimpleXMLParser, CommentAtTheEnd)
{
    CDiagnostics diagnostics;
    // An unclosed comment is reported, but no element is open at that point, so the result is
    // still the normal end, 3.
    EXPECT_EQ(ParseAll("<a/><!-- open").result, 3);
    EXPECT_TRUE(diagnostics.Saw("Error parsing xml source stream - Eof reached in a comment\n"));

    CDiagnostics closedAtTheEnd;
    EXPECT_EQ(ParseAll("<a/><!-- closed -->").log, std::vector<std::string>{"empty a {} []"});
    EXPECT_TRUE(closedAtTheEnd.Lines().empty());
}

TEST(SimpleXMLParser, SuspendsAndResumesWhereItStopped)
{
    const std::string document = "<r>t<b>1</b><b>2</b><c/></r><d/>";
    for (size_t chunk : {size_t{4096}, size_t{1}, size_t{4}})
    {
        CChunkStream stream(document, chunk);
        CRecordingCallbacks callbacks;
        callbacks.suspendOn = "b";
        // 7 is none of the parser's own results, so seeing it returned shows that it came from the
        // end callback of r.
        callbacks.endAnswer = 7;
        CSimpleXMLParser parser;
        parser.SetStream(&stream);
        parser.SetCallbacks(&callbacks);

        EXPECT_EQ(parser.Parse(), 1);
        EXPECT_EQ(callbacks.log.back(), "end b {} [1]");
        // b is already closed when the parser suspends; r is the one element still open, and the
        // next Parse() continues inside it.
        EXPECT_EQ(parser.GetOpenElementCount(), 1u);
        EXPECT_EQ(parser.Parse(), 1);
        EXPECT_EQ(callbacks.log.back(), "end b {} [2]");
        // The continued level is r's: it returns r's own answer.
        EXPECT_EQ(parser.Parse(), 7);
        EXPECT_EQ(parser.GetOpenElementCount(), 0u);
        // The fourth call starts at top level, reports d and reaches the end of the input.
        EXPECT_EQ(parser.Parse(), 3);
        const std::vector<std::string> expected = {"start r {}",  "start b {}",   "end b {} [1]",
                                                   "start b {}",  "end b {} [2]", "empty c {} []",
                                                   "end r {} []", "empty d {} []"};
        // The full log shows that resuming neither repeats nor skips a callback, wherever the
        // refills fall.
        EXPECT_EQ(callbacks.log, expected) << "chunk " << chunk;
    }
}

TEST(SimpleXMLParser, EmptyElementCanSuspend)
{
    CChunkStream stream("<b/><b/>", 4096);
    CRecordingCallbacks callbacks;
    callbacks.suspendOn = "b";
    CSimpleXMLParser parser;
    parser.SetStream(&stream);
    parser.SetCallbacks(&callbacks);
    EXPECT_EQ(parser.Parse(), 1);
    EXPECT_EQ(parser.Parse(), 1);
    EXPECT_EQ(parser.Parse(), 3);
    // Two callbacks for three calls: a suspended empty element is not reported again on resume.
    EXPECT_EQ(callbacks.log.size(), 2u);
}

TEST(SimpleXMLParser, TokensStraddleTheBufferBoundary)
{
    // Put the refill inside a name, inside a multi-character symbol, inside an
    // attribute value and inside a comment closer, all with full-size blocks.
    for (size_t pad = 4080; pad < 4100; ++pad)
    {
        const std::string document =
            std::string(pad, ' ') + "<element attribute=\"value\"/><!-- c --><x>t</x>";
        const SParseRun run = ParseAll(document);
        const std::vector<std::string> expected = {"empty element {attribute=value} []", "start x {}",
                                                   "end x {} [t]"};
        EXPECT_EQ(run.log, expected) << "pad " << pad;
        EXPECT_EQ(run.result, 3);
    }
}

TEST(SimpleXMLParser, ValuesLongerThanTheBufferAreReadWhole)
{
    CDiagnostics diagnostics;
    // Attribute values, text, comments and runs of blanks have no length limit here, unlike names,
    // which are cut. The lengths are above 4096 so that a single token needs several refills.
    const std::string value(10000, 'v');
    const std::string text(9000, 't');
    const std::string comment(9000, 'c');
    const SParseRun run = ParseAll("<!--" + comment + "--><a long=\"" + value + "\">" + text + "</a>" +
                                   std::string(9000, ' ') + "<z/>");
    const std::vector<std::string> expected = {"start a {long=" + value + "}",
                                               "end a {long=" + value + "} [" + text + "]", "empty z {} []"};
    EXPECT_EQ(run.log, expected);
    EXPECT_EQ(run.result, 3);
    // Long values are not worth a diagnostic: nothing may be reported.
    EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST(SimpleXMLParser, CountsLines)
{
    CChunkStream stream("<a\n>\n\ntext\n</a><!--\n-->\n<?x\n?>", 3);
    CRecordingCallbacks callbacks;
    CSimpleXMLParser parser;
    parser.SetStream(&stream);
    parser.SetCallbacks(&callbacks);
    EXPECT_EQ(parser.Parse(), 3);
    EXPECT_EQ(parser.GetLine(), 8);
}

TEST(SimpleXMLParser, HugeNamesAreCut)
{
    CDiagnostics diagnostics;
    const std::string name(20000, 'n');
    // The name serves as tag, attribute and end tag. Start and end tag are cut to the same length
    // and so still match, and the rest of the long name is skipped rather than read as something
    // new: the element after it parses normally.
    const SParseRun run = ParseAll("<" + name + " " + name + "=\"1\"></" + name + "><after/>");
    const std::string cut(CSimpleXMLParser::kMaxNameLength, 'n');
    const std::vector<std::string> expected = {"start " + cut + " {" + cut + "=1}",
                                               "end " + cut + " {" + cut + "=1} []", "empty after {} []"};
    EXPECT_EQ(run.log, expected);
    EXPECT_TRUE(diagnostics.Saw("Name longer than 4095 characters cut"));
}

TEST(SimpleXMLParser, DeepNestingFailsWithoutExhaustingTheStack)
{
    CDiagnostics diagnostics;
    std::string document;
    for (int i = 0; i < 100000; ++i)
        document += "<a>";
    CChunkStream stream(document, 4096);
    CRecordingCallbacks callbacks;
    CSimpleXMLParser parser;
    parser.SetStream(&stream);
    parser.SetCallbacks(&callbacks);
    EXPECT_EQ(parser.Parse(), 2);
    // The start tag beyond the limit is refused before it is opened or reported, so both counts
    // stop exactly at kMaxDepth.
    EXPECT_EQ(parser.GetOpenElementCount(), CSimpleXMLParser::kMaxDepth);
    EXPECT_EQ(callbacks.log.size(), CSimpleXMLParser::kMaxDepth);
    EXPECT_TRUE(diagnostics.Saw("nested deeper than 256 levels"));
    // A failed parser stays failed.
    EXPECT_EQ(parser.Parse(), 2);

    // The limit itself is allowed: kMaxDepth nested elements, properly closed, parse to the normal
    // end.
    std::string deepButAllowed;
    for (size_t i = 0; i < CSimpleXMLParser::kMaxDepth; ++i)
        deepButAllowed += "<a>";
    for (size_t i = 0; i < CSimpleXMLParser::kMaxDepth; ++i)
        deepButAllowed += "</a>";
    EXPECT_EQ(ParseAll(deepButAllowed).result, 3);
}

TEST(SimpleXMLParser, HostileBytesEndWithoutCrashing)
{
    CDiagnostics diagnostics;
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(1234);
    // Mostly markup characters, so that random strings often form partial tags, comments and
    // declarations. \xff stands in for bytes outside ASCII, which are negative where char is
    // signed.
    const std::string alphabet = "<>/=\"?!-ab \n\xff";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 300; ++round)
    {
        std::string document(static_cast<size_t>(random() % 600), ' ');
        for (char& c : document)
            c = alphabet[pick(random)];
        // The zero byte is part of the input: the string's length, not a terminator, marks its
        // end.
        document.push_back('\0');
        const int result = ParseAll(document, 1 + random() % 64).result;
        // The recorder does not suspend and answers 0, which leaves failure and end of input as
        // the possible results.
        EXPECT_TRUE(result == 2 || result == 3) << round;
    }
}

TEST(SimpleXMLParser, WithoutStreamOrCallbacksItFails)
{
    CDiagnostics diagnostics;
    CSimpleXMLParser parser;
    // With neither a stream nor callbacks set, Parse() answers 2 instead of using the missing
    // pointers.
    EXPECT_EQ(parser.Parse(), 2);
}
