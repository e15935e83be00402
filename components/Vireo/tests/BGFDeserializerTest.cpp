/*
 * Runs BGF files through CBGFDeserializer and inspects the resulting presentation or the error
 * text. Documents are built in memory, turned into bytes by the NVrPres writers, stored in a
 * temporary folder and imported from there. Damaged files are made by cutting or splicing the
 * bytes of a good one at fixed offsets, so these tests depend on the writer's layout. The reader
 * is shared by all imports of a test and keeps its error text between them, while each import gets
 * a new presentation.
 */
#include "VireoTestSupport.h"

#include "Framework/VRBGFDeserializer.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"

#include <string>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// Ids 1 scene, 2 layer, 3 text, 4 group, 5 image buffer; logic event 10.
NVrPres::SDocument SmallDocument()
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "scene").SetColor("backgroundcolor", 1, 2, 3, 4);
    // The name is set twice on purpose; the import is expected to end up with the later, empty
    // one.
    document.AddElement("layer", 2)
        .SetString("name", "layer")
        .SetFloat("layerwidth", 640)
        .SetString("name", "");
    document.AddElement("text", 3)
        .SetString("name", "text")
        .SetVector("position", 1, 2, 3, 4)
        .SetMatrix("localtransform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    // Id 99 exists nowhere in the document, and id 5 is only declared by the next element, so this
    // covers an unknown and a forward reference.
    document.AddElement("model", 4)
        .SetString("name", "model")
        .SetRefArray("materials", {3, 99, 1})
        .SetRef("modelbufref", 5);
    document.AddElement("imagebuffer", 5)
        .SetString("vrsourcefilepath", "small.rgf")
        .SetLong("bufferindex", 2);
    // Reuses id 1 with another class and name. The reader must keep the scene and ignore this one.
    document.AddElement("group", 1).SetString("name", "duplicate");
    document.AddLogicEvent(10)
        .SetString("name", "go")
        .SetRefArray("resultslist", {2, 77})
        .SetRef("targetid", 3);
    // The buffer with id 5 is left out of the tree and can be reached only through the model's
    // reference.
    document.m_Root = {1, {{2, {{3, {}}, {4, {}}}}}};
    // The block's key 2 matches the bufferindex of the image buffer, which is how its three bytes
    // find their element.
    document.m_Blocks = {{2, 0, {9, 8, 7}}};
    return document;
}
} // namespace

class BGFDeserializerTest : public VireoTest::CPoolChecked
{
protected:
    // The presentation is a raw pointer that the kernel has to delete. This body runs before the
    // members are destroyed, so the kernel is still alive.
    ~BGFDeserializerTest() override
    {
        if (m_Presentation)
            m_Kernel.DeletePresentation(m_Presentation);
    }

    std::string Write(const NVrPres::SDocument& document, const std::string& name, bool bigEndian = false,
                      int width = 4)
    {
        std::string bytes;
        std::string error;
        EXPECT_TRUE(NVrPres::WriteBGF(document, bigEndian, width, bytes, error)) << error;
        // Without blocks the buffer file gets another name, so small.rgf, which the document
        // refers to, is neither created nor overwritten.
        m_Folder.Write(document.m_Blocks.empty() ? "none.rgf" : "small.rgf",
                       NVrPres::WriteRGF(document.m_Blocks));
        return m_Folder.Write(name, bytes);
    }

    // Deletes the presentation of the previous import first, so element pointers taken from it
    // must not be used afterwards. A failed import leaves the new presentation in place for the
    // test to look at.
    bool Import(const std::string& path)
    {
        if (m_Presentation)
            m_Kernel.DeletePresentation(m_Presentation);
        m_Presentation = m_Kernel.CreatePresentation("test");
        return m_Reader.Import(TString(path.c_str()), m_Presentation);
    }

    CElement* Root() { return m_Kernel.GetElementHub()->GetElement(m_Presentation->GetRoot()); }
    // Gives null when the parent has too few children, because the walk ends as soon as the
    // iterator has no current child.
    CElement* Child(CElement* parent, int index)
    {
        CElement::CChildIterator child(parent);
        for (int i = 0; i < index && child.Current(); ++i)
            child.Next();
        return child.Current();
    }
    std::string Error() const { return m_Reader.GetErrorString().c_str(); }

    NTest::CTempFolder m_Folder;
    NTest::CDiagnostics m_Diagnostics;
    CKernel m_Kernel;
    // Holds the kernel's address; being declared after m_Kernel, it is destroyed before it.
    CBGFDeserializer m_Reader{&m_Kernel};
    CPresentation* m_Presentation = nullptr;
};

TEST_F(BGFDeserializerTest, ReadsTreeValuesAndReferences)
{
    ASSERT_TRUE(Import(Write(SmallDocument(), "small.bgf"))) << Error();
    CElement* scene = Root();
    ASSERT_NE(scene, nullptr);
    TString text;
    ASSERT_TRUE(scene->GetString(Key("name"), &text, 1, nullptr));
    EXPECT_EQ(text, "scene") << "the first element of a duplicated id wins";
    uint32_t color = 0;
    ASSERT_TRUE(scene->GetLong(Key("backgroundcolor"), &color, 1, nullptr));
    // The bytes 1, 2, 3, 4 form a word with the first byte lowest, hence 0x04030201.
    EXPECT_EQ(color, 0x04030201u) << "colour bytes in the order read";
    uint8_t flag = 0;
    // The document sets neither of these flags, yet both must read 1 after the import.
    EXPECT_TRUE(scene->GetByte(Key("active"), &flag, 1, nullptr) && flag == 1);
    EXPECT_TRUE(scene->GetByte(Key("timeactive"), &flag, 1, nullptr) && flag == 1);

    CElement* layer = Child(scene, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->GetString(Key("name"), &text, 1, nullptr) && text.empty()) << "a string of length 0";
    CElement* textElement = Child(layer, 0);
    CElement* model = Child(layer, 1);
    ASSERT_NE(model, nullptr);
    float vector[4] = {};
    ASSERT_TRUE(textElement->GetVector4(Key("position"), vector, 1, nullptr));
    EXPECT_EQ(vector[2], 3.0f);

    // Element records resolve at the end: the forward reference to 5 holds.
    void* refs = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(model->GetArray(Key("materials"), &refs, &count, 1, nullptr));
    ASSERT_EQ(count, 3);
    const ELEMENTREF* materials = static_cast<const ELEMENTREF*>(refs);
    // References are stored as run-time ids, not as the ids of the file: 3 in the file has become
    // whatever id the text element received.
    EXPECT_EQ(materials[0], textElement->GetId());
    EXPECT_EQ(materials[1], ELEMENTREF(-1)) << "an unknown id holds -1";
    EXPECT_EQ(materials[2], scene->GetId());
    uint32_t buffer = 0;
    ASSERT_TRUE(model->GetLong(Key("modelbufref"), &buffer, 1, nullptr));
    // This element has no parent to walk down from, so it is looked up by the id that the
    // reference holds.
    CElement* imageBuffer = m_Kernel.GetElementHub()->GetElement(buffer);
    ASSERT_NE(imageBuffer, nullptr);
    int32_t bytes = 0;
    ASSERT_TRUE(imageBuffer->GetArrayBytes(Key("bufferdata"), &refs, &bytes, 1, nullptr));
    EXPECT_EQ(bytes, 3) << "the RGF block of its key";
}

TEST_F(BGFDeserializerTest, EveryFormPrintsTheSameTree)
{
    std::string expected;
    ASSERT_TRUE(NVrPres::Dump(Write(SmallDocument(), "le.bgf"), false, expected));
    // The first line is dropped on both sides; only what follows has to match.
    expected = expected.substr(expected.find('\n'));
    const struct
    {
        // A width of 1 is enough because the largest id in the document is 99.
        bool bigEndian;
        int width;
    } forms[] = {{true, 4}, {false, 2}, {true, 8}, {false, 1}};
    for (const auto& form : forms)
    {
        std::string out;
        ASSERT_TRUE(
            NVrPres::Dump(Write(SmallDocument(), "form.bgf", form.bigEndian, form.width), false, out));
        EXPECT_EQ(out.substr(out.find('\n')), expected) << form.bigEndian << " " << form.width;
    }
}

TEST_F(BGFDeserializerTest, HeaderChecks)
{
    std::string good;
    std::string error;
    ASSERT_TRUE(NVrPres::WriteBGF(SmallDocument(), false, 4, good, error));
    // Each patch overwrites bytes in place and keeps the file's length: the tag is at 8, the
    // version at 16 and the id width at 24. The second row damages tag and version together and
    // expects the version message, so the version must be reported first.
    const struct
    {
        const char* name;
        size_t offset;
        std::string patch;
        const char* error;
    } cases[] = {
        {"version 2, good tag", 16, NTest::Le32(2), "Incorrect version specified on the presentation."},
        {"version 2, bad tag", 8, "VireoBGX" + NTest::Le32(2), "Incorrect version"},
        {"bad tag", 8, "VireoBGX", "Invalid header tag. Not a valid BFG file."},
        {"width 0", 24, std::string(1, '\0'), "element id width 0 is outside 1 to 8"},
        {"width 9", 24, "\x09", "element id width 9 is outside 1 to 8"},
    };
    for (const auto& c : cases)
    {
        std::string bytes = good;
        bytes.replace(c.offset, c.patch.size(), c.patch);
        EXPECT_FALSE(Import(m_Folder.Write("bad.bgf", bytes))) << c.name;
        // Position 0 means that the message begins with the expected text, which allows a row to
        // give just the start of it.
        EXPECT_EQ(Error().find(c.error), 0u) << c.name << ": " << Error();
        EXPECT_EQ(m_Presentation->GetElements().size(), 0u) << c.name;
    }
    EXPECT_FALSE(Import(m_Folder.Path() + "/missing.bgf"));
    EXPECT_EQ(Error(), "Failed to open " + m_Folder.Path() + "/missing.bgf");
}

TEST_F(BGFDeserializerTest, EmptySectionsAndUnknownRoot)
{
    NVrPres::SDocument document;
    document.m_Root.m_Id = 42;
    // A text set beforehand shows whether a successful import touches it. Callers must therefore
    // go by the return value and not by the error string.
    m_Reader.SetErrorString("earlier");
    ASSERT_TRUE(Import(Write(document, "empty.bgf")));
    // Root id 42 matches no element, which is not an error: the root becomes -1.
    EXPECT_EQ(m_Presentation->GetRoot(), ELEMENTREF(-1));
    EXPECT_EQ(Error(), "earlier") << "success leaves the text alone";
}

TEST_F(BGFDeserializerTest, EveryTruncationIsRefused)
{
    std::string bytes;
    std::string error;
    // Three-byte ids in big-endian order match no built-in integer type, so they have to be
    // assembled from single bytes.
    ASSERT_TRUE(NVrPres::WriteBGF(SmallDocument(), true, 3, bytes, error));
    // Each proper prefix is tried, from the empty file to one byte short, so a cut falls inside
    // every field.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        EXPECT_FALSE(Import(m_Folder.Write("cut.bgf", bytes.substr(0, length)))) << length;
        EXPECT_NE(Error().find("offset"), std::string::npos) << length << ": " << Error();
    }
}

TEST_F(BGFDeserializerTest, HostileCountsAndShapes)
{
    std::string good;
    std::string error;
    ASSERT_TRUE(NVrPres::WriteBGF(SmallDocument(), false, 4, good, error));
    // The first element record: lead word at 40, id, 8 reserved, class key
    // at 56, attribute count at 60, then the first attribute's word and type.
    std::string deep = good.substr(0, 32) + NTest::Le32(0) + NTest::Le32(1) + good.substr(40, 20) +
                       NTest::Le32(0) + NTest::Le32(0) + NTest::Le32(0) + NTest::Le32(0);
    // Each pair adds a node with id 1 and one child. The reader must stop at its depth limit
    // instead of recursing ten thousand levels.
    for (int i = 0; i < 10000; ++i)
        deep += NTest::Le32(1) + NTest::Le32(1);
    // The counts claim far more data than the file holds: 0x10000000 array elements of four bytes
    // would need 1 GiB. They must be checked against the file before memory is reserved or a loop
    // started.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"huge element count", good.substr(0, 36) + NTest::Le32(0xFFFFFFFF) + good.substr(40),
         "element count"},
        {"unknown class", good.substr(0, 56) + NTest::Le32(0x12345678) + good.substr(60),
         "unknown class key"},
        {"huge attribute count", good.substr(0, 60) + NTest::Le32(0x40000000) + good.substr(64),
         "attribute count"},
        {"huge string", good.substr(0, 72) + NTest::Le32(0x7FFFFFF0) + good.substr(76), "string length"},
        {"huge array",
         good.substr(0, 36) + NTest::Le32(1) + good.substr(40, 20) + NTest::Le32(1) + NTest::Le32(0) +
             NTest::Le32(0x85) + NTest::Le32(0x10000000),
         "array count"},
        {"10,000-deep tree", deep, "deeper than 256"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Import(m_Folder.Write("hostile.bgf", c.bytes))) << c.name;
        EXPECT_NE(Error().find(c.error), std::string::npos) << c.name << ": " << Error();
        // A refusal must also be reported to the diagnostics, besides the reader's own error text.
        EXPECT_TRUE(m_Diagnostics.Saw("BGF import")) << c.name;
    }
}

TEST_F(BGFDeserializerTest, SourceFolderAndMissingBufferFile)
{
    // The folder runs up to and including the last separator of either kind, so a mixed path is
    // cut at the later one; a bare file name has an empty folder.
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {{"a\\b\\c.bgf", "a\\b\\"}, {"a/b/c.bgf", "a/b/"}, {"c.bgf", ""}, {"a\\b/c.bgf", "a\\b/"}};
    for (const auto& c : cases)
    {
        m_Reader.SetSourcePath(c.path);
        EXPECT_EQ(m_Reader.GetSourceFolder(), c.folder) << c.path;
    }

    NVrPres::SDocument document = SmallDocument();
    // Clearing the blocks makes Write use the other file name, which leaves small.rgf free for the
    // broken contents below.
    document.m_Blocks.clear();
    const std::string path = Write(document, "nobuffer.bgf");
    m_Folder.Write("small.rgf", "broken");
    ASSERT_TRUE(Import(path)) << "a buffer file that fails only leaves its data out";
    EXPECT_TRUE(m_Diagnostics.Saw("RGF file"));
}
