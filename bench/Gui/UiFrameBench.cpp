// A frame's main-thread time with the UI update job running beside the
// frame's own work (the RUN order), against the order that waited for the
// job and drew the UI before that work. The work is a fixed spin standing in
// for the particle, road, night-light and light steps.
#include "../BenchRatio.h"
#include "Base/Conc.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"
#include "VrPres.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
constexpr int kScreens = 16;
// The spin length sets how much of the UI update can be hidden. A job longer than 400 microseconds
// can't fit beside it completely.
constexpr auto kFrameWork = std::chrono::microseconds(400);

// Makes a screen whose behaviour refers to a Lua script buffer, element 3. The tree lists the
// behaviour alone, and the script is tied to it by that reference. Its handler is empty, so the
// cost is the host's and not the script's.
std::string UiFrameScreenBytes(const std::string& name)
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", name).SetLong("duration", 10000);
    document.AddElement("behavior", 2).SetString("name", "startup").SetRef("scriptbufref", 3);
    document.AddElement("scriptbuffer", 3)
        .SetString("name", "startup script")
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "startup.lua")
        .SetLong("scriptversion", 1)
        .SetString("scriptdata", "function self:onInitialize( event )\nend\n");
    document.m_Root = {1, {{2, {}}}};
    std::string bytes;
    std::string error;
    NVrPres::WriteBGF(document, false, 4, bytes, error);
    return bytes;
}

// Keeps the main thread busy until the clock passes the end time. A sleep would give the core away
// and could overshoot, and the steady clock isn't moved by changes to the system time.
void SpinFrameWork()
{
    const auto end = std::chrono::steady_clock::now() + kFrameWork;
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

// The UI host with running screens on the real worker.
class CUiFrameHost
{
public:
    // The worker system starts before the UI host exists, and the host is registered as the
    // instance before it is initialised and loads its screens.
    CUiFrameHost()
    {
        Conc::Init();
        m_gui = std::make_unique<CQZGui>();
        CQZGui::SetInstance(m_gui.get());
        m_gui->InitializeSystem(nullptr);
        for (int i = 0; i < kScreens; ++i)
        {
            // Path and scene name are both numbered, as in "gui/screen3.agui" with the scene
            // "screen3", so the 16 screens stay distinct.
            const std::string path = "gui/screen" + std::to_string(i) + ".agui";
            const std::string bytes = UiFrameScreenBytes("screen" + std::to_string(i));
            m_gui->CreatePresentationFromMemory(path, bytes.data(), bytes.size());
            if (CGuiPresentation* screen = m_gui->FindPresentation(path))
                screen->SetRunning(true);
        }
    }
    ~CUiFrameHost()
    {
        // Both jobs are finished before the host is unregistered and destroyed, since they work on
        // its data. The worker system goes last.
        m_gui->FinishUpdate();
        m_gui->FinishRender();
        CQZGui::SetInstance(nullptr);
        m_gui.reset();
        Conc::Shutdown();
    }
    // A copy would share the one registered instance and shut the worker system down twice.
    CUiFrameHost(const CUiFrameHost&) = delete;
    CUiFrameHost& operator=(const CUiFrameHost&) = delete;
    CQZGui& Gui() { return *m_gui; }

private:
    std::unique_ptr<CQZGui> m_gui;
};

void BM_UiJobBesideTheFrameWork(benchmark::State& state)
{
    CUiFrameHost host;
    CQZGui& gui = host.Gui();
    for (auto _ : state)
    {
        gui.Update(0.016f);
        // The spin sits between starting the update and rendering, so the two overlap. With an
        // update of 300 microseconds this stretch takes about 400, against about 700 in the
        // waiting order.
        SpinFrameWork();
        gui.StartRender();
        gui.FinishRender();
    }
}
BENCHMARK(BM_UiJobBesideTheFrameWork)->Unit(benchmark::kMicrosecond);

void BM_UiJobWaitedBeforeTheFrameWork(benchmark::State& state)
{
    CUiFrameHost host;
    CQZGui& gui = host.Gui();
    for (auto _ : state)
    {
        gui.Update(0.016f);
        // Waits for the update before any frame work begins, so the update's time adds to the spin
        // instead of running beside it.
        gui.FinishUpdate();
        gui.Render();
        SpinFrameWork();
    }
}
BENCHMARK(BM_UiJobWaitedBeforeTheFrameWork)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_UiJobBesideTheFrameWork", "BM_UiJobWaitedBeforeTheFrameWork"}});
}
