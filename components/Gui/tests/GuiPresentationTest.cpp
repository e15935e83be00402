/*
 * Tests how a presentation requests textures by name, binds them to image buffers and lets them
 * go. GetStreamTexture creates an entry, the global streamer settles it, and SetTexture binds the
 * result to the buffer that an image element refers to. The fixture builds a real GUI around a
 * small scene and a texture manager that already holds the one texture needed, so no image is
 * decoded. Streamer, texture manager and memory pools are global, so the fixture checks on the way
 * out that a test left nothing behind.
 */
#include "Gui/GuiPresentation.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Gui/QZGui.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRMemoryPool.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace NGuiPresentationTest
{
using NGraphicsEngine::CTextureManager;

// Compared as whole lines, line break included, so a change of wording in SetTexture has to be
// repeated here.
constexpr const char* kWarnNoImage = "WARNING! CGuiPresentation::SetTexture: Unable to find image element!\n";
constexpr const char* kWarnNoBuffer =
    "WARNING! CGuiPresentation::SetTexture: Unable to find image buffer element!\n";
constexpr const char* kWarnMissing = "WARNING! CGuiPresentation::SetTexture: Missing stream texture!\n";
constexpr const char* kWarnEmpty = "WARNING! CGuiPresentation::SetTexture: Empty texture_name passed!\n";

// Writes the smallest document the fixture needs: one scene element, made the root through its id
// 1. Its name, "hud", is what the fixture later looks the presentation up by.
std::string BareSceneBytes()
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "hud").SetLong("duration", 10000);
    document.m_Root = {1, {}};
    std::string bytes;
    std::string error;
    EXPECT_TRUE(NVrPres::WriteBGF(document, false, 4, bytes, error)) << error;
    return bytes;
}

// Counts lines that contain the text anywhere; a line holding it twice still counts once.
size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// A loaded presentation with one image element showing one image buffer,
// and a texture manager that already holds "arrow.dds".
class GuiPresentationTest : public ::testing::Test
{
protected:
    GuiPresentationTest() : m_outstanding(Vireo::GetGlobalPoolManager().GetOutstandingBlocks())
    {
        CTextureManager::SetInstance(&m_textures);
        m_held = std::make_shared<NGraphicsEngine::CTexture>();
        // Cached in lower case without a folder, while the file on disk is "Arrow.dds" inside one.
        // Finding it therefore also depends on names being normalised.
        m_textures.AddToCache("arrow.dds", m_held);
        m_gui = std::make_unique<CQZGui>();
        CQZGui::SetInstance(m_gui.get());
        EXPECT_TRUE(m_gui->InitializeSystem(nullptr));
        const std::string bytes = BareSceneBytes();
        m_gui->CreatePresentationFromMemory("gui/hud.agui", bytes.data(), bytes.size());
        m_presentation = m_gui->FindPresentation("hud");
        // A constructor cannot end the test, so it only stops setting up; each test then asserts
        // that the presentation exists before using it.
        if (!m_presentation)
            return;
        m_image = m_presentation->CreateElement("image", nullptr);
        m_buffer = m_presentation->CreateElement("imagebuffer", nullptr);
        // Links image to buffer. The tests pass m_image to SetTexture and look for the binding on
        // m_buffer.
        m_presentation->GetElement(m_image)->SetElementRef(
            Vireo::NAttributeName::imagebase::k_imagebufref.AsKey(), &m_buffer);
        m_folder.Write("textures/Arrow.dds", "not decoded: the manager holds it");
    }

    // The order matters: the GUI goes first and gives up its textures, then pending withdrawals
    // are finished, and only then can the streamer and the pending count be expected to be empty.
    // The manager is unregistered before the member behind it is destroyed, and pool blocks are
    // counted last.
    ~GuiPresentationTest() override
    {
        m_gui.reset();
        CGuiPresentation::FinishReleasedStreamTextures();
        EXPECT_FALSE(CResourceStreamer::GetInstance()->HasQueuedItems());
        EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
        CTextureManager::SetInstance(nullptr);
        EXPECT_EQ(Vireo::GetGlobalPoolManager().GetOutstandingBlocks(), m_outstanding)
            << "pool blocks leaked";
    }

    std::string ArrowPath() const { return m_folder / "textures/Arrow.dds"; }

    // Runs the global streamer until the entry with the key has settled.
    void Deliver(uint32_t key)
    {
        CResourceStreamer* streamer = CResourceStreamer::GetInstance();
        // The streamer outlives the test, so the larger budget is put back to the play value after
        // the loop.
        streamer->SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
        // Bounded, so a request that never settles ends in failed expectations in the caller and
        // not in a hang.
        for (int frame = 0; frame < 20000; ++frame)
        {
            const int32_t index = m_presentation->FindStreamTexture(key);
            const auto* entry = m_presentation->GetStreamTextureEntry(size_t(index));
            // Waits for the streamer to be idle as well, so that no work of this request runs on
            // into the checks that follow.
            if (entry && entry->GetState() != CGuiPresentation::SStreamTexture::STATE_REQUESTED &&
                streamer->IsIdle())
                break;
            streamer->Update();
            // The sleep is alertable, which in Win32 terms lets completion routines of finished
            // I/O run on this thread.
            NPlatform::SleepEx(1, true);
        }
        streamer->SetDeliveryBudget(CResourceStreamer::kPlayDeliveryBudgetUs);
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    // Declared ahead of the texture manager and the GUI: members initialise in declaration order,
    // so the count is taken before either exists.
    int32_t m_outstanding;
    CTextureManager m_textures;
    CGuiPresentation::TexturePtr m_held;
    std::unique_ptr<CQZGui> m_gui;
    CGuiPresentation* m_presentation = nullptr;
    Vireo::ELEMENTREF m_image = Vireo::ELEMENTREF(-1);
    Vireo::ELEMENTREF m_buffer = Vireo::ELEMENTREF(-1);
};
} // namespace NGuiPresentationTest
using namespace NGuiPresentationTest;

// Both kinds of slash and mixed case have to give the key of the bare name, while another
// extension or none has to give a different one. Keys are compared with each other, so the test
// does not depend on their actual values.
TEST(GuiTextureKeyTest, FoldersAndCaseDoNotCountTheExtensionDoes)
{
    const uint32_t key = CGuiPresentation::MakeTextureKey("arrow.dds");
    const struct
    {
        const char* path;
        bool same;
    } cases[] = {{"Textures\\GUI\\ARROW.DDS", true},
                 {"a/b/Arrow.dds", true},
                 {"mixed\\slashes/arrow.Dds", true},
                 {"textures/arrow.png", false},
                 {"textures/arrow", false}};
    for (const auto& entry : cases)
        EXPECT_EQ(CGuiPresentation::MakeTextureKey(entry.path) == key, entry.same) << entry.path;
}

// Follows one texture through its life: requested, refused while under way, loaded, bound and
// released.
TEST_F(GuiPresentationTest, StreamedTextureBindsOnlyOnceItHasArrived)
{
    ASSERT_NE(m_presentation, nullptr);
    const uint32_t key = CGuiPresentation::MakeTextureKey(ArrowPath());
    m_presentation->GetStreamTexture(ArrowPath());
    // A different folder and case but the same key, so this call has to join the first entry.
    m_presentation->GetStreamTexture("other/folder/ARROW.DDS");
    ASSERT_EQ(m_presentation->GetStreamTextureEntryCount(), 1u) << "one entry, one request per key";
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 1);

    // Drops what setup and the requests printed, so that the check below sees only lines from
    // SetTexture.
    m_diagnostics.Clear();
    EXPECT_FALSE(m_presentation->SetTexture(ArrowPath(), m_image));
    EXPECT_EQ(m_presentation->GetTextureBinding(m_buffer), nullptr);
    EXPECT_TRUE(m_diagnostics.Lines().empty()) << "on its way is no fault";

    Deliver(key);
    const auto* entry = m_presentation->GetStreamTextureEntry(0);
    EXPECT_EQ(entry->GetState(), CGuiPresentation::SStreamTexture::STATE_LOADED);
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
    EXPECT_TRUE(m_presentation->SetTexture(ArrowPath(), m_image));
    // The very object the manager holds, which shows that the cached texture was used and no
    // second one was made.
    EXPECT_EQ(m_presentation->GetTextureBinding(m_buffer), m_held);
    EXPECT_EQ(m_presentation->GetTextureBinding(m_image), nullptr) << "bound to the buffer, not the image";

    // Bindings keep their own reference.
    m_presentation->ReleaseStreamTextures();
    EXPECT_EQ(m_presentation->GetStreamTextureEntryCount(), 0u);
    EXPECT_EQ(m_presentation->GetTextureBinding(m_buffer), m_held);
}

// Covers both places where things go wrong: the request for a missing file, and SetTexture with a
// bad path, element or texture.
TEST_F(GuiPresentationTest, FailuresWarnAndBindNothing)
{
    ASSERT_NE(m_presentation, nullptr);
    // A file that is not there fails at once and is not asked for again.
    const std::string gone = m_folder / "textures/gone.dds";
    m_presentation->GetStreamTexture(gone);
    // The failed entry stays and keeps its key taken, so asking again adds neither an entry nor a
    // second message.
    m_presentation->GetStreamTexture(gone);
    EXPECT_EQ(CountLines(m_diagnostics.Lines(), "GUI PRESENTATION: FAILED TO STREAM TEXTURE <" + gone + ">"),
              1u);
    ASSERT_EQ(m_presentation->GetStreamTextureEntryCount(), 1u);
    EXPECT_EQ(m_presentation->GetStreamTextureEntry(0)->GetState(),
              CGuiPresentation::SStreamTexture::STATE_FAILED);
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);

    const Vireo::ELEMENTREF scene = m_presentation->GetRoot();
    // Two cases pair the failed texture with a bad element and expect the element's warning, which
    // fixes the order of checks: the element is looked at before the texture. A failed texture on
    // a good element stays silent, as its failure was reported when it was requested.
    const struct
    {
        const char* what;
        std::string path;
        Vireo::ELEMENTREF element;
        const char* warning; // null: false without a word
    } cases[] = {{"failed texture", gone, m_image, nullptr},
                 {"empty path", "", m_image, kWarnEmpty},
                 {"no such element", gone, 0x7FFFFFF0u, kWarnNoImage},
                 {"not an image", gone, scene, kWarnNoBuffer},
                 {"never asked for", "textures/never.dds", m_image, kWarnMissing}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        m_diagnostics.Clear();
        EXPECT_FALSE(m_presentation->SetTexture(entry.path, entry.element));
        const auto lines = m_diagnostics.Lines();
        // The list must match exactly, so an extra line fails the case just as a missing one does.
        if (entry.warning)
            EXPECT_EQ(lines, std::vector<std::string>{entry.warning});
        else
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(m_presentation->GetTextureBinding(m_buffer), nullptr);
}

// AddLoadedTexture takes only what the texture manager already holds. A name it does not hold is
// refused and leaves no entry behind.
TEST_F(GuiPresentationTest, HeldTextureJoinsAsLoadedWithoutARequest)
{
    ASSERT_NE(m_presentation, nullptr);
    EXPECT_FALSE(m_presentation->AddLoadedTexture("textures/unheld.dds", 0));
    EXPECT_EQ(m_presentation->GetStreamTextureEntryCount(), 0u);

    const uint32_t key = CGuiPresentation::MakeTextureKey("Arrow.dds");
    EXPECT_TRUE(m_presentation->AddLoadedTexture("Textures\\Arrow.dds", key));
    // Adding the same key again succeeds but changes nothing, so the entry count stays at one.
    EXPECT_TRUE(m_presentation->AddLoadedTexture("Textures\\Arrow.dds", key)) << "already there";
    EXPECT_EQ(m_presentation->GetStreamTextureEntryCount(), 1u);
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
    // An empty queue together with the zero pending count shows that the streamer was never
    // involved.
    EXPECT_FALSE(CResourceStreamer::GetInstance()->HasQueuedItems());
    // This overload takes the element and a ready key, so no path is needed.
    EXPECT_TRUE(m_presentation->SetTexture(m_image, key));
    EXPECT_EQ(m_presentation->GetTextureBinding(m_buffer), m_held);
    // Its key is taken: a later stream request of the same name is no new one.
    m_presentation->GetStreamTexture("Arrow.dds");
    EXPECT_EQ(m_presentation->GetStreamTextureEntryCount(), 1u);
}

// Goes through three ways of dropping a request that is still pending: release on the main thread,
// release on another thread, and destruction of the presentation. The pending count falls at once
// in all three; only the second leaves the streamer's queue for later.
TEST_F(GuiPresentationTest, ReleasingPendingTexturesWithdrawsTheirRequests)
{
    ASSERT_NE(m_presentation, nullptr);
    CResourceStreamer* streamer = CResourceStreamer::GetInstance();

    // On the main thread the request goes at once.
    m_presentation->GetStreamTexture(ArrowPath());
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 1);
    EXPECT_TRUE(streamer->HasQueuedItems());
    m_presentation->ReleaseStreamTextures();
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
    EXPECT_FALSE(streamer->HasQueuedItems());

    // Off it (the update job) the count drops at once; the streamer hears of
    // it on the UI's next update.
    m_presentation->GetStreamTexture(ArrowPath());
    // Joined at once, so the release has finished before the checks and nothing runs alongside
    // them.
    std::thread([this] { m_presentation->ReleaseStreamTextures(); }).join();
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
    // Still queued on purpose: the withdrawal waits for the main thread, and the update and its
    // finish below carry it out.
    EXPECT_TRUE(streamer->HasQueuedItems());
    m_gui->Update(0.016f);
    m_gui->FinishUpdate();
    EXPECT_FALSE(streamer->HasQueuedItems());

    // Destroying the presentation releases what it still waits for.
    m_presentation->GetStreamTexture(ArrowPath());
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 1);
    // The presentation is gone after this, so m_presentation must not be used again; the fixture's
    // destructor does not touch it.
    EXPECT_TRUE(m_gui->DestroyPresentation(m_presentation));
    EXPECT_EQ(CGuiPresentation::GetPendingStreamTextureCount(), 0);
    EXPECT_FALSE(streamer->HasQueuedItems());
}
