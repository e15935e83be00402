/*
 * Exercises the text form of property trees from both sides: trees are saved and read back, and
 * hand-written XML is loaded and its result inspected. LoadText feeds a string through a memory
 * stream and returns the parser's last result, while SameTextTree and SameTextValue compare trees
 * by entry kind, type and, for most float data, exact bits. Two container kinds are covered, one
 * keyed by the text of a name and one by a 32-bit hash, so keys are made with IdOf for the first
 * and HashOf for the second. The extender tests hook into the same load path to remove objects or
 * to suspend the parser between elements.
 */
#include "Base/PropertyFileText.h"
#include "Base/Matrix.h"
#include "Base/PropertyFile.h"
#include "Base/Vector.h"

#include "FileTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using CNamedFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;
using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// A hashed key does not give its name back, so lookups in a CPropertyContainer hash the name again
// with the same MakeKey.
uint32_t HashOf(const char* name) { return CPropertyContainer::MakeKey(name); }
PropertyIdString IdOf(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// A file that cannot be opened reads as an empty string, so callers that search the text for
// something absent must first assert that the save succeeded.
std::string ReadFileText(const std::string& path)
{
    // Binary mode keeps line ends as they were written; on a platform with translation a "\r\n"
    // would otherwise compare equal to "\n".
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bit-exact comparison, so that -0 and 0 differ and a lost last digit shows.
bool SameFloats(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return false;
    return true;
}

::testing::AssertionResult SameTextValue(const CPropertyValue& a, const CPropertyValue& b)
{
    // The type has to match before anything else, because the cases below read both values with
    // the getter that fits a's type.
    if (a.GetType() != b.GetType())
        return ::testing::AssertionFailure() << "type " << a.GetType() << " vs " << b.GetType();
    // Both texts are made up front for two uses: the default case compares them, and a failure
    // prints them whatever the type.
    std::string textA, textB;
    NPropertyFileText::AppendValueData(textA, a);
    NPropertyFileText::AppendValueData(textB, b);
    bool same = true;
    switch (a.GetType())
    {
    case CPropertyValue::kTypeFloat:
    {
        float x = 0, y = 0;
        a.GetFloat(x);
        b.GetFloat(y);
        same = SameFloats(&x, &y, 1);
        break;
    }
    case CPropertyValue::kTypeVec4:
    {
        CVector4f x, y;
        a.GetVec4(x);
        b.GetVec4(y);
        // Reads the four components as one array starting at x, so they must stay adjacent and in
        // order in CVector4f.
        same = SameFloats(&x.x, &y.x, 4);
        break;
    }
    case CPropertyValue::kTypeMatrix:
    {
        CMatrix4f x, y;
        a.GetMatrix(x);
        b.GetMatrix(y);
        // Compares all sixteen floats although the text carries twelve, so this also checks that
        // parsing leaves the fourth column as a new CMatrix4f has it.
        same = SameFloats(&x.m[0][0], &y.m[0][0], 16);
        break;
    }
    case CPropertyValue::kTypeFloatList:
        // The order matters: the null checks guard the size calls, and the size check keeps
        // SameFloats from reading past the end of a shorter second list.
        same = a.GetFloatList() && b.GetFloatList() && a.GetFloatList()->size() == b.GetFloatList()->size() &&
               SameFloats(a.GetFloatList()->data(), b.GetFloatList()->data(), a.GetFloatList()->size());
        break;
    default:
        // Integers, strings, the two- and three-component vectors, integer lists and empty values
        // end up here. Two values that AppendValueData writes alike count as equal, so this check
        // is no finer than the writer's own output.
        same = textA == textB;
        break;
    }
    if (!same)
        return ::testing::AssertionFailure() << "\"" << textA << "\" vs \"" << textB << "\"";
    return ::testing::AssertionSuccess();
}

// Walks a and looks every key up in b, so the order of entries plays no part. Equal entry counts
// at each level make the one-way walk enough: if all of a's keys are found in b and the counts
// agree, b has no room for an extra one. The walk stops at the first difference and reports where
// it was.
template <class TContainer>
::testing::AssertionResult SameTextTree(const TContainer& a, const TContainer& b,
                                        const std::string& where = "/")
{
    if (a.GetEntryCount() != b.GetEntryCount())
        return ::testing::AssertionFailure()
               << where << ": " << a.GetEntryCount() << " vs " << b.GetEntryCount() << " entries";
    for (auto value = a.FirstValue(); value != a.End(); value = a.NextValue(value))
    {
        const auto& key = TContainer::KeyAt(value);
        // Asking for the kind first separates a missing key, or a child of that name, from a value
        // that is present but empty.
        if (b.GetEntryKind(key) != TContainer::kEntryValue)
            return ::testing::AssertionFailure() << where << ": value " << PropertyKeyBits(key) << " missing";
        if (auto same = SameTextValue(a.ValueAt(value), b.GetValue(key)); !same)
            return same << " at " << where << PropertyKeyBits(key);
    }
    for (auto child = a.FirstChild(); child != a.End(); child = a.NextChild(child))
    {
        const auto& key = TContainer::KeyAt(child);
        if (b.GetEntryKind(key) != TContainer::kEntryChild)
            return ::testing::AssertionFailure() << where << ": child " << PropertyKeyBits(key) << " missing";
        // The path in messages is built from key bits, not names: a child with key 7 below the
        // root gives "/7/", and a child 9 inside it "/7/9/".
        const std::string inner = where + std::to_string(PropertyKeyBits(key)) + "/";
        if (auto same = SameTextTree(a.ChildAt(child), b.GetChild(key), inner); !same)
            return same;
    }
    return ::testing::AssertionSuccess();
}

// Loads text through a memory stream in one call.
template <class TFile, class TContainer> int LoadText(const std::string& text, TContainer& root, TFile& file)
{
    CChunkStream stream(text, 4096, "test.xml");
    file.LoadFromStream(0, stream, root);
    // The parse result is returned instead of the stream call's own result because it tells a
    // finished document from a damaged one.
    return file.GetLastParseResult();
}

// For tests that need no extender. The file object is new on each call, so no parser state carries
// over from an earlier load.
template <class TContainer> int LoadText(const std::string& text, TContainer& root)
{
    TPropertyFile<TContainer, NullPropertyExtender<TContainer>> file;
    return LoadText(text, root, file);
}
} // namespace

// Each row parses a text into a new value and compares it with one built through the setters. A
// row whose function does nothing expects the value to stay empty, as for the unknown type
// "mat3x3" and for "Int", since type names are case-sensitive.
TEST(PropertyFileText, ValueTextTable)
{
    struct SCase
    {
        const char* type;
        const char* text;
        // Fills in the expected value; it starts empty, so a function that does nothing stands for
        // "not parsed".
        std::function<void(CPropertyValue&)> expect;
    };
    CMatrix4f matrix;
    // Text order is row by row with three numbers to a row: i = 7 lands in m[2][1] as 8. The
    // fourth column keeps its default.
    for (int i = 0; i < 12; ++i)
        matrix.m[i / 3][i % 3] = static_cast<float>(i + 1);
    // Expected result for the text "5,6": the numbers that are there fill the first places, and
    // the others stay as the default matrix has them.
    CMatrix4f shortMatrix;
    shortMatrix.m[0][0] = 5.0f;
    shortMatrix.m[0][1] = 6.0f;
    // Numbers skip leading blanks and end at the first character that does not fit, so "-7x" is -7
    // and "none" is 0; too large an integer stops at INT32_MAX and too large a float becomes
    // infinity. Strings keep their blanks, and "&gt;" stays undecoded while "&lt;", "&amp;" and
    // "&quot;" are turned into characters. In vectors a blank may follow a comma but not precede
    // it: "1 ,2,3" gives 1,0,0.
    const std::vector<SCase> cases = {
        {"int", "  42 ", [](CPropertyValue& v) { v.SetInt(42); }},
        {"int", "-7x", [](CPropertyValue& v) { v.SetInt(-7); }},
        {"int", "none", [](CPropertyValue& v) { v.SetInt(0); }},
        {"int", "99999999999", [](CPropertyValue& v) { v.SetInt(INT32_MAX); }},
        {"float", "1e3", [](CPropertyValue& v) { v.SetFloat(1000.0f); }},
        {"float", " -0.25 m", [](CPropertyValue& v) { v.SetFloat(-0.25f); }},
        {"float", "1e300", [](CPropertyValue& v) { v.SetFloat(std::numeric_limits<float>::infinity()); }},
        {"string", "  42 ", [](CPropertyValue& v) { v.SetString("  42 "); }},
        {"string", "a&lt;b&amp;c&quot;d&gt;&x;", [](CPropertyValue& v) { v.SetString("a<b&c\"d&gt;&x;"); }},
        {"vec2", "1.5,2", [](CPropertyValue& v) { v.SetVec2(CVector2f(1.5f, 2.0f)); }},
        {"vec", "1, 2, 3", [](CPropertyValue& v) { v.SetVec3(CVector3f(1, 2, 3)); }},
        {"vec", "1,2", [](CPropertyValue& v) { v.SetVec3(CVector3f(1, 2, 0)); }},
        {"vec", "1 ,2,3", [](CPropertyValue& v) { v.SetVec3(CVector3f(1, 0, 0)); }},
        {"vec4", "1,2,3,4", [](CPropertyValue& v) { v.SetVec4(CVector4f(1, 2, 3, 4)); }},
        {"mat", "1,2,3, 4,5,6, 7,8,9, 10,11,12", [&](CPropertyValue& v) { v.SetMatrix(matrix); }},
        {"mat", "5,6", [&](CPropertyValue& v) { v.SetMatrix(shortMatrix); }},
        {"mat3x3", "1,2,3", [](CPropertyValue&) {}},
        {"Int", "1", [](CPropertyValue&) {}},
        {"vec_int", "1, 2,,3",
         [](CPropertyValue& v) {
             // The empty item between the two commas ends the list, so the 3 behind it is dropped.
             v.SetIntList({1, 2});
         }},
        {"vec_int", "", [](CPropertyValue& v) { v.SetIntList({}); }},
        {"vec_float", "0.5, 1e-7,",
         [](CPropertyValue& v) {
             // A trailing comma adds no element; the list has two entries, not a third one of
             // zero.
             v.SetFloatList({0.5f, 1e-7f});
         }},
    };
    for (const SCase& test : cases)
    {
        CPropertyValue expected;
        test.expect(expected);
        CPropertyValue parsed;
        NPropertyFileText::ParseValueText(test.type, test.text, parsed);
        EXPECT_TRUE(SameTextValue(parsed, expected)) << test.type << " \"" << test.text << "\"";
    }
}

// 0 stands for xml, 2 for bin and 3 for anything else. An extension counts when it is all lower or
// all upper case, so "a.Xml" is 3. A dot in a folder name does not mislead it: "dir.xml/a.BIN" is
// 2.
TEST(PropertyFileText, FormatFromExtension)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {"a.xml", 0}, {"a.XML", 0},         {"a.Xml", 3},
        {"a.bin", 2}, {"dir.xml/a.BIN", 2}, {"a", 3},
        {"a.", 3},    {"a.txt", 3},         {"Settings\\keymap.bin", 2},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(CHashedFile::GetFormatFromExtension(name), format) << name;
}

// Every value type with a text form, awkward strings and names, nested
// objects with a class: saved, loaded back, equal.
TEST(PropertyFileText, SaveThenLoadIsEqual)
{
    CTempFolder folder;
    CPropertyContainerIdString root;
    // Chosen to break a writer that prints too few digits or a reader that rounds: a negative
    // zero, the largest float, the smallest subnormal and infinity are among them. 16777217 has no
    // float of its own and is already 16777216 when stored.
    const float awkwardFloats[] = {0.1f,        1.0f / 3.0f, -0.0f,
                                   FLT_MAX,     -FLT_MIN,    FLT_TRUE_MIN,
                                   16777217.0f, 1e-7f,       std::numeric_limits<float>::infinity(),
                                   123456.789f};
    for (size_t i = 0; i < std::size(awkwardFloats); ++i)
        root.SetFloat(IdOf(("f" + std::to_string(i)).c_str()), awkwardFloats[i]);
    root.SetInt(IdOf("imin"), INT32_MIN);
    root.SetInt(IdOf("imax"), INT32_MAX);
    // Markup characters, line ends and outer blanks must all come back unchanged. "&lt;" is the
    // telling one: unless its ampersand is escaped on save, it returns as a single "<".
    const char* awkwardStrings[] = {
        "",         "a<b",        "x &amp; y", "\"quoted\"", "  blanks  ", "two\nlines\r\n",
        "</value>", "<!-- c -->", "&lt;",      "tab\there",  "a>b"};
    for (size_t i = 0; i < std::size(awkwardStrings); ++i)
        root.SetString(IdOf(("s" + std::to_string(i)).c_str()), awkwardStrings[i]);
    root.SetVec2(IdOf("v2"), CVector2f(0.1f, -2.5e-8f));
    root.SetVec3(IdOf("v3"), CVector3f(1.0f / 3.0f, 2.0f / 3.0f, 1e30f));
    root.SetVec4(IdOf("v4"), CVector4f(0.2f, 0.3f, 0.7f, -0.0f));
    CMatrix4f matrix;
    // Fractions from 1/3 to 1/14. The fourth column is left alone because the text has no place
    // for it and a change there would be lost.
    for (int i = 0; i < 12; ++i)
        matrix.m[i / 3][i % 3] = 1.0f / static_cast<float>(i + 3);
    root.SetMatrix(IdOf("m"), matrix);
    CPropertyValue list;
    list.SetIntList({INT32_MIN, -1, 0, 7});
    root.SetValue(IdOf("li"), list);
    // An empty list must return as an empty list of the same type, not as an empty value, since
    // SameTextValue compares types first.
    list.SetIntList({});
    root.SetValue(IdOf("li_empty"), list);
    list.SetFloatList({0.0000001f, 1.0f / 7.0f, -3.0f});
    root.SetValue(IdOf("lf"), list);
    list.SetFloatList({});
    root.SetValue(IdOf("lf_empty"), list);

    // This name is written into an attribute, so its quotes, angle brackets and ampersand need
    // escaping there just as they do in element text.
    CPropertyContainerIdString& object = root.CreateChild(IdOf("object \"<&>\""));
    // The class string is written twice, as the object's type attribute and as a value element of
    // its own, so both places have to escape and restore it alike.
    object.SetString(IdOf("_CLASS"), "SPhysics<Params> & \"more\"");
    object.SetInt(IdOf("odd name <&\">"), 3);
    CPropertyContainerIdString& inner = object.CreateChild(IdOf("inner"));
    inner.SetFloat(IdOf("x"), 0.3f);
    // A child without entries and, below, a child with an empty name are both real entries.
    // Dropping either on save would show up as a different entry count in SameTextTree.
    inner.CreateChild(IdOf("empty"));
    root.CreateChild(IdOf(""));

    const std::string path = folder / "saved.xml";
    CNamedFile saver;
    ASSERT_TRUE(saver.Save(path, root));
    CPropertyContainerIdString loaded;
    CNamedFile loader;
    ASSERT_TRUE(loader.Load(path, loaded, 1));
    // Load also returns true for a format it does not read, so its result alone would not prove
    // that the document was parsed to the end.
    EXPECT_EQ(loader.GetLastParseResult(), CSimpleXMLParser::PARSE_FINISHED);
    EXPECT_TRUE(SameTextTree(root, loaded));
}

// An empty value has no text form, so the writer must leave out the whole element; a start tag
// without its end would spoil whatever follows it.
TEST(PropertyFileText, ValuesWithoutTextFormAreLeftOutWhole)
{
    CTempFolder folder;
    CPropertyContainerIdString root;
    root.SetValue(IdOf("nothing"), CPropertyValue());
    root.SetInt(IdOf("after"), 1);
    CNamedFile saver;
    ASSERT_TRUE(saver.Save(folder / "a.xml", root));
    // Searching for the name catches a half-written tag too. An empty file would pass this line,
    // which is why "after" is read back below.
    EXPECT_EQ(ReadFileText(folder / "a.xml").find("nothing"), std::string::npos);

    CPropertyContainerIdString loaded;
    CNamedFile loader;
    ASSERT_TRUE(loader.Load(folder / "a.xml", loaded, 0));
    EXPECT_FALSE(loaded.Contains(IdOf("nothing")));
    int32_t after = 0;
    EXPECT_TRUE(loaded.GetInt(IdOf("after"), after) && after == 1);
}

// Fixes the layout byte for byte: one element to a line, one tab for each level of nesting, and
// the class both in the object's type attribute and as its _CLASS value.
TEST(PropertyFileText, WrittenLayout)
{
    CPropertyContainerIdString root;
    root.SetInt(IdOf("layout_a"), 1);
    CPropertyContainerIdString& child = root.CreateChild(IdOf("layout_o"));
    child.SetString(IdOf("_CLASS"), "C");
    child.SetString(IdOf("layout_s"), "x<y");
    CNamedFile file;
    std::string text;
    ASSERT_TRUE(file.WriteXml(root, text, 0));
    EXPECT_EQ(text, "<value name=\"layout_a\" type=\"int\">1</value>\n"
                    "<object name=\"layout_o\" type=\"C\">\n"
                    "\t<value name=\"_CLASS\" type=\"string\">C</value>\n"
                    "\t<value name=\"layout_s\" type=\"string\">x&lt;y</value>\n"
                    "</object>\n");
}

TEST(PropertyFileText, SaveReplacesTheOldFileWhole)
{
    CTempFolder folder;
    // The name ends in .bin, yet the expected content below is XML: Save writes text whatever the
    // extension says.
    const std::string path = folder / "settings.bin";
    // The old file is far longer than the new text, so writing over it in place without cutting it
    // short would leave a tail of 'o' characters.
    folder.Write("settings.bin", std::string(100000, 'o'));
    CPropertyContainerIdString root;
    root.SetInt(IdOf("fresh"), 1);
    CNamedFile file;
    ASSERT_TRUE(file.Save(path, root));
    EXPECT_EQ(ReadFileText(path), "<value name=\"fresh\" type=\"int\">1</value>\n");
    // The temporary file beside the target must be gone after a successful save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    CDiagnostics diagnostics;
    // A save into a folder that does not exist and one to an empty path both have to report
    // failure, and the file saved before must keep its content.
    EXPECT_FALSE(file.Save(folder / "missing/settings.bin", root));
    EXPECT_FALSE(file.Save("", root));
    EXPECT_EQ(ReadFileText(path), "<value name=\"fresh\" type=\"int\">1</value>\n");
}

TEST(PropertyFileText, LoadByExtensionAndFailures)
{
    CTempFolder folder;
    // Both files hold the same text, so the spelling of the extension alone decides the outcome.
    // Where the file system ignores case the two writes hit one file, and the result still depends
    // on the name passed to Load.
    folder.Write("a.XML", "<value name=\"v\" type=\"int\">5</value>");
    folder.Write("a.Xml", "<value name=\"v\" type=\"int\">5</value>");
    CDiagnostics diagnostics;

    CPropertyContainer upper;
    CHashedFile upperFile;
    EXPECT_TRUE(upperFile.Load(folder / "a.XML", upper, 1));
    int32_t v = 0;
    EXPECT_TRUE(upper.GetInt(HashOf("v"), v) && v == 5);

    CPropertyContainer mixed;
    CHashedFile mixedFile;
    // An extension that is not recognised counts as success: the tree stays empty and a message is
    // the sole sign of it.
    EXPECT_TRUE(mixedFile.Load(folder / "a.Xml", mixed, 1));
    EXPECT_TRUE(mixed.IsEmpty());
    EXPECT_TRUE(diagnostics.Saw("Unsupported load format\n"));

    CHashedFile missing;
    EXPECT_FALSE(missing.Load(folder / "none.xml", mixed, 1));
    EXPECT_FALSE(missing.Load("", mixed, 1));
    // With this global flag set, a load whose last argument is 0 is refused even though the file
    // exists and was loaded above. The flag must be cleared again, or later tests that load this
    // way would fail; EXPECT instead of ASSERT makes sure that line is reached.
    NLibrary::g_syncLoadLock = true;
    EXPECT_FALSE(missing.Load(folder / "a.XML", mixed, 0));
    NLibrary::g_syncLoadLock = false;
}

TEST(PropertyFileText, ElementRules)
{
    CDiagnostics diagnostics;
    CPropertyContainer root;
    // One document holds a small case for each rule, and the checks below take them in roughly the
    // same order. The names differ except where a clash is the point, so the cases do not disturb
    // one another.
    LoadText("<value name=\"dup\" type=\"int\">1</value><value name=\"dup\" type=\"int\">2</value>"
             "<object name=\"was_child\"/><value name=\"was_child\" type=\"float\">1.5</value>"
             "<value name=\"m\" type=\"mat3x3\">1</value>"
             "<value type=\"int\">3</value><value name=\"untyped\">3</value>"
             "<object name=\"o\" type=\"SPhysicsParams\"/><subobject name=\"s\"/>"
             "<other name=\"ignored\"><value name=\"inside_other\" type=\"int\">4</value></other>"
             "<object name=\"p\">parent text<value name=\"self\" type=\"string\"/></object>",
             root);
    int32_t dup = 0;
    // The later of two values with the same name wins.
    EXPECT_TRUE(root.GetInt(HashOf("dup"), dup) && dup == 2);
    float wasChild = 0;
    // A value also replaces a child that already has its name.
    EXPECT_TRUE(root.GetFloat(HashOf("was_child"), wasChild) && wasChild == 1.5f);
    // An unknown type still creates an entry, with an empty value, whereas a value with no type
    // attribute at all creates none.
    EXPECT_EQ(root.GetEntryKind(HashOf("m")), CPropertyContainer::kEntryValue);
    EXPECT_TRUE(root.GetValue(HashOf("m")).IsEmpty());
    EXPECT_FALSE(root.Contains(HashOf("untyped")));
    // The value without a name attribute is dropped; it is not filed under the key of an empty
    // name.
    EXPECT_FALSE(root.Contains(HashOf("")));
    std::string className;
    // The type attribute of an object is stored as a _CLASS string inside the new child.
    EXPECT_TRUE(root.GetChild(HashOf("o")).GetString(HashOf("_CLASS"), className) &&
                className == "SPhysicsParams");
    EXPECT_EQ(root.GetEntryKind(HashOf("s")), CPropertyContainer::kEntryChild);
    EXPECT_TRUE(root.GetChild(HashOf("s")).IsEmpty());
    // An unknown tag makes no entry and opens no level, so the value nested in it lands in the
    // container around it, here the root.
    EXPECT_FALSE(root.Contains(HashOf("ignored")));
    EXPECT_TRUE(root.Contains(HashOf("inside_other")));
    // A self-closed value reads its parent's text.
    std::string self;
    EXPECT_TRUE(root.GetChild(HashOf("p")).GetString(HashOf("self"), self) && self == "parent text");
}

// The text of a subobject is a path from the root, not from the object around it, and what it
// finds is merged into the new child. This happens just when the type is "string": another type,
// or a path that leads nowhere, leaves an empty child behind.
TEST(PropertyFileText, SubobjectMergesFromThePath)
{
    CPropertyContainer root;
    LoadText("<object name=\"defaults\"><object name=\"physics\">"
             "<value name=\"mass\" type=\"float\">2</value><object name=\"deep\"><value name=\"k\" "
             "type=\"int\">1</value></object></object></object>"
             "<object name=\"thing\">"
             "<value name=\"mass\" type=\"float\">9</value>"
             "<subobject name=\"copy\" type=\"string\">defaults/physics</subobject>"
             "<subobject name=\"vec\" type=\"vec\">defaults/physics</subobject>"
             "<subobject name=\"missing\" type=\"string\">defaults/none</subobject>"
             "</object>",
             root);
    const CPropertyContainer& thing = root.GetChild(HashOf("thing"));
    // The whole subtree has to arrive, including the nested "deep" object.
    EXPECT_TRUE(SameTextTree(thing.GetChild(HashOf("copy")),
                             root.GetChild(HashOf("defaults")).GetChild(HashOf("physics"))));
    EXPECT_TRUE(thing.GetChild(HashOf("vec")).IsEmpty());
    EXPECT_TRUE(thing.GetChild(HashOf("missing")).IsEmpty());
    float mass = 0;
    // The source has a mass of 2, but the merge goes into "copy", so the 9 of the enclosing object
    // stays.
    EXPECT_TRUE(thing.GetFloat(HashOf("mass"), mass) && mass == 9.0f);
}

// The source here is an object that is still open and already contains the target. Reading it live
// while adding to the target would copy s into itself, so the content has to be captured before
// the merge. The second subobject goes further and names itself as its source.
TEST(PropertyFileText, SubobjectNamingItsOwnParentMergesASnapshot)
{
    CPropertyContainer root;
    EXPECT_EQ(LoadText("<object name=\"a\"><value name=\"v\" type=\"int\">1</value>"
                       "<subobject name=\"s\" type=\"string\">a</subobject>"
                       "<subobject name=\"t\" type=\"string\">a/t</subobject></object>",
                       root),
              CSimpleXMLParser::PARSE_FINISHED);
    const CPropertyContainer& s = root.GetChild(HashOf("a")).GetChild(HashOf("s"));
    int32_t v = 0;
    EXPECT_TRUE(s.GetInt(HashOf("v"), v) && v == 1);
    // The snapshot held an empty s of its own.
    EXPECT_TRUE(s.GetChild(HashOf("s")).IsEmpty());
}

namespace
{
// Takes every object and records the start tags' attributes.
class CTakingExtender final : public NullPropertyExtender<CPropertyContainer>
{
public:
    // Called with the object's values already in place, which is why id can be read here.
    // Returning 1 takes the object out of the tree while the load goes on; in OnElementEnd the
    // same number suspends the load.
    int OnObjectEnd(CPropertyContainer& container) override
    {
        int32_t id = 0;
        container.GetInt(HashOf("id"), id);
        taken.push_back(id);
        return 1;
    }
    int OnElementStart(const char* tag, const char* const* attributes) override
    {
        // The attributes form one flat array of name, value, name, value, closed by a null, hence
        // the step of two.
        for (const char* const* a = attributes; *a; a += 2)
            started.push_back(std::string(tag) + ":" + a[0] + "=" + a[1]);
        return 0;
    }

    // The ids in the order the objects ended; 0 marks an object without one.
    std::vector<int32_t> taken;
    // One string for each attribute, such as "value:name=id".
    std::vector<std::string> started;
};
} // namespace

TEST(PropertyFileText, ExtenderTakesObjects)
{
    CPropertyContainer root;
    // The file is given a bare pointer, so the extender is declared first and is destroyed after
    // the file.
    CTakingExtender extender;
    CHashedFile file;
    file.SetExtender(&extender);
    LoadText("<object name=\"a&amp;b\"><value name=\"id\" type=\"int\">1</value></object>"
             "<object name=\"b\"><value name=\"id\" type=\"int\">2</value></object>"
             "<value name=\"kept\" type=\"int\">3</value>",
             root, file);
    EXPECT_EQ(extender.taken, (std::vector<int32_t>{1, 2}));
    // Both objects were taken, so neither is left as a child, while the value outside them is
    // stored as usual.
    EXPECT_EQ(root.CountChildren(), 0u);
    EXPECT_TRUE(root.Contains(HashOf("kept")));
    // Hooks see the attribute values unescaped, as name/value pairs.
    EXPECT_EQ(extender.started.front(), "object:name=a&b");
}

TEST(PropertyFileText, SuspendedLoadContinuesToTheSameTree)
{
    std::string document;
    for (int i = 0; i < 40; ++i)
        document +=
            "<object name=\"o" + std::to_string(i) + "\"><value name=\"i\" type=\"int\">" +
            std::to_string(i) +
            "</value><object name=\"in\"><value name=\"x\" type=\"float\">0.5</value></object></object>\n";
    // The reference tree: the same text loaded in one call with no extender.
    CPropertyContainer whole;
    LoadText(document, whole);

    CPropertyContainer piecewise;
    // Suspends after every element and takes nothing.
    struct CSuspending final : NullPropertyExtender<CPropertyContainer>
    {
        int OnElementEnd(const char*, const char* const*, const char*) override { return 1; }
    } suspending;
    CHashedFile file;
    file.SetExtender(&suspending);
    CChunkStream stream(document, 100, "piecewise.xml");
    int calls = 0;
    // The same file, stream and tree are passed in again each time, since the load picks up where
    // it stopped. The cap on calls turns a load that makes no progress into a failed test instead
    // of an endless loop.
    do
    {
        file.LoadFromStream(0, stream, piecewise);
        ++calls;
    } while (file.GetLastParseResult() != CSimpleXMLParser::PARSE_FINISHED &&
             file.GetLastParseResult() != CSimpleXMLParser::PARSE_ERROR && calls < 10000);
    EXPECT_EQ(file.GetLastParseResult(), CSimpleXMLParser::PARSE_FINISHED);
    // Each of the 40 objects holds four elements: itself, its value, the inner object and the
    // value in that. One stop after each makes 160 calls, and at least one more is needed to reach
    // the end.
    EXPECT_GT(calls, 40 * 4);
    EXPECT_TRUE(SameTextTree(whole, piecewise));
}

// The text breaks off inside the third value. What was complete by then stays in the tree, even in
// an object whose end tag never came, but c is missing because a value is stored when its element
// ends.
TEST(PropertyFileText, DamagedTextKeepsWhatWasRead)
{
    CDiagnostics diagnostics;
    CPropertyContainer root;
    EXPECT_EQ(LoadText("<value name=\"a\" type=\"int\">1</value><object name=\"o\">"
                       "<value name=\"b\" type=\"int\">2</value><value name=\"c\" type=\"int\">3",
                       root),
              CSimpleXMLParser::PARSE_ERROR);
    int32_t a = 0, b = 0;
    EXPECT_TRUE(root.GetInt(HashOf("a"), a) && a == 1);
    EXPECT_TRUE(root.GetChild(HashOf("o")).GetInt(HashOf("b"), b) && b == 2);
    EXPECT_FALSE(root.GetChild(HashOf("o")).Contains(HashOf("c")));
}

TEST(PropertyFileText, HostileFilesLoadWithoutCrashing)
{
    CDiagnostics diagnostics;
    // Fifty thousand objects, one inside the other and none closed. Code that recursed once per
    // level, in loading or in destroying the tree, would need that many stack frames.
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<object name=\"d\">";
    std::string unclosed = "<object name=\"x\"><value name=\"v\" type=\"string\">never closed";
    // The name and the tag are each 100000 characters long, far beyond the 4096 that LoadText
    // gives its stream.
    std::string hugeName = "<value name=\"" + std::string(100000, 'n') + "\" type=\"int\">1</value><" +
                           std::string(100000, 't') + ">";
    std::string strayEnds = "</object></value></subobject><value name=\"ok\" type=\"int\">1</value>";
    for (const std::string& text : {deep, unclosed, hugeName, strayEnds})
    {
        CPropertyContainer root;
        const int result = LoadText(text, root);
        // Either outcome will do; what is ruled out is a load that stops in some state between the
        // two.
        EXPECT_TRUE(result == CSimpleXMLParser::PARSE_ERROR || result == CSimpleXMLParser::PARSE_FINISHED);
    }
    CPropertyContainer root;
    LoadText(strayEnds, root);
    // End tags with no matching start must not stop the parser from reading the value after them.
    EXPECT_TRUE(root.Contains(HashOf("ok")));
}

// Keys whose text nobody knows are written as "0x" and eight hex digits;
// hashed containers take the digits as the key, named ones keep the text.
TEST(PropertyFileText, HexNamesAreKeysInHashedContainers)
{
    const std::string text = "<object name=\"0x19CCDB6F\">\n"
                             "<value name=\"0x664a58cd\" type=\"int\">3</value>\n"
                             "<value name=\"0x664a58c\" type=\"int\">4</value>\n"
                             "<value name=\"0x664a58cg\" type=\"int\">5</value>\n"
                             "</object>\n";
    CPropertyContainer hashed;
    LoadText(text, hashed);
    // The digits are upper case in the text, yet the key is the same number, so the case of the
    // digits does not matter.
    const CPropertyContainer& child = hashed.GetChild(0x19ccdb6fu);
    int32_t value = 0;
    EXPECT_TRUE(child.GetInt(0x664a58cdu, value));
    EXPECT_EQ(value, 3);
    // The text must have exactly eight hex digits after "0x" to be taken as a key. One digit
    // short, or a "g" at the end, makes it an ordinary name that is hashed.
    EXPECT_TRUE(child.GetInt(HashOf("0x664a58c"), value)) << "seven digits: a name";
    EXPECT_TRUE(child.GetInt(HashOf("0x664a58cg"), value)) << "not hex: a name";

    CPropertyContainerIdString named;
    LoadText(text, named);
    EXPECT_TRUE(named.GetChild(IdOf("0x19CCDB6F")).GetInt(IdOf("0x664a58cd"), value));
}
