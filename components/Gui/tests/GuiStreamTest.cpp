/*
 * Checks how presentations are read from memory and from disk, and how the buffered file stream
 * underneath behaves. StreamedScreen describes a small document and StreamedBytes writes it in
 * either byte order. The tests feed the result to the fixture's reader together with an empty
 * presentation from Fresh, then look at the loaded tree through Element and BufferBytes. The image
 * data sits in a separate buffer file, so several tests turn on where that file is looked for. The
 * last two tests use the file stream alone.
 */
#include "Base/Stream.h"
#include "Gui/GuiBGFDeserializer.h"
#include "Gui/GuiBufferedInputStream.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NGuiStreamTest
{
int32_t AttributeKey(const char* name) { return Vireo::SAttributeMapId(name).AsKey(); }

// Scene 1 over text 2, and an image buffer 3 whose file is rgfPath.
NVrPres::SDocument StreamedScreen(const std::string& rgfPath)
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "scene").SetLong("duration", 5000);
    document.AddElement("text", 2).SetString("name", "title").SetVector("position", 1, 2, 3, 4);
    // Index 7 is the id of the block below, which ties this element to its five bytes. The block
    // reaches the reader through the file that a test writes with WriteRGF.
    document.AddElement("imagebuffer", 3).SetString("vrsourcefilepath", rgfPath).SetLong("bufferindex", 7);
    // The order of the children matters: Element(0) is the text and Element(1) the image buffer.
    document.m_Root = {1, {{2, {}}, {3, {}}}};
    document.m_Blocks = {{7, 0, {1, 2, 3, 4, 5}}};
    return document;
}

std::string StreamedBytes(const NVrPres::SDocument& document, bool bigEndian)
{
    std::string bytes;
    std::string error;
    EXPECT_TRUE(NVrPres::WriteBGF(document, bigEndian, 4, bytes, error)) << error;
    return bytes;
}

class GuiStreamTest : public ::testing::Test
{
protected:
    // The destructor body runs before the members are destroyed, so the kernel is still there to
    // delete its presentation.
    ~GuiStreamTest() override
    {
        if (m_presentation)
            m_kernel.DeletePresentation(m_presentation);
    }

    // Replaces the previous presentation, so only one exists at a time and element pointers taken
    // from the old one must not be kept.
    Vireo::CPresentation* Fresh()
    {
        if (m_presentation)
            m_kernel.DeletePresentation(m_presentation);
        m_presentation = m_kernel.CreatePresentation("streamed");
        return m_presentation;
    }

    Vireo::CElement* Element(int index)
    {
        Vireo::CElement* root = m_kernel.GetElementHub()->GetElement(m_presentation->GetRoot());
        // -1 asks for the root, 0 for its first child. The root is also returned when it is null,
        // which keeps the iterator below from starting on nothing.
        if (index < 0 || !root)
            return root;
        Vireo::CElement::CChildIterator child(root);
        for (int i = 0; i < index && child.Current(); ++i)
            child.Next();
        return child.Current();
    }

    // Bytes of the image buffer's data, -1 when it has none.
    int32_t BufferBytes()
    {
        Vireo::CElement* buffer = Element(1);
        void* data = nullptr;
        int32_t bytes = -1;
        // A missing element and a failed read both give -1, while a buffer that exists without
        // data can give 0.
        if (!buffer || !buffer->GetArrayBytes(AttributeKey("bufferdata"), &data, &bytes, 1, nullptr))
            return -1;
        return bytes;
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    // Declared before the reader, which keeps its address: members are built in this order and
    // destroyed in reverse.
    Vireo::CKernel m_kernel;
    CGuiBGFDeserializer m_reader{&m_kernel};
    Vireo::CPresentation* m_presentation = nullptr;
};
} // namespace NGuiStreamTest
using namespace NGuiStreamTest;

TEST_F(GuiStreamTest, BigEndianPresentationFromMemoryMatchesLittleEndian)
{
    // Only the blocks go into this file, so the path given to StreamedScreen plays no part here.
    const std::string rgf = m_folder.Write("screen.rgf", NVrPres::WriteRGF(StreamedScreen("").m_Blocks));
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string bytes = StreamedBytes(StreamedScreen(rgf), bigEndian);
        NLibrary::CRamStream memory(bytes.data(), bytes.size(), "screen.agui");
        CGuiStream stream(&memory);
        ASSERT_TRUE(m_reader.Deserialize(stream, Fresh())) << m_reader.GetErrorString().c_str();

        Vireo::TString name;
        ASSERT_NE(Element(-1), nullptr);
        EXPECT_TRUE(Element(-1)->GetString(AttributeKey("name"), &name, 1, nullptr) && name == "scene");
        // The four components are 1, 2, 3, 4. Checking the first and the last catches both wrongly
        // swapped bytes and a shifted read.
        float position[4] = {};
        ASSERT_NE(Element(0), nullptr);
        ASSERT_TRUE(Element(0)->GetVector4(AttributeKey("position"), position, 1, nullptr));
        EXPECT_EQ(position[0], 1.0f);
        EXPECT_EQ(position[3], 4.0f);
        EXPECT_EQ(BufferBytes(), 5) << "a buffer file stored with its full path is read as stored";
    }
}

TEST_F(GuiStreamTest, RejectedOrCutPresentationIsAFailure)
{
    std::string bytes = StreamedBytes(StreamedScreen("none.rgf"), false);
    std::string badTag = bytes;
    badTag[8] = 'X';
    // One damaged byte, half a file and no bytes at all. The same reader takes all three, and each
    // must leave an error text.
    for (const std::string& input : {badTag, bytes.substr(0, bytes.size() / 2), std::string()})
    {
        NLibrary::CRamStream memory(input.data(), input.size());
        CGuiStream stream(&memory);
        EXPECT_FALSE(m_reader.Deserialize(stream, Fresh()));
        EXPECT_FALSE(m_reader.GetErrorString().empty());
    }
}

TEST_F(GuiStreamTest, ImportFindsBufferFilesBesideThePresentation)
{
    // The buffer file lies in the same folder as the presentation, which names it without any
    // folder.
    m_folder.Write("ui/beside.rgf", NVrPres::WriteRGF(StreamedScreen("").m_Blocks));
    const std::string path =
        m_folder.Write("ui/screen.bgf", StreamedBytes(StreamedScreen("beside.rgf"), false));
    ASSERT_TRUE(m_reader.Import(Vireo::TString(path.c_str()), Fresh())) << m_reader.GetErrorString().c_str();
    EXPECT_EQ(BufferBytes(), 5);

    // Read from memory, the same relative name is looked for in the working
    // folder, where it is not.
    const std::string bytes = StreamedBytes(StreamedScreen("beside.rgf"), false);
    NLibrary::CRamStream memory(bytes.data(), bytes.size());
    CGuiStream stream(&memory);
    // A reader that has never imported anything, so no folder from the import above can help it
    // find the file.
    CGuiBGFDeserializer fromMemory(&m_kernel);
    ASSERT_TRUE(fromMemory.Deserialize(stream, Fresh()));
    // The missing buffer file does not fail the load; the element is just left without data, as -1
    // or 0 bytes.
    EXPECT_LE(BufferBytes(), 0);

    const std::string missing = m_folder / "ui/missing.bgf";
    EXPECT_FALSE(m_reader.Import(Vireo::TString(missing.c_str()), Fresh()));
    EXPECT_EQ(std::string(m_reader.GetErrorString().c_str()), "Failed to open " + missing);
}

TEST_F(GuiStreamTest, BufferedReadRefillsAndStopsAtTheEnd)
{
    std::string content(20000, '\0');
    // The values wrap at 256 but change from byte to byte: index 100 holds 700 - 512 = 188 and
    // index 111 holds 777 - 768 = 9. A read from a slightly wrong place is therefore noticed.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    const std::string path = m_folder.Write("big.bin", content);

    CGuiBufferedInputStream stream(path);
    ASSERT_TRUE(stream.IsOpen());
    std::vector<char> out(content.size() + 10);
    EXPECT_EQ(stream.Read(out.data(), 20000), 20000);
    // A single read of 20000 bytes is served by two refills, so it has to continue across the end
    // of the buffer.
    EXPECT_EQ(stream.GetRefillCount(), 2);
    EXPECT_EQ(std::string(out.data(), 20000), content);
    // At the end of the file a read returns 0, even though the target has room for 10 more bytes.
    EXPECT_EQ(stream.Read(out.data(), 10), 0);
    EXPECT_EQ(stream.Write("x", 1), 0) << "an input stream writes nothing";

    // Seeking drops the buffered bytes: Tell and the next read agree.
    EXPECT_EQ(stream.Seek(Vireo::IStream::SEEK_ORIGIN_START, 100), 100);
    char byte = 0;
    ASSERT_EQ(stream.Read(&byte, 1), 1);
    EXPECT_EQ(byte, content[100]);
    EXPECT_EQ(stream.Tell(), 101);
    // Relative to the reading position 101, not to where the buffer was filled up to: 101 + 10 =
    // 111.
    EXPECT_EQ(stream.Seek(0, 10), 111) << "from the next unread byte";
    ASSERT_EQ(stream.Read(&byte, 1), 1);
    EXPECT_EQ(byte, content[111]);
    // Counted from the size: 20000 - 1 = 19999, the last byte.
    EXPECT_EQ(stream.Seek(Vireo::IStream::SEEK_ORIGIN_END, -1), 19999);
}

TEST_F(GuiStreamTest, FileStreamStaysClosedWithoutAPathOrWhileOpensAreLocked)
{
    const std::string path = m_folder.Write("small.bin", "abc");
    EXPECT_FALSE(CGuiBufferedInputStream("").IsOpen());
    // The lock is global, so its old value is kept and put back for whatever runs next.
    const bool locked = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = true;
    EXPECT_FALSE(CGuiBufferedInputStream(path).IsOpen());
    NLibrary::g_syncLoadLock = locked;
    // The same path opens once the lock is back, so it was the lock that kept the stream closed
    // above.
    EXPECT_TRUE(CGuiBufferedInputStream(path).IsOpen());
}
