/*
 * Writes small XGF texts to a temporary folder, imports them through a deserializer into a fresh
 * presentation, and inspects the elements, attributes, error text and diagnostics that result. One
 * sample serves the two tests of successful imports: the first follows the scene tree and its
 * values, the second the script, track and logic objects. Two further tests skip the import and
 * call the static text conversion and depth counter directly. The refusal test imports many texts
 * in a row, so the presentation is replaced at each import, and pointers taken from an earlier one
 * must not be kept.
 */
#include "VireoTestSupport.h"

#include "Framework/VRXGFDeserializer.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapFactory.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <string>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// The odd spots are deliberate, and the tests depend on them: "TRUE" in capitals, mixed separators
// in backgroundcolor, a text under an unknown tag, and a second unit with no trigger. The script
// buffer refers to events 50 and 51, which stand further down, so references have to work before
// their targets appear.
const char kSmall[] = R"(<?xml version="1.0"?>
<presentation version="4">
  <library>
    <material xmlid="20" name="red" diffuse="255,0,0,255"/>
    <material xmlid="21" name="blue"/>
    <track xmlid="30" id="9"><key time="0" value="1"/><key time="500" value="2.5" c1="0.25"/></track>
    <scriptbuffer xmlid="40">
      <custom><event xmlref="50"/><function name="go"/><event xmlref="51"/></custom>
    </scriptbuffer>
    <event xmlid="50" name="first"/>
    <event xmlid="51" name="second"/>
    <unknownthing xmlid="60"/>
  </library>
  <scenegraph>
    <scene xmlid="1" name="scene" backgroundcolor="1, 2,3 4">
      <layer xmlid="2" name="layer" border="TRUE" transparent="true" flavour="mint" xmlref="7">
        <custom><vector name="spin" x="1" y="2" z="3"/><float name="speed" value="0.5"/></custom>
        <text xmlid="3" name="text" position="1 2 3 9"/>
        <model xmlid="4" name="model" materials="20 21" modelbufref="40"/>
      </layer>
      <nonsense><text xmlid="5" name="lost"/></nonsense>
    </scene>
  </scenegraph>
  <logic>
    <unit>
      <trigger name="onClick" xmlref="3" xmlrefactive="2"/>
      <action name="play" xmlref="4"><string name="clip" value="intro"/></action>
      <action property="opacity" xmlref="3"><track xmlref="30"/></action>
    </unit>
    <unit><action name="play"/></unit>
  </logic>
</presentation>
)";
} // namespace

class XGFDeserializerTest : public VireoTest::CPoolChecked
{
protected:
    ~XGFDeserializerTest() override
    {
        // The destructor body runs before the members are destroyed, so the kernel is still alive
        // to delete its presentation. The pointer is null if a test never imported anything, as in
        // TextForms.
        if (m_Presentation)
            m_Kernel.DeletePresentation(m_Presentation);
    }

    // The text goes through a real file. A failed import leaves its presentation in
    // m_Presentation, which lets a test check what the failure left behind.
    bool Import(const std::string& text, const char* name = "small.xgf")
    {
        if (m_Presentation)
            m_Kernel.DeletePresentation(m_Presentation);
        m_Presentation = m_Kernel.CreatePresentation("test");
        return m_Reader.Import(TString(m_Folder.Write(name, text).c_str()), m_Presentation);
    }

    // Needs an earlier Import, because m_Presentation starts out null.
    CElement* Root() { return m_Kernel.GetElementHub()->GetElement(m_Presentation->GetRoot()); }
    CElement* Get(ELEMENTREF reference) { return m_Kernel.GetElementHub()->GetElement(reference); }
    // The index counts from 0. The loop stops at the end of the children, so an index past the
    // last child gives null, which the tests use to show that a child does not exist.
    CElement* Child(CElement* parent, int index)
    {
        CElement::CChildIterator child(parent);
        for (int i = 0; i < index && child.Current(); ++i)
            child.Next();
        return child.Current();
    }
    // Searches the whole presentation, wherever an element hangs in the tree, and returns the
    // first match or null. A null name accepts the first element of the class, which suits the
    // unnamed track and script buffer.
    CElement* FindNamed(const char* className, const char* name)
    {
        for (CElement* element : m_Presentation->GetElements())
        {
            TString text;
            if (std::string(element->GetClassRecord()->name) == className &&
                (!name || (element->GetAttributeMap()->GetString(Key("name"), &text) && text == name)))
                return element;
        }
        return nullptr;
    }
    std::string Error() const { return m_Reader.GetErrorString().c_str(); }

    NTest::CTempFolder m_Folder;
    NTest::CDiagnostics m_Diagnostics;
    CKernel m_Kernel;
    // The kernel is declared above the reader, so it is built before the reader takes its address
    // and destroyed after it.
    CXGFDeserializer m_Reader{&m_Kernel};
    CPresentation* m_Presentation = nullptr;
};

TEST_F(XGFDeserializerTest, ReadsTreeValuesAndReferences)
{
    ASSERT_TRUE(Import(kSmall)) << Error();
    CElement* scene = Root();
    ASSERT_NE(scene, nullptr);
    uint32_t color = 0;
    ASSERT_TRUE(scene->GetLong(Key("backgroundcolor"), &color, 1, nullptr));
    // The text "1, 2,3 4" puts its first number in the lowest byte: 1 + (2 << 8) + (3 << 16) + (4
    // << 24).
    EXPECT_EQ(color, 0x04030201u) << "mixed separators, bytes in order";
    uint8_t flag = 0;
    // The scene tag does not mention "active", so this 1 is a value the file never gave.
    EXPECT_TRUE(scene->GetByte(Key("active"), &flag, 1, nullptr) && flag == 1);
    EXPECT_FALSE(scene->HasAttribute(Key("xmlid"), 1, nullptr)) << "xmlid is dropped once recorded";

    CElement* layer = Child(scene, 0);
    ASSERT_NE(layer, nullptr);
    // The flag still holds 1 from the check of "active", so the 0 expected next has to come from
    // this read.
    ASSERT_TRUE(layer->GetByte(Key("border"), &flag, 1, nullptr));
    EXPECT_EQ(flag, 0) << "only \"true\" is true";
    ASSERT_TRUE(layer->GetByte(Key("transparent"), &flag, 1, nullptr));
    EXPECT_EQ(flag, 1);
    TString text;
    ASSERT_TRUE(layer->GetString(Key("flavour"), &text, 1, nullptr));
    EXPECT_EQ(text, "mint");
    uint32_t xmlref = 0;
    // No tag in the sample has xmlid 7, so the number must come back as written instead of being
    // turned into an element's id.
    ASSERT_TRUE(layer->GetLong(Key("xmlref"), &xmlref, 1, nullptr));
    EXPECT_EQ(xmlref, 7u);
    float vector[4] = {};
    // Entries inside a custom tag become attributes of the enclosing layer, under the name each
    // entry gives.
    ASSERT_TRUE(layer->GetVector4(Key("spin"), vector, 1, nullptr));
    EXPECT_EQ(vector[2], 3.0f);
    float speed = 0;
    EXPECT_TRUE(layer->GetFloat(Key("speed"), &speed, 1, nullptr) && speed == 0.5f);

    CElement* textElement = Child(layer, 0);
    ASSERT_NE(textElement, nullptr);
    ASSERT_TRUE(textElement->GetVector4(Key("position"), vector, 1, nullptr));
    EXPECT_EQ(vector[2], 3.0f);
    EXPECT_EQ(vector[3], 0.0f) << "the fourth item is not used";

    CElement* model = Child(layer, 1);
    ASSERT_NE(model, nullptr);
    // The file lists the materials in the library, not under the model, so they are looked up by
    // name and their parent is checked afterwards.
    CElement* red = FindNamed("material", "red");
    CElement* blue = FindNamed("material", "blue");
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->GetParent(), model) << "materials move under their model";
    EXPECT_EQ(blue->GetParent(), model);
    void* data = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(model->GetArray(Key("materials"), &data, &count, 1, nullptr));
    ASSERT_EQ(count, 2);
    // The array holds the elements' own ids, not the 20 and 21 of the file.
    EXPECT_EQ(static_cast<ELEMENTREF*>(data)[0], red->GetId());
    uint32_t buffer = 0;
    ASSERT_TRUE(model->GetLong(Key("modelbufref"), &buffer, 1, nullptr));
    CElement* script = FindNamed("scriptbuffer", nullptr);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(buffer, script->GetId());

    // The layer is child 0, so the unknown tag would have been child 1 had it made an element.
    EXPECT_EQ(Child(scene, 1), nullptr) << "an unknown tag creates nothing, nor its subtree";
    EXPECT_EQ(FindNamed("text", "lost"), nullptr);
    EXPECT_TRUE(m_Diagnostics.Saw("creates nothing"));
}

TEST_F(XGFDeserializerTest, ScriptsTracksAndLogic)
{
    ASSERT_TRUE(Import(kSmall)) << Error();
    CElement* script = FindNamed("scriptbuffer", nullptr);
    ASSERT_NE(script, nullptr);
    void* data = nullptr;
    int32_t count = 0;
    // The ids must follow the order of the references, 50 then 51, although a function stands
    // between them in the file. That function goes to a separate array, read below.
    ASSERT_TRUE(script->GetArray(8, &data, &count, 1, nullptr));
    ASSERT_EQ(count, 2);
    CElement* first = Get(static_cast<ELEMENTREF*>(data)[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetClassRecord()->name, "customevent");
    TString text;
    EXPECT_TRUE(first->GetAttributeMap()->GetString(0, &text) && text == "first");
    ASSERT_TRUE(script->GetArray(7, &data, &count, 1, nullptr));
    ASSERT_EQ(count, 1);
    CElement* function = Get(static_cast<ELEMENTREF*>(data)[0]);
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->GetAttributeMap()->GetString(0, &text) && text == "go");

    CElement* track = FindNamed("animationtrack", nullptr);
    ASSERT_NE(track, nullptr);
    uint32_t keys = 0;
    EXPECT_TRUE(track->GetAttributeMap()->GetLong(5, &keys) && keys == 2u);
    // The array has one float for each key: the key at time 0 gives no c1, the one at 500 gives
    // 0.25.
    ASSERT_TRUE(track->GetAttributeMap()->GetArray(6, &data, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(static_cast<float*>(data)[0], 0.0f) << "an absent c1 is 0";
    EXPECT_EQ(static_cast<float*>(data)[1], 0.25f);

    CElement* logic = FindNamed("logicevent", nullptr);
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(m_Diagnostics.Saw("no trigger")) << "the unit without a trigger is skipped";
    EXPECT_TRUE(logic->GetAttributeMap()->GetString(5, &text) && text == "onClick");
    uint32_t target = 0;
    // The trigger's xmlref 3 must have become the id of the text element.
    ASSERT_TRUE(logic->GetAttributeMap()->GetLong(10, &target));
    ASSERT_NE(Get(target), nullptr);
    EXPECT_STREQ(Get(target)->GetClassRecord()->name, "text");
    // The actions keep their file order. The one with a name becomes an "event", the one with a
    // property an "animateevent".
    ASSERT_TRUE(logic->GetAttributeMap()->GetArray(14, &data, &count));
    ASSERT_EQ(count, 2);
    CElement* play = Get(static_cast<ELEMENTREF*>(data)[0]);
    CElement* animate = Get(static_cast<ELEMENTREF*>(data)[1]);
    ASSERT_TRUE(play && animate);
    EXPECT_STREQ(play->GetClassRecord()->name, "event");
    // The string inside the action is stored as a pair, its name under 11 and its value under 12.
    // For the animate event below, 11 holds the property name instead.
    EXPECT_TRUE(play->GetAttributeMap()->GetString(11, &text) && text == "clip");
    EXPECT_TRUE(play->GetAttributeMap()->GetString(12, &text) && text == "intro");
    EXPECT_STREQ(animate->GetClassRecord()->name, "animateevent");
    EXPECT_TRUE(animate->GetAttributeMap()->GetString(11, &text) && text == "opacity");
    ASSERT_TRUE(animate->GetAttributeMap()->GetArray(14, &data, &count));
    ASSERT_EQ(count, 1);
    // The action's xmlref 30 leads to the library's own track element, not to a copy.
    EXPECT_EQ(static_cast<ELEMENTREF*>(data)[0], track->GetId());
}

TEST_F(XGFDeserializerTest, TextForms)
{
    // This map belongs to no element, so the test destroys it itself, while the kernel whose heap
    // it was given still exists.
    CAttributeMap* map =
        CAttributeMapFactory().Create(NClassBit::node, &m_Kernel.GetElementHub()->GetVariantHeap());
    ASSERT_NE(map, nullptr);
    // File id 5 stands for element 77. Only the array case below passes this table; the rows in
    // the loop pass null, which is why "5" stays 5 there.
    CXGFDeserializer::TXmlIdMap ids{{5, 77}};
    const int32_t attribute = Key("value");
    // Unreadable numbers are stored as 0 instead of being refused; only the types without a
    // conversion report false. A number too large for its type keeps its low byte: 258 - 256 = 2.
    const struct
    {
        int32_t type;
        const char* text;
        bool stored;
        uint32_t expected; // the value read back as a long
    } cases[] = {
        {VT_BOOLEAN, "true", true, 1},
        {VT_BOOLEAN, "TRUE", true, 0},
        {VT_BOOLEAN, "1", true, 0},
        {VT_INT8, "xyz", true, 'x'},
        {VT_INT32, "-12", true, uint32_t(-12)},
        {VT_INT32, "junk", true, 0},
        {VT_UINT8, "258", true, 2},
        {VT_COLOR, "1,2,3,4", true, 0x04030201u},
        {VT_COLOR, "1 2\t3\n4", true, 0x04030201u},
        {VT_ELEMENTREF, "5", true, 5},
        {VT_VARIANT, "1", false, 0},
        {0x90, "1", false, 0},
    };
    for (const auto& c : cases)
    {
        // Without this, a refused row would read back the value of the row before it.
        map->Clear();
        EXPECT_EQ(CXGFDeserializer::SetValueFromString(map, attribute, c.type, c.text, true, nullptr),
                  c.stored)
            << c.type << " " << c.text;
        uint32_t value = 0;
        EXPECT_EQ(map->GetLong(attribute, &value), c.stored) << c.type << " " << c.text;
        if (c.stored)
        {
            // For the one-byte types only the low byte is compared, so the test demands nothing of
            // the upper 24 bits of the long.
            EXPECT_EQ(value & (c.type == VT_INT8 || c.type == VT_BOOLEAN || c.type == VT_UINT8 ? 0xFFu : ~0u),
                      c.expected)
                << c.type << " " << c.text;
        }
    }
    map->Clear();
    EXPECT_TRUE(CXGFDeserializer::SetValueFromString(map, attribute, VT_MATRIX, "1 2", true, nullptr));
    EXPECT_FALSE(map->HasValue(attribute)) << "matrices have no text form but are accepted";

    EXPECT_TRUE(
        CXGFDeserializer::SetValueFromString(map, attribute, VT_ELEMENTREF_ARRAY, ", 5,, 6 ", true, &ids));
    void* data = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(map->GetArray(attribute, &data, &count));
    ASSERT_EQ(count, 2) << "runs of separators make no empty items";
    EXPECT_EQ(static_cast<ELEMENTREF*>(data)[0], 77u);
    EXPECT_EQ(static_cast<ELEMENTREF*>(data)[1], 0u) << "an unknown id maps to a null reference";
    DestroyAttributeMap(map);
}

TEST_F(XGFDeserializerTest, RefusesBadAndHostileFiles)
{
    const std::string noVersion = "No version attribute specified on the root element.";
    const std::string wrongVersion = "Incorrect version specified on the root element.";
    std::string deep;
    // The tags are never closed. Bare, they must be refused for their depth; inside a comment, the
    // same text must not count as nesting.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const struct
    {
        const char* name;
        std::string text;
        std::string error; // empty: the earlier text stays
        // An empty string also marks the row as one that must import successfully.
        const char* diagnostic;
    } cases[] = {
        {"not XML", "\x01\x02 binary", "", "XGF import"},
        {"wrong root", "<scene version=\"4\"/>", "", "no \"presentation\" root"},
        {"unclosed", "<presentation version=\"4\"><library>", "", "XGF import"},
        {"no version", "<presentation/>", noVersion, "XGF import"},
        {"version 3", "<presentation version=\"3\"/>", wrongVersion, "XGF import"},
        {"100,000 nested tags", "<presentation version=\"4\">" + deep, "", "deep, more than 256"},
        {"deep in a comment is fine", "<presentation version=\"4\"><!--" + deep + "--></presentation>", "",
         ""},
    };
    for (const auto& c : cases)
    {
        // A known text is set first, so that a failure which leaves the error alone can be told
        // from one that writes its own.
        m_Reader.SetErrorString("earlier");
        const bool expectOk = c.diagnostic[0] == '\0';
        EXPECT_EQ(Import(c.text), expectOk) << c.name;
        // Position 0 means the error begins with the expected text; more may follow it.
        EXPECT_EQ(Error().find(c.error.empty() ? "earlier" : c.error), 0u) << c.name << ": " << Error();
        if (!expectOk)
        {
            EXPECT_TRUE(m_Diagnostics.Saw(c.diagnostic)) << c.name;
        }
        // Holds for the last row too, which imports but has nothing except a comment under its
        // root.
        EXPECT_EQ(m_Presentation->GetElements().size(), 0u) << c.name;
    }
    // Calls the reader directly, because the Import helper would create the file first.
    EXPECT_FALSE(m_Reader.Import(TString((m_Folder.Path() + "/missing.xgf").c_str()), m_Presentation));
}

TEST_F(XGFDeserializerTest, NestingDepth)
{
    // A self-closing tag counts as a level: in the first row a is 1, b and c are 2, d is 3. In the
    // second, the quoted "/>" must not close b, or c would be at 2. The fourth gives 2 because the
    // instruction ends at its first ">", and in the last the stray closing tags do not push the
    // depth below 0.
    const struct
    {
        const char* text;
        int32_t depth;
    } cases[] = {
        {"<a><b/><c><d></d></c></a>", 3},
        {"<a x='>'><b y=\"/>\"><c/></b></a>", 3},
        {"<a><![CDATA[<b><c>]]><?pi ?><!DOCTYPE d></a>", 1},
        {"<?pi x><b><c/></b>?>", 2},
        {"</a></a><b>", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CXGFDeserializer::NestingDepth(c.text), c.depth) << c.text;
}
