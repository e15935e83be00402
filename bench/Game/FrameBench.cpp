// What one frame of the game costs on the CPU: the game started on the sample
// data as the README's run starts it, the render device recording (every call
// made and counted up to the rasteriser, nothing rasterised), measured per
// RUN frame: the main thread's CPU time and wall time, the time in each RUN
// step (the steps' profiler scopes), draws, state changes and bytes uploaded,
// and the physics step's own figures (its time on its worker, the bodies by
// kind, the narrow-phase pairs by shape pair, contacts deeper than 1 cm).
//
// Cases, each in a process of its own (the game is one per process):
//   sample   the sample world as it is
//   crowded  100 abstract animals, 20 of them with bodies around the player
//            (the population's crowded settings the sample tools write)
//   moving   the player carried across the terrain at 30 m/s (streaming)
//   storm    the sample world in a storm: severity 3 and full rain from
//            RUN on (2,000 streaks around the camera once the warm-up has
//            spawned them), the cloud layer flashing
//
//   FrameBench_bench [--case=NAME] [--frames=N] [--warmup=N]  (warm-up: N frames and 12 s of game time)
// Without a case every case runs in turn. The main thread's budget is 4 ms of
// CPU per RUN frame; CPU time, not wall time, since the machine may be shared.
#include "Base/Clock.h"
#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Flow/GameStates.h"
#include "Game/Player/Player.h"
#include "System/Landscape/VegetationManager.h"
#include "GameSystem/CommandLineOptions.h"
#include "GameSystem/Game.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Main/Main.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Precipitation.h"
#include "System/Weather.h"
#include "TestSupport/TempHome.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/CommandLine.h"
#include "platform/System/Process.h"
#include "platform/System/Time.h"
#include "platform/Window/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kCases[] = {"sample", "crowded", "moving", "storm"};
// The main thread's mean CPU time per frame: the sample scene's, and a
// crowded or moving one's.
double BudgetMs(const std::string& caseName) { return caseName == "sample" ? 2.0 : 4.0; }

// The storm case's weather, and what it drew: rain particles at the end and
// the flashes lighting the clouds, on average over the measured frames.
void StartStorm()
{
    if (CWeather* weather = CWeather::GetInstance())
    {
        weather->StartAt(3.0f);
        weather->SetPrecipitationNow(1.0f);
    }
}

int ActiveFlashes()
{
    const CWeather* weather = CWeather::GetInstance();
    int active = 0;
    for (int i = 0; weather && i < CWeather::kFlashCount; ++i)
        active += weather->GetFlash(i).active ? 1 : 0;
    return std::min(active, 3);
}
constexpr double kStepBudgetMs = 1.0;
constexpr float kMovingSpeed = 30.0f;
// Frames before RUN at most: INIT, the menu skipped, LOAD.
constexpr int kMaxStartFrames = 6000;

struct SOptions
{
    std::string caseName;
    int frames = 600;
    int warmup = 120;
    // The warm-up lasts this much game time too: the population gives
    // bodies to the animals around the player some seconds into the game.
    float warmupSeconds = 12.0f;
};

struct SFrame
{
    // Timed frames time each RUN step; their clock reads (a system call each)
    // are left out of the frame figures, which come from the other frames.
    bool timed = false;
    double cpuMs = 0.0;
    double wallMs = 0.0;
    uint64_t draws = 0;
    uint64_t stateChanges = 0;
    uint64_t bytesUploaded = 0;
    size_t bodies = 0;
    // The physics step this frame waited for, on its worker.
    double stepWallMs = 0.0;
    double stepCpuMs = 0.0;
    NPlatform::SPhysicsStepFigures physics;
};

struct SStepFigures
{
    std::vector<double> cpuMs; // per measured frame
    double wallMs = 0.0;
};

double Mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0.0 : sum / double(values.size());
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

bool ParseOptions(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--case=", 0) == 0)
            options.caseName = argument.substr(7);
        else if (argument.rfind("--frames=", 0) == 0)
            options.frames = std::max(1, std::atoi(argument.c_str() + 9));
        else if (argument.rfind("--warmup=", 0) == 0)
            options.warmup = std::max(0, std::atoi(argument.c_str() + 9));
        else
            return false;
    }
    return options.caseName.empty() ||
           std::find(std::begin(kCases), std::end(kCases), options.caseName) != std::end(kCases);
}

// The crowded case plays the sample data with the population's crowded
// settings in place of its own: a folder of links to the sample data where
// only that one settings file differs.
bool MakeCrowdedFolder(const fs::path& data, const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder / "Settings", error);
    for (const fs::directory_entry& entry : fs::directory_iterator(data, error))
        if (entry.path().filename() != "Settings")
            fs::create_symlink(entry.path(), folder / entry.path().filename(), error);
    for (const fs::directory_entry& entry : fs::directory_iterator(data / "Settings", error))
        if (entry.path().filename() != "animal_population.bin")
            fs::create_symlink(entry.path(), folder / "Settings" / entry.path().filename(), error);
    fs::copy_file(data / "Settings" / "animal_population_crowded.bin",
                  folder / "Settings" / "animal_population.bin", error);
    return !error;
}

void PumpMessages()
{
    NPlatform::SMessage message;
    while (NPlatform::PeekMessage(message))
    {
        NPlatform::TranslateMessage(message);
        NPlatform::DispatchMessage(message);
    }
}

NPlatform::CRenderDevice* Device()
{
    NGraphicsEngine::CGraphicsEnginePC_D3D* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
    return engine ? engine->GetDevice() : nullptr;
}

// The player carried along +x at the given speed over the ground. Half a
// metre a frame is no jump: the vegetation rings grow under their frame
// budget, as for a player on the move, not whole as after a teleport.
void MovePlayer(float& x, float dt)
{
    CPlayer* player = CPlayer::GetInstance();
    if (!player)
        return;
    x += kMovingSpeed * dt;
    CMatrix4f transform;
    transform.SetTranslation(CVector3f(x, GetTerrainHeight(CVector3f(x, 0.0f, 0.0f)), 0.0f));
    player->Teleport(transform, 0, nullptr);
    if (CVegetationManager* vegetation = CVegetationManager::GetInstance())
        vegetation->resetRequest = false;
}

void StartGame()
{
    CMain::RegisterWindowClass();
    CMain::InitSettings();
    NGraphicsEngine::SDisplaySettings display = NGraphicsEngine::g_displaySettings;
    CMain::ApplyOptions(CCommandLine(), display);
    NPlatform::WindowHandle window = CMain::CreateMainWindow(display, NPlatform::SW_SHOWNORMAL);
    display.window = window;
    NGraphicsEngine::g_displaySettings = display;
    CMain::InitProject();
    CMain::CreateGame();
}

// The physics step's own figures: its time on its worker, the bodies by
// kind, the narrow-phase pairs by shape pair and the deep contacts.
void PrintPhysics(const std::vector<SFrame>& frames)
{
    std::vector<double> wall, cpu, steps, fixed, keyframed, dynamic, asleep, ghosts;
    std::vector<double> heightField, mesh, convex, other, deep, deepResting;
    float deepest = 0.0f;
    for (const SFrame& frame : frames)
    {
        const NPlatform::SPhysicsStepFigures& f = frame.physics;
        wall.push_back(frame.stepWallMs);
        cpu.push_back(frame.stepCpuMs);
        steps.push_back(f.simulationSteps);
        fixed.push_back(f.fixedBodies);
        keyframed.push_back(f.keyframedBodies);
        dynamic.push_back(f.dynamicBodies);
        asleep.push_back(f.sleepingBodies);
        ghosts.push_back(f.ghosts);
        heightField.push_back(f.convexHeightFieldPairs);
        mesh.push_back(f.convexMeshPairs);
        convex.push_back(f.convexConvexPairs);
        other.push_back(f.otherPairs);
        deep.push_back(f.deepContacts);
        deepResting.push_back(f.deepRestingContacts);
        deepest = std::min(deepest, f.deepest);
    }
    std::printf("physics step on its worker: wall mean %.3f ms, p95 %.3f ms, worst %.3f ms; cpu mean %.3f ms; "
                "simulation steps per frame %.2f\n",
                Mean(wall), Percentile(wall, 0.95), Worst(wall), Mean(cpu), Mean(steps));
    std::printf("physics bodies: fixed %.1f, keyframed %.1f, dynamic %.1f (asleep %.1f), ghosts %.1f\n",
                Mean(fixed), Mean(keyframed), Mean(dynamic), Mean(asleep), Mean(ghosts));
    std::printf("narrow-phase pairs per step: convex-height field %.1f, convex-triangle mesh %.1f, "
                "convex-convex %.1f, other %.1f\n",
                Mean(heightField), Mean(mesh), Mean(convex), Mean(other));
    std::printf("contacts deeper than 1 cm per step: mean %.1f, worst %.0f (of bodies resting on fixed ones: "
                "mean %.1f, worst %.0f); deepest %.1f cm\n",
                Mean(deep), Worst(deep), Mean(deepResting), Worst(deepResting), double(-deepest) * 100.0);
}

void PrintReport(const std::string& caseName, const std::vector<SFrame>& frames,
                 const std::vector<std::pair<const char*, SStepFigures>>& steps,
                 const std::map<std::string, uint64_t>& drawsByTag, size_t animals)
{
    std::vector<double> cpu, wall, timedCpu, draws, changes, bytes, bodies;
    for (const SFrame& frame : frames)
    {
        bodies.push_back(double(frame.bodies));
        (frame.timed ? timedCpu : cpu).push_back(frame.cpuMs);
        if (!frame.timed)
            wall.push_back(frame.wallMs);
        draws.push_back(double(frame.draws));
        changes.push_back(double(frame.stateChanges));
        bytes.push_back(double(frame.bytesUploaded));
    }
    std::printf("\n== %s: %zu RUN frames, %zu abstract animals, with bodies %.1f on average (at most %.0f)\n",
                caseName.c_str(), frames.size(), animals, Mean(bodies), Worst(bodies));
    std::printf("%-30s %10s %10s %10s %10s\n", "RUN step", "cpu mean", "cpu p95", "cpu worst", "wall mean");
    double stepsMean = 0.0;
    for (const auto& [name, figures] : steps)
    {
        const double mean = Mean(figures.cpuMs);
        stepsMean += mean;
        std::printf("%-30s %8.3fms %8.3fms %8.3fms %8.3fms%s\n", name, mean, Percentile(figures.cpuMs, 0.95),
                    Worst(figures.cpuMs), figures.wallMs / double(std::max<size_t>(timedCpu.size(), 1)),
                    mean > kStepBudgetMs ? "  over 1 ms" : "");
    }
    std::printf("%-30s %8.3fms\n", "all RUN steps", stepsMean);
    // The frame's end draws the scene and presents it, outside every step.
    std::printf("%-30s %8.3fms\n", "rest of the frame (drawing)", Mean(timedCpu) - stepsMean);
    std::printf("draws per frame: mean %.1f, worst %.0f; state changes mean %.1f; bytes uploaded mean %.0f, "
                "worst %.0f\n",
                Mean(draws), Worst(draws), Mean(changes), Mean(bytes), Worst(bytes));
    std::printf("draws per frame by kind:");
    for (const auto& [tag, count] : drawsByTag)
        std::printf(" %s %.1f;", tag.c_str(), double(count) / double(frames.size()));
    std::printf("\n");

    PrintPhysics(frames);

    std::vector<std::pair<double, const char*>> costly;
    for (const auto& [name, figures] : steps)
        costly.emplace_back(Mean(figures.cpuMs), name);
    std::sort(costly.begin(), costly.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("%s: main-thread CPU per frame mean %.3f ms, p95 %.3f ms, worst %.3f ms (budget %.1f ms: %s); "
                "wall mean %.3f ms, p95 %.3f ms, worst %.3f ms; most expensive steps:",
                caseName.c_str(), Mean(cpu), Percentile(cpu, 0.95), Worst(cpu), BudgetMs(caseName),
                Mean(cpu) <= BudgetMs(caseName) ? "within" : "over", Mean(wall), Percentile(wall, 0.95), Worst(wall));
    for (size_t i = 0; i < costly.size() && i < 3; ++i)
        std::printf("%s %s %.3f ms", i ? "," : "", costly[i].second, costly[i].first);
    std::printf("\n");
    std::fflush(stdout);
}

int RunCase(const SOptions& options)
{
    const fs::path data = TERVOK_BENCH_DATA;
    if (!fs::exists(data / "Tervok.qzproj"))
    {
        std::fprintf(stderr, "FrameBench: no sample data at %s; build the sample_data target\n",
                     data.string().c_str());
        return 1;
    }
    setenv("TERVOK_HEADLESS", "1", 1);
    for (const char* variable : {"TERVOK_FRAMES", "TERVOK_SCRIPT", "TERVOK_CAPTURE"})
        unsetenv(variable);
    NTest::CTempHome home;
    fs::path folder = data;
    if (options.caseName == "crowded")
    {
        folder = fs::path(home.Path()) / "crowded";
        if (!MakeCrowdedFolder(data, folder))
        {
            std::fprintf(stderr, "FrameBench: the crowded data folder could not be made\n");
            return 1;
        }
    }
    InitFoundation();
    CPathManager& paths = *CPathManager::GetInstance();
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "\\");
    paths.SetDirectory(CPathManager::KeyOf("TextureDirectory"), "Textures\\");
    fs::current_path(folder);
    // As the README's run starts: past the main menu at once.
    NPlatform::SetCommandLine("/start");
    StartGame();
    NPlatform::CRenderDevice* device = Device();
    if (!device || !CGame::GetInstance())
    {
        std::fprintf(stderr, "FrameBench: the game did not start\n");
        return 1;
    }
    device->SetRecording(true);
    device->SetRasterising(false);
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (physics)
        physics->GetWorld().SetFiguresEnabled(true);

    int startFrames = 0;
    for (; g_gameState != E_GAME_RUN && startFrames < kMaxStartFrames; ++startFrames)
    {
        PumpMessages();
        CMain::Update();
        device->ClearRecord();
    }
    if (g_gameState != E_GAME_RUN)
    {
        std::fprintf(stderr, "FrameBench: RUN not reached in %d frames\n", kMaxStartFrames);
        return 1;
    }

    if (options.caseName == "storm")
        StartStorm();
    CProfileScopeStack* stack = CProfileScopeStack::GetForCurrentThread();
    CProfileTimes times;
    stack->SetTimes(&times, "RUN");
    const std::span<const CGameStateRun::SStep> runSteps = CGameStateRun::GetSteps();
    std::vector<std::pair<const char*, SStepFigures>> steps;
    for (const CGameStateRun::SStep& step : runSteps)
        steps.emplace_back(step.name, SStepFigures{});
    std::vector<SFrame> frames;
    int64_t flashes = 0;
    std::map<std::string, uint64_t> tagsBefore;
    float x = 0.0f;
    float gameSeconds = 0.0f;
    int warmup = 0;
    // The main menu comes up in the first RUN frame and pauses the game until
    // its start choice resumes it: the warm-up waits through that pause.
    for (; warmup < options.warmup || gameSeconds < options.warmupSeconds || g_gameState != E_GAME_RUN; ++warmup)
    {
        if ((g_gameState != E_GAME_RUN && g_gameState != E_GAME_PAUSE) || warmup > kMaxStartFrames)
            break;
        const Base::CClock* clock = Base::CClock::GetInstance();
        const float dt = clock ? clock->GetFrameTime() : 1.0f / 60.0f;
        if (g_gameState == E_GAME_RUN)
            gameSeconds += dt;
        if (options.caseName == "moving")
            MovePlayer(x, dt);
        PumpMessages();
        CMain::Update();
        device->ClearRecord();
    }
    for (const NPlatform::SDrawTagCount& entry : device->GetDrawsByTag())
        tagsBefore[entry.tag ? entry.tag : "other"] = entry.draws;
    for (int frame = 0; frame < options.frames && g_gameState == E_GAME_RUN; ++frame)
    {
        if (options.caseName == "moving")
        {
            const Base::CClock* clock = Base::CClock::GetInstance();
            MovePlayer(x, clock ? clock->GetFrameTime() : 1.0f / 60.0f);
        }
        // Every second frame times its steps.
        const bool timed = frame % 2 == 0;
        times.Clear();
        stack->SetTimes(timed ? &times : nullptr, "RUN");
        const NPlatform::SDeviceCounters before = device->GetCounters();
        const int64_t cpu = NPlatform::GetThreadCpuTimeNs();
        const int64_t wall = ProfileWallNs();
        PumpMessages();
        CMain::Update();
        const int64_t wallNs = ProfileWallNs() - wall;
        const int64_t cpuNs = NPlatform::GetThreadCpuTimeNs() - cpu;
        const NPlatform::SDeviceCounters& after = device->GetCounters();
        device->ClearRecord();
        const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
        SFrame record;
        record.timed = timed;
        record.cpuMs = double(cpuNs) * 1e-6;
        record.wallMs = double(wallNs) * 1e-6;
        record.draws = after.draws - before.draws;
        record.stateChanges = after.stateChanges - before.stateChanges;
        record.bytesUploaded = after.bytesUploaded - before.bytesUploaded;
        record.bodies = population ? population->GetSpawnedAnimals().size() : 0;
        if (physics)
        {
            record.stepWallMs = double(physics->GetLastStepWallNs()) * 1e-6;
            record.stepCpuMs = double(physics->GetLastStepCpuNs()) * 1e-6;
            record.physics = physics->GetWorld().GetStepFigures();
        }
        frames.push_back(record);
        flashes += ActiveFlashes();
        if (!timed)
            continue;
        for (auto& [name, figures] : steps)
        {
            const CProfileTimes::SEntry* entry = times.Find(name);
            figures.cpuMs.push_back(entry ? double(entry->cpuNs) * 1e-6 : 0.0);
            figures.wallMs += entry ? double(entry->wallNs) * 1e-6 : 0.0;
        }
    }
    stack->SetTimes(nullptr);
    std::map<std::string, uint64_t> drawsByTag;
    for (const NPlatform::SDrawTagCount& entry : device->GetDrawsByTag())
    {
        const std::string tag = entry.tag ? entry.tag : "other";
        drawsByTag[tag] += entry.draws - tagsBefore[tag];
        tagsBefore[tag] = entry.draws;
    }
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    size_t animals = 0;
    if (population)
        for (const auto& each : population->GetPopulations())
            animals += each->GetAnimalCount();
    PrintReport(options.caseName, frames, steps, drawsByTag, animals);
    if (options.caseName == "storm")
    {
        const CWeather* weather = CWeather::GetInstance();
        const CPrecipitation* rain = weather ? weather->GetPrecipitation() : nullptr;
        std::printf("storm: %u rain particles at the end, %.2f flashes lighting the clouds a frame\n",
                    rain ? rain->GetCount() : 0u, frames.empty() ? 0.0 : double(flashes) / double(frames.size()));
    }
    std::printf("(%d frames to reach RUN, %d warming up over %.1f s of game time%s)\n", startFrames, warmup,
                double(gameSeconds), frames.size() < size_t(options.frames) ? "; RUN left early" : "");
    std::fflush(stdout);
    // The game is not taken down: the figures are out, the process ends here.
    std::error_code error;
    fs::current_path(data, error);
    fs::remove_all(home.Path(), error);
    std::_Exit(frames.empty() ? 1 : 0);
}

int RunEveryCase(const char* self, const SOptions& options)
{
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    int failed = 0;
    for (const char* name : kCases)
    {
        std::vector<std::string> arguments = {"--case=" + std::string(name),
                                              "--frames=" + std::to_string(options.frames),
                                              "--warmup=" + std::to_string(options.warmup)};
        long process = 0;
        if (!NPlatform::StartProcess(program.empty() ? self : program, arguments, std::string(), &process))
        {
            std::fprintf(stderr, "FrameBench: case %s did not start\n", name);
            ++failed;
            continue;
        }
        if (NPlatform::WaitForProcess(process) != 0)
        {
            std::fprintf(stderr, "FrameBench: case %s failed\n", name);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: FrameBench_bench [--case=sample|crowded|moving|storm] [--frames=N] "
                             "[--warmup=N]\n");
        return 2;
    }
    if (options.caseName.empty())
        return RunEveryCase(argv[0], options);
    return RunCase(options);
}
