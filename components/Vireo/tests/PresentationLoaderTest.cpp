/*
 * Checks how the loader picks a reader by file extension and whose error text it hands out
 * afterwards. One loader is used for several files in a row, so each step also shows what remains
 * of the reader before it. The files are written to a temporary folder, and a presentation made by
 * the kernel receives them.
 */
#include "VireoTestSupport.h"

#include "Framework/VRPresentationLoader.h"
#include "Kernel/VRImportStream.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

using namespace Vireo;

class PresentationLoaderTest : public VireoTest::CPoolChecked
{
protected:
    NTest::CTempFolder m_Folder;
    NTest::CDiagnostics m_Diagnostics;
    CKernel m_Kernel;
};

TEST_F(PresentationLoaderTest, ExtensionMatching)
{
    // Case is ignored, and only what follows the last dot of the file name counts: "dir.xgf/file"
    // has no extension and "a.xgf.bak" has "bak". Empty entries in the list, as in "|xgf" or "bgf,
    // ;xgf", do no harm.
    const struct
    {
        const char* extensions;
        const char* name;
        bool takes;
    } cases[] = {
        {"xgf", "a.xgf", true},        {"xgf", "A.XGF", true},       {"bgf", "dir.v2/a.Bgf", true},
        {"xgf", "noextension", false}, {"xgf", "a.txt", false},      {"xgf", "dir.xgf/file", false},
        {"|xgf", "a.xgf", true},       {"bgf, ;xgf", "a.xgf", true}, {"", "a.xgf", false},
        {"xgf", "a.", false},          {"xgf", "a.xgf.bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPresentationLoader::CanImport(c.extensions, c.name), c.takes)
            << c.extensions << " " << c.name;
}

TEST_F(PresentationLoaderTest, ChoosesTheReaderAndItsError)
{
    CPresentationLoader loader(&m_Kernel);
    EXPECT_EQ(loader.GetErrorString(), nullptr) << "no reader chosen yet";
    CPresentation* presentation = m_Kernel.CreatePresentation("test");

    EXPECT_FALSE(
        loader.Load(m_Folder.Write("old.xgf", "<presentation version=\"3\"/>").c_str(), presentation));
    ASSERT_NE(loader.GetErrorString(), nullptr);
    EXPECT_EQ(loader.GetErrorString()->find("Incorrect version specified on the root element."), 0u);

    // The upper-case extension still selects the binary reader, whose message replaces that of the
    // earlier one.
    EXPECT_FALSE(loader.Load(m_Folder.Write("bad.BGF", "not a presentation").c_str(), presentation));
    ASSERT_NE(loader.GetErrorString(), nullptr);
    EXPECT_NE(loader.GetErrorString()->find("offset"), TString::npos) << "the binary reader's text";

    // No file of this name is written: the extension alone already rules it out.
    EXPECT_FALSE(loader.Load("readme.txt", presentation));
    EXPECT_EQ(loader.GetErrorString(), nullptr) << "a failed match forgets the earlier reader";

    EXPECT_TRUE(loader.Load(m_Folder.Write("ok.xgf", "<presentation version=\"4\"/>").c_str(), presentation));
    m_Kernel.DeletePresentation(presentation);
}
