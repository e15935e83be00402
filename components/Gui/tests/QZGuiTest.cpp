/*
 * Drives the GUI system through gtest: presentations are loaded from memory or from packed sets,
 * stepped frame by frame, and judged by clocks, counts, queues and printed lines. One helper
 * builds the scenes in memory, so the line a scene's script prints follows from its name. The
 * fixture owns the GUI object, captures the diagnostics and takes a frame as update, wait, render.
 * It also compares outstanding pool blocks, so whatever a test loads must be gone once the GUI
 * object is destroyed.
 */
#include "Gui/QZGui.h"
#include "Base/Conc.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceContainer.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "Gui/GuiPresentation.h"
#include "Gui/OurLuaOutput.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace NQZGuiTest
{
// A scene whose behaviour prints once it starts and counts its updates.
std::string GuiScreenBytes(const std::string& name)
{
    // The root tree holds only scene 1 with behaviour 2 below it. Script buffer 3 stands outside
    // the tree and is reached through scriptbufref, so its number must match that reference.
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", name).SetLong("duration", 10000);
    document.AddElement("behavior", 2).SetString("name", "startup").SetRef("scriptbufref", 3);
    document.AddElement("scriptbuffer", 3)
        .SetString("name", "startup script")
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "startup.lua")
        .SetLong("scriptversion", 1)
        .SetString("scriptdata",
                   "function self:onInitialize( event )\n    print( \"" + name + " ready\" )\nend\n");
    document.m_Root = {1, {{2, {}}}};
    std::string bytes;
    std::string error;
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function
    // returning a string can't do.
    EXPECT_TRUE(NVrPres::WriteBGF(document, false, 4, bytes, error)) << error;
    return bytes;
}

bool HasGuiLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class QZGuiTest : public ::testing::Test
{
protected:
    QZGuiTest() : m_outstanding(Vireo::GetGlobalPoolManager().GetOutstandingBlocks()) {}
    ~QZGuiTest() override
    {
        // The GUI object has to go before the count is read. Members are destroyed only after this
        // body, so its blocks would still be outstanding.
        m_gui.reset();
        EXPECT_EQ(Vireo::GetGlobalPoolManager().GetOutstandingBlocks(), m_outstanding)
            << "pool blocks leaked";
    }

    void Start(const CPropertyContainer* settings = nullptr)
    {
        m_gui = std::make_unique<CQZGui>();
        CQZGui::SetInstance(m_gui.get());
        // A failing ASSERT leaves only Start, not the test that called it, so the test carries on
        // after a failed initialisation.
        ASSERT_TRUE(m_gui->InitializeSystem(settings));
    }

    // Returns what the cache holds for the path afterwards, which is the earlier presentation if
    // the key was already taken.
    CGuiPresentation* Load(const std::string& path, const std::string& bytes)
    {
        m_gui->CreatePresentationFromMemory(path, bytes.data(), bytes.size());
        return m_gui->FindPresentation(path);
    }

    void Frame(float seconds = 0.016f)
    {
        // FinishUpdate must follow Update: it ends the update just begun, and calls held back by
        // RunAfterUpdate run there.
        m_gui->Update(seconds);
        m_gui->FinishUpdate();
        m_gui->Render();
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    int32_t m_outstanding;
    std::unique_ptr<CQZGui> m_gui;
};
} // namespace NQZGuiTest
using namespace NQZGuiTest;

TEST_F(QZGuiTest, LoadedPresentationIsCachedByItsFileName)
{
    Start();
    const uint32_t before = m_gui->GetKernel()->GetPresentationCount();
    CGuiPresentation* first = Load("GUI\\LoadScreen.agui", GuiScreenBytes("loadscreen"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_gui->FindPresentation("gui/loadscreen.agui"), first);
    EXPECT_EQ(m_gui->FindPresentation("loadscreen"), first);
    EXPECT_EQ(m_gui->FindPresentation("main_menu"), nullptr);
    EXPECT_FALSE(first->IsRunning());
    EXPECT_EQ(m_gui->GetKernel()->GetPresentationCount(), before + 1);

    // Another folder and letter case: the same key, the first one found.
    CGuiPresentation* second = Load("other/LOADSCREEN.agui", GuiScreenBytes("loadscreen"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(m_gui->GetPresentationCount(), 2u);

    // The call nulls the pointer it is given, so it gets a copy. The old address stays in first
    // for the next call, which must find it no longer cached and return false.
    CGuiPresentation* gone = first;
    EXPECT_TRUE(m_gui->DestroyPresentation(gone));
    EXPECT_EQ(gone, nullptr);
    EXPECT_FALSE(m_gui->DestroyPresentation(first)) << "no longer cached";
    // The second load made a presentation of its own although the lookup kept returning the first.
    // It is still alive, hence one more than before.
    EXPECT_EQ(m_gui->GetKernel()->GetPresentationCount(), before + 1);
}

// Sets as the game packs them: the presentation inside a compressed set,
// loaded through a resource container.
TEST_F(QZGuiTest, PresentationArrivesFromItsSet)
{
    Start();
    CPathManager paths;
    paths.SetMasterRoot(m_folder / "");
    CPathManager::SetInstance(&paths);
    CQZGui::DeclareResources();
    // The declaration and the path manager are process-wide.
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        // A shared_ptr with a deleter runs it even for a null pointer, so this cleanup also
        // happens when an ASSERT leaves the test early. It is declared after paths, so the
        // instance is cleared while paths still exists, and before the factory and streamer, which
        // are destroyed first.
        ForgetResourceClass("CGuiPresentation");
        CPathManager::SetInstance(nullptr);
    });
    CResourceFactory factory;
    factory.RegisterCreators();
    CResourceStreamer streamer;
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);

    const std::string bytes = GuiScreenBytes("loadscreen");
    // The cut set comes first, while nothing is cached under the name. After the whole one its
    // lookup would find the good presentation and the check would fail.
    const struct
    {
        const char* set;
        std::string presentation;
        bool cached;
    } sets[] = {{"cut", bytes.substr(0, bytes.size() - 3), false}, {"whole", bytes, true}};
    for (const auto& entry : sets)
    {
        SCOPED_TRACE(entry.set);
        CSarcWriter writer;
        std::string packed;
        std::string error;
        ASSERT_TRUE(writer.Add("GUI\\LoadScreen.agui", entry.presentation, error) &&
                    writer.BuildCompressed(packed, 6, error))
            << error;
        m_folder.Write(std::string(entry.set) + ".blz", packed);
        m_diagnostics.Clear();
        TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(nullptr, streamer);
        ASSERT_TRUE(container->Load(std::string(entry.set) + ".bl", 0, 0));
        // The bound turns a load that never completes into a failure. At about a millisecond of
        // waiting per frame it gives up after some twenty seconds.
        for (int frame = 0; frame < 20000; ++frame)
        {
            streamer.Update();
            // The file's reads complete in alertable waits.
            NPlatform::SleepEx(1, true);
            container->Update();
            if (container->GetState() == CResourceContainer::STATE_LOADED && streamer.IsIdle())
                break;
        }
        // The container counts as loaded for the cut presentation too: a bad entry fails by
        // itself, not the set around it.
        ASSERT_EQ(container->GetState(), CResourceContainer::STATE_LOADED)
            << ::testing::PrintToString(m_diagnostics.Lines());
        EXPECT_EQ(m_gui->FindPresentation("GUI\\LoadScreen.agui") != nullptr, entry.cached);
        EXPECT_EQ(HasGuiLine(m_diagnostics.Lines(), "Could not load Vireo presentation file (loadscreen)"),
                  !entry.cached);
    }
    // The container references ended with the loop body, yet the whole set's presentation stays
    // cached in the GUI.
    EXPECT_EQ(m_gui->GetPresentationCount(), 1u);
}

TEST_F(QZGuiTest, DamagedFilesPrintTwoLinesAndCacheNothing)
{
    Start();
    const std::string bytes = GuiScreenBytes("loadscreen");
    const uint32_t before = m_gui->GetKernel()->GetPresentationCount();
    for (const size_t size : {size_t(0), size_t(7), bytes.size() / 2, bytes.size() - 1})
    {
        SCOPED_TRACE(size);
        m_diagnostics.Clear();
        m_gui->CreatePresentationFromMemory("gui/loadscreen.agui", bytes.data(), size);
        EXPECT_EQ(m_gui->FindPresentation("loadscreen"), nullptr);
        EXPECT_EQ(m_gui->GetKernel()->GetPresentationCount(), before);
        const auto lines = m_diagnostics.Lines();
        EXPECT_TRUE(HasGuiLine(lines, "GUI error deserializing presentation: "));
        EXPECT_TRUE(HasGuiLine(lines, "Could not load Vireo presentation file (loadscreen)"));
    }
    EXPECT_EQ(m_gui->GetPresentationCount(), 0u);
}

TEST_F(QZGuiTest, OnlyRunningPresentationsAdvanceAndRunTheirScripts)
{
    Start();
    CGuiPresentation* running = Load("gui/loadscreen.agui", GuiScreenBytes("loadscreen"));
    CGuiPresentation* idle = Load("gui/main_menu.agui", GuiScreenBytes("main_menu"));
    ASSERT_TRUE(running && idle);
    // Nothing running: nothing updated or applied.
    Frame();
    EXPECT_TRUE(m_gui->GetRunList().empty());
    EXPECT_EQ(running->GetClock(), 0);

    // Cleared after loading, so the script line found below must have been printed once the
    // presentation was running.
    m_diagnostics.Clear();
    running->SetRunning(true);
    Frame(0.25f);
    Frame(0.25f);
    // The clock counts milliseconds: two frames of 0.25 s add 250 each.
    EXPECT_EQ(running->GetClock(), 500);
    EXPECT_EQ(idle->GetClock(), 0);
    EXPECT_EQ(m_gui->GetRunList(), std::vector<CGuiPresentation*>{running});
    const auto lines = m_diagnostics.Lines();
    EXPECT_TRUE(HasGuiLine(lines, "LUA Print: loadscreen ready"));
    EXPECT_FALSE(HasGuiLine(lines, "main_menu ready"));

    // A clock past 22 bits starts again near 0.
    running->SetClock(CQZGui::kClockMask + 5);
    // With a mask of 22 bits, 4194303, the clock was set to 4194308, which wraps to 4. This 1 ms
    // frame brings it to 5.
    Frame(0.001f);
    EXPECT_EQ(running->GetClock(), 5);
}

TEST_F(QZGuiTest, SettingsSwitchOffOnlyTheChannelsSetToZero)
{
    struct SCase
    {
        const char* key;
        uint32_t expected;
    };
    // The first case sets only show_print, to 1, and still expects all channels, so a missing key
    // leaves its channel on.
    const SCase cases[] = {
        {nullptr, OurLuaOutput::CHANNEL_ALL},
        {"show_print", OurLuaOutput::CHANNEL_OUTPUT | OurLuaOutput::CHANNEL_ERROR},
        {"show_output", OurLuaOutput::CHANNEL_PRINT | OurLuaOutput::CHANNEL_ERROR},
        {"show_error", OurLuaOutput::CHANNEL_PRINT | OurLuaOutput::CHANNEL_OUTPUT},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.key ? c.key : "none");
        CPropertyContainer settings;
        settings.SetInt(CPropertyContainer::MakeKey("show_print"), 1);
        if (c.key)
            settings.SetInt(CPropertyContainer::MakeKey(c.key), 0);
        Start(&settings);
        EXPECT_EQ(m_gui->GetLuaOutput()->GetChannels(), c.expected);
        // Destroyed here so that the next Start doesn't build a second GUI object beside this one,
        // and while the settings it was started with still exist.
        m_gui.reset();
    }

    OurLuaOutput output(OurLuaOutput::CHANNEL_OUTPUT | OurLuaOutput::CHANNEL_ERROR);
    m_diagnostics.Clear();
    output.Print("p");
    output.Output("o");
    output.Error("e");
    EXPECT_EQ(m_diagnostics.Lines(), (std::vector<std::string>{"LUA Out: o\n", "LUA Error: e\n"}));
}

TEST_F(QZGuiTest, EventsFireInOrderAndLongNamesAreCut)
{
    Start();
    m_gui->PostEvent("first");
    m_gui->PostEvent(std::string(80, 'x').c_str());
    const auto queued = m_gui->GetQueuedEvents();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0], "first");
    EXPECT_EQ(queued[1], std::string(63, 'x'));
    EXPECT_TRUE(HasGuiLine(m_diagnostics.Lines(), "GUI event name cut"));
    Frame();
    EXPECT_TRUE(m_gui->GetQueuedEvents().empty());
}

// The real worker runs the update job while the main thread and scripts post.
TEST_F(QZGuiTest, FramesOnTheWorkerWhilePosting)
{
    Conc::Init();
    Start();
    CGuiPresentation* screen = Load("gui/loadscreen.agui", GuiScreenBytes("loadscreen"));
    ASSERT_NE(screen, nullptr);
    screen->SetRunning(true);
    std::atomic<bool> stop{false};
    // The thread uses m_gui until it is joined, so the join must precede the reset. Keep ASSERTs
    // out of the stretch between: returning with an unjoined thread terminates the program.
    std::thread poster([&] {
        // Paced like a script posting now and then, so the queue stays short.
        while (!stop.load())
        {
            m_gui->PostEvent("gui_poster_event");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int frame = 0; frame < 200; ++frame)
    {
        m_gui->Update(0.016f);
        m_gui->PostEvent("gui_main_event");
        m_gui->FinishUpdate();
        m_gui->Render();
    }
    stop.store(true);
    poster.join();
    EXPECT_EQ(screen->GetClock(), 200 * 16);
    m_gui.reset();
    Conc::Shutdown();
}

// What a script asks of main-thread systems during the update job waits for
// the job's end, in call order; outside the job it runs at once.
TEST_F(QZGuiTest, CallsDuringTheUpdateRunInOrderAfterItsWait)
{
    Start();
    std::vector<int> ran;
    // The update counts as running until FinishUpdate, however soon its work is done, so the two
    // calls below are certain to be held back.
    m_gui->Update(0.016f);
    ASSERT_TRUE(m_gui->IsUpdateRunning());
    m_gui->RunAfterUpdate([&] { ran.push_back(1); });
    m_gui->RunAfterUpdate([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    m_gui->FinishUpdate();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    m_gui->RunAfterUpdate([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    m_gui->Render();
}
