/*
 * Checks the document writers, the dump and the command-line tool on small presentations built in
 * code. Some tests write a file into the temporary folder and start the tool on it through the
 * shell, judging its exit status and captured text; others call the library functions directly.
 * One sample document serves both the XML comparison and the refusal cases, so a change to it
 * affects both. Expected texts quote ids, names and values from the samples, so samples and
 * expectations have to change together.
 */
#include "VrPres.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
class VrPresTest : public testing::Test
{
protected:
    int Run(const std::string& arguments, const std::string& output)
    {
        // The redirection of stderr comes after that of stdout, so error messages land in the same
        // output file and tests can search for them there. The shell splits the arguments at
        // spaces.
        const std::string command =
            std::string(VRPRES_TOOL_PATH) + " " + arguments + " > " + (m_Folder / output) + " 2>&1";
        return std::system(command.c_str());
    }

    std::string WriteDocument(const std::string& name, bool bigEndian, int width)
    {
        // The ids start at 300 so that they don't fit in one byte: both bytes count at width 2,
        // and a mix-up of byte order would show.
        NVrPres::SDocument document;
        document.AddElement("scene", 300).SetString("name", "menu").SetLong("duration", -5);
        document.AddElement("text", 301).SetString("name", "title").SetRef("activeelementid", 300);
        document.AddElement("imagebuffer", 302)
            .SetString("vrsourcefilepath", "menu.rgf")
            .SetLong("bufferindex", 4);
        // The results are listed against the order of creation, 301 before 300, so the dump has to
        // keep the list's own order and print the text before the scene.
        document.AddLogicEvent(303).SetRefArray("resultslist", {301, 300});
        document.m_Root = {300, {{301, {}}}};
        // The 4 matches the imagebuffer's "bufferindex", and the file name matches its
        // "vrsourcefilepath". The document itself holds no pixel data, so the 33 bytes in the dump
        // can only come from this second file.
        m_Folder.Write("menu.rgf", NVrPres::WriteRGF({{4, 0, std::vector<uint8_t>(33, 1)}}));
        std::string bytes;
        std::string error;
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
        // can't be used in a function that returns a string.
        EXPECT_TRUE(NVrPres::WriteBGF(document, bigEndian, width, bytes, error)) << error;
        return m_Folder.Write(name, bytes);
    }

    // googletest builds a new fixture object for each test, so tests don't share this member and
    // can reuse file names such as out.txt.
    NTest::CTempFolder m_Folder;
};

TEST_F(VrPresTest, DumpIsTheSameForEveryForm)
{
    const struct
    {
        const char* name;
        bool bigEndian;
        int width;
    } forms[] = {{"le.bgf", false, 4}, {"be.bgf", true, 4}, {"w2.bgf", false, 2}};
    std::string first;
    for (const auto& form : forms)
    {
        WriteDocument(form.name, form.bigEndian, form.width);
        ASSERT_EQ(Run("dump " + m_Folder / form.name, "out.txt"), 0) << m_Folder.Read("out.txt");
        std::string out = m_Folder.Read("out.txt");
        // Drops the first line, which is left out of the comparison, and keeps everything from its
        // newline on.
        out = out.substr(out.find('\n'));
        // The first form becomes the reference, so its own comparison below passes trivially; the
        // big-endian and the 2-byte forms are the ones really tested.
        if (first.empty())
            first = out;
        EXPECT_EQ(out, first) << form.name;
    }
    EXPECT_NE(first.find(".bufferdata = 33 bytes"), std::string::npos) << first;
    EXPECT_NE(first.find(".resultslist = [2] text:\"title\" scene:\"menu\""), std::string::npos) << first;
    EXPECT_NE(first.find(".duration = -5"), std::string::npos) << first;
}

TEST_F(VrPresTest, DumpChoosesTheReaderByExtension)
{
    const std::string xml = "<presentation version=\"4\"><scenegraph><scene xmlid=\"1\" name=\"menu\" "
                            "duration=\"-5\"><text xmlid=\"2\" name=\"title\"/></scene></scenegraph>"
                            "</presentation>";
    // The upper-case ending checks that the reader is chosen without regard to case. The same text
    // is later written as menu.txt and must be refused, which shows that the name decides and not
    // the content.
    m_Folder.Write("menu.XGF", xml);
    ASSERT_EQ(Run("dump " + m_Folder / "menu.XGF", "out.txt"), 0) << m_Folder.Read("out.txt");
    const std::string out = m_Folder.Read("out.txt");
    EXPECT_NE(out.find("scene\n"), std::string::npos) << out;
    EXPECT_NE(out.find(".duration = -5"), std::string::npos) << out;
    EXPECT_NE(out.find("  text\n"), std::string::npos) << out;
    m_Folder.Write("menu.txt", xml);
    EXPECT_NE(Run("dump " + m_Folder / "menu.txt", "txt.txt"), 0);
    EXPECT_NE(m_Folder.Read("txt.txt").find("error: no reader takes this file name"), std::string::npos)
        << m_Folder.Read("txt.txt");
}

TEST_F(VrPresTest, MemoryReportAndRefusals)
{
    WriteDocument("le.bgf", false, 4);
    ASSERT_EQ(Run("dump " + m_Folder / "le.bgf" + " --memory", "out.txt"), 0);
    EXPECT_NE(m_Folder.Read("out.txt").find("  GlobalManager  "), std::string::npos);

    std::string bytes;
    std::string error;
    // The width is refused even for an empty document; 9 is the first value above the range of 1
    // to 8.
    EXPECT_FALSE(NVrPres::WriteBGF({}, false, 9, bytes, error));
    EXPECT_EQ(error, "element id width 9 is outside 1 to 8");
    // Eight bytes, so the file ends well before the 32 bytes a header needs.
    m_Folder.Write("bad.bgf", "VireoBGF");
    EXPECT_NE(Run("dump " + m_Folder / "bad.bgf", "bad.txt"), 0);
    EXPECT_NE(m_Folder.Read("bad.txt").find("shorter than the 32-byte header"), std::string::npos)
        << m_Folder.Read("bad.txt");
    // From here on come an unknown command, a frame count that isn't a number, and a damaged file
    // given to "run" instead of "dump"; each has to end with a nonzero status.
    EXPECT_NE(Run("list", "usage.txt"), 0);
    EXPECT_NE(Run("run " + m_Folder / "le.bgf --frames x", "usage.txt"), 0);
    EXPECT_NE(Run("run " + m_Folder / "bad.bgf", "bad.txt"), 0);
    EXPECT_NE(m_Folder.Read("bad.txt").find("error: "), std::string::npos);
}

// Everything the XML form carries: typed values, a model with its material
// and image below it, mapped references, a track, a logic unit whose
// actions are a "set" with its two parameters and a scriptlet with a
// further value.
NVrPres::SDocument CarriedDocument()
{
    // The refusal cases reach into this document by position: m_Elements[0] is scene 1,
    // m_Elements[1] is model 2 and m_Elements[6] is event 7. They also rely on "param2" and
    // "resultslist" being set last, so add new elements and attributes with care.
    NVrPres::SDocument document;
    document.AddElement("scene", 1)
        .SetString("name", "menu")
        .SetLong("duration", -5)
        .SetColor("backgroundcolor", 1, 2, 3, 4);
    // The last component of the position stays 0, because the XML writer refuses a vector with any
    // other w.
    document.AddElement("model", 2)
        .SetString("name", "box")
        .SetRef("modelbufref", 5)
        .SetRefArray("materials", {3})
        .SetVector("position", 1.5f, -2, 3, 0);
    document.AddElement("material", 3)
        .SetString("name", "paint")
        .SetRefArray("textures", {4})
        .SetFloat("opacity", 50);
    document.AddElement("image", 4).SetString("name", "picture").SetBool("timeactive", false);
    document.AddElement("modelbuffer", 5).SetString("name", "mesh").SetUCharArray("bufferdata", {1, 2, 250});
    document.AddElement("animationtrack", 6)
        .SetFloatArray("atkeyvalue", {0.5f, -1})
        .SetLong("atkeycount", 2)
        .SetString("property", "opacity");
    document.AddElement("event", 7)
        .SetString("name", "set")
        .SetRef("targetid", 2)
        .SetString("param1", "active")
        .SetBool("param2", false);
    // The script holds a less-than sign, both kinds of quotes and a line break, so the XML form
    // has to escape them properly for the two dumps to agree.
    document.AddElement("event", 8)
        .SetString("name", "scriptlet")
        .SetRef("targetid", 1)
        .SetString("param1", "print( 'a < b' )\nprint( \"done\" )")
        .SetBool("autodelete", false);
    document.AddLogicEvent(9)
        .SetString("name", "hide")
        .SetRef("targetid", 1)
        .SetRefArray("resultslist", {7, 8});
    // Nests scene 1, model 2, material 3 and image 4. The image is three levels below the root and
    // two spaces are printed per level, hence the six spaces expected before "image". The buffer,
    // the track and the events stay outside the tree.
    document.m_Root = {1, {{2, {{3, {{4, {}}}}}}}};
    return document;
}

TEST_F(VrPresTest, XmlFormReadsBackAsTheBinaryForm)
{
    const NVrPres::SDocument document = CarriedDocument();
    std::string bytes;
    std::string xml;
    std::string error;
    ASSERT_TRUE(NVrPres::WriteBGF(document, false, 4, bytes, error)) << error;
    ASSERT_TRUE(NVrPres::WriteXGF(document, xml, error)) << error;
    std::string binaryOut;
    std::string xmlOut;
    ASSERT_TRUE(NVrPres::Dump(m_Folder.Write("menu.bgf", bytes), false, binaryOut)) << binaryOut;
    ASSERT_TRUE(NVrPres::Dump(m_Folder.Write("menu.xgf", xml), false, xmlOut)) << xmlOut;
    // Once the two dumps are known to agree, searching the binary one below covers both. The
    // searches guard against dumps that agree only because both lack a value.
    EXPECT_EQ(xmlOut.substr(xmlOut.find('\n')), binaryOut.substr(binaryOut.find('\n'))) << xml;
    for (const char* expected :
         {".position = (1.5 -2 3 0)", ".resultslist = [2] event:\"set\" event:\"scriptlet\"",
          ".atkeyvalue = [2] 0.5 -1", ".bufferdata = 3 bytes", "      image\n"})
        EXPECT_NE(binaryOut.find(expected), std::string::npos) << expected << "\n" << binaryOut;
}

TEST_F(VrPresTest, XmlWriterRefusesWhatTheXmlFormCannotCarry)
{
    const struct
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the matrix case
        // keeps its array inside the lambda for that reason.
        void (*change)(NVrPres::SDocument&);
        const char* error;
    } cases[] = {
        {"vector w", [](NVrPres::SDocument& d) { d.m_Elements[1].SetVector("scale", 1, 1, 1, 1); },
         "model 2 \"scale\": a vector's w other than 0 has no XML form"},
        {"matrix",
         [](NVrPres::SDocument& d) {
             const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             d.m_Elements[1].SetMatrix("localtransform", identity);
         },
         "model 2 \"localtransform\": values of type 13 have no XML form"},
        {"unmapped reference list",
         [](NVrPres::SDocument& d) { d.AddElement("scriptbuffer", 21).SetRefArray("customfunctions", {1}); },
         "scriptbuffer 21 \"customfunctions\": the XML reader maps no reference list of this name"},
        {"typed dynamic", [](NVrPres::SDocument& d) { d.m_Elements[0].SetLong("speed", 3); },
         "scene 1 \"speed\": only text values of undeclared names have an XML form"},
        {"result not an event",
         [](NVrPres::SDocument& d) { d.m_LogicEvents[0].m_Attributes.back().m_Ids = {2}; },
         "logicevent 9: result 2 is not an event, and XML logic makes its results as events"},
        {"event outside logic",
         [](NVrPres::SDocument& d) { d.AddElement("event", 20).SetString("name", "x"); },
         "event 20: events have an XML form only as the actions of logic"},
        {"one parameter", [](NVrPres::SDocument& d) { d.m_Elements[6].m_Attributes.pop_back(); },
         "event 7: the parameters have an XML form only as a text and a value"},
        {"trigger class", [](NVrPres::SDocument& d) { d.m_LogicEvents[0].SetString("class", "UIContract"); },
         "logicevent 9: further values of an event without parameters have no XML form"},
    };
    for (const auto& test : cases)
    {
        // Each case starts from a new copy with a single change, so the expected message can only
        // stem from that change. The unchanged document is accepted by the XML writer in the test
        // above.
        NVrPres::SDocument document = CarriedDocument();
        test.change(document);
        std::string xml;
        std::string error;
        EXPECT_FALSE(NVrPres::WriteXGF(document, xml, error)) << test.name;
        EXPECT_EQ(error, test.error) << test.name;
    }
}

// A behaviour whose script fails as it loads, and one whose handler fails.
TEST_F(VrPresTest, RunPrintsScriptErrorsWithTheirTraceback)
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "screen");
    document.AddElement("behavior", 2).SetString("name", "broken").SetRef("scriptbufref", 4);
    document.AddElement("behavior", 3).SetString("name", "failing").SetRef("scriptbufref", 5);
    document.AddElement("scriptbuffer", 4)
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "broken.lua")
        .SetString("scriptdata", "local x = nil\nx.field = 1\n");
    // This script loads without error, since it only defines a function; the error is raised when
    // onInitialize is called.
    document.AddElement("scriptbuffer", 5)
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "failing.lua")
        .SetString("scriptdata", "function self:onInitialize( event )\n    error( 'no start' )\nend\n");
    document.m_Root = {1, {{2, {}}, {3, {}}}};
    std::string bytes;
    std::string error;
    ASSERT_TRUE(NVrPres::WriteBGF(document, false, 4, bytes, error)) << error;
    const std::string path = m_Folder.Write("broken.bgf", bytes);
    // Script errors are printed but don't fail the run: the status is still 0, and the second
    // behaviour's error appears although the first script has already failed.
    ASSERT_EQ(Run("run " + path + " --frames 2", "out.txt"), 0);
    const std::string out = m_Folder.Read("out.txt");
    EXPECT_NE(
        out.find(
            "error: [string \"broken.lua\"]:2: attempt to index local 'x' (a nil value)\nstack traceback:"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("error: [string \"failing.lua\"]:2: no start\nstack traceback:"), std::string::npos)
        << out;
}
} // namespace
