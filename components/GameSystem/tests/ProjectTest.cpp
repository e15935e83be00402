/*
 * Writes small project files to a temporary folder, loads them through a project manager and
 * checks what reaches the project, the path manager and the system registry. The first fixture
 * installs its own path and project managers as the global instances and takes them out again
 * afterwards. The second fixture adds a registry of numbered systems and steps the project's
 * creation and initialisation frame by frame. Those systems write to a shared log, which shows
 * which of them were started and with what settings.
 */
#include "GameSystem/Project.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "GameSystem/AppSystemCreator.h"
#include "GameSystem/GameSystemManager.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/KeepForever.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Shared by the systems of each number; the fixtures clear it, so a test sees just its own
// entries.
std::vector<std::string> g_projectLog;

// A system that records its initialisations and the "speed" of its settings.
template <int N> class TProjectSystem : public IAppSystem, public CSingle<TProjectSystem<N>>
{
public:
    const char* GetName() const override { return "TProjectSystem"; }
    bool InitializeSystem(const CPropertyContainer* settings) override
    {
        // Stays -1 when no settings are passed, so the log tells a missing container from the 7 in
        // the project file.
        int32_t speed = -1;
        if (settings)
            settings->GetInt(MakeKeyFromString("speed"), speed);
        g_projectLog.push_back("init " + Name() + " speed " + std::to_string(speed));
        return true;
    }
    bool PostInitializeSystem(const CPropertyContainer*) override
    {
        g_projectLog.push_back("post " + Name());
        return true;
    }
    // Static, so the name is available for registration before an object exists. It also differs
    // by N, while GetName returns the same text for each number.
    static std::string Name() { return "PS" + std::to_string(N); }
};

template <int N> void RegisterProjectSystem(IGameSystemManager& manager)
{
    // The name given here is the one the project file uses in its "name" values, so PS3 in the
    // file and TProjectSystem<3> must keep matching.
    manager.RegisterSystem(TProjectSystem<N>::Name().c_str(),
                           std::make_unique<CAppSystemCreator<TProjectSystem<N>>>());
}

void ProjectCoreTable(IGameSystemManager& manager) { RegisterProjectSystem<1>(manager); }

void ProjectGameTable(IGameSystemManager& manager)
{
    RegisterProjectSystem<3>(manager);
    RegisterProjectSystem<4>(manager);
    RegisterProjectSystem<5>(manager);
}

// The two children of "systems", in the container's (key) order.
std::pair<std::string, std::string> ListNamesInKeyOrder()
{
    std::pair<std::string, std::string> names{"list_one", "list_two"};
    // Key order need not follow the spelling. Without the swap PS3 and PS4 could land in the
    // second list, where the system lookup does not find them.
    if (MakeKeyFromString(names.second) < MakeKeyFromString(names.first))
        std::swap(names.first, names.second);
    return names;
}

// PS3 on with settings, PS4 off, PS5 on but only in the second list.
std::string GoodProjectText()
{
    // The enabled values below are 1 for PS3, 0 for PS4 and 2 for PS5. PS5 sits in the second list
    // to show that being enabled there does not get a system started.
    const auto [first, second] = ListNamesInKeyOrder();
    return "<object name=\"kolvenard_engine_project\">\n"
           " <object name=\"project_info\">\n"
           "  <value name=\"project_file_version\" type=\"int\">3</value>\n"
           "  <value name=\"project_name\" type=\"string\">Sample</value>\n"
           " </object>\n"
           " <object name=\"systems\">\n"
           "  <object name=\"" +
           first +
           "\">\n"
           "   <object name=\"a\"><value name=\"name\" type=\"string\">PS3</value>"
           "<value name=\"enabled\" type=\"int\">1</value>"
           "<object name=\"params\"><value name=\"speed\" type=\"int\">7</value></object></object>\n"
           "   <object name=\"b\"><value name=\"name\" type=\"string\">PS4</value>"
           "<value name=\"enabled\" type=\"int\">0</value></object>\n"
           "  </object>\n"
           "  <object name=\"" +
           second +
           "\">\n"
           "   <object name=\"c\"><value name=\"name\" type=\"string\">PS5</value>"
           "<value name=\"enabled\" type=\"int\">2</value></object>\n"
           "  </object>\n"
           " </object>\n"
           " <object name=\"paths\"><value name=\"model_directory\" "
           "type=\"string\">MyModels\\</value></object>\n"
           "</object>\n";
}

// Turns each progress call into one line of text, so a single comparison checks the arguments and
// the order of the calls together.
class CRecordingListener : public IProjectProgressListener
{
public:
    void SetRange(int first, int last) override
    {
        calls.push_back("range " + std::to_string(first) + " " + std::to_string(last));
    }
    void SetPosition(int position) override { calls.push_back("position " + std::to_string(position)); }
    void SetText(const char* text) override { calls.push_back(std::string("text ") + text); }
    void SetFileName(const char* path) override { calls.push_back(std::string("file ") + path); }
    std::vector<std::string> calls;
};

class ProjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_projectLog.clear();
        // Remembered so that TearDown can put back whatever path manager was installed before the
        // test.
        m_previousPaths = CPathManager::GetInstance();
        CPathManager::SetInstance(&m_paths);
        CProjectManager::SetInstance(&m_projects);
        // The step counters belong to the class, not to a project object, so a sequence left half
        // done by one test would otherwise carry on in the next.
        CProject::ResetSteps();
    }

    void TearDown() override
    {
        // Both global pointers must let go of the fixture's members before those are destroyed.
        CProjectManager::SetInstance(nullptr);
        CPathManager::SetInstance(m_previousPaths);
    }

    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = (m_folder / name).string();
        // The unnamed stream closes at the end of this statement, so the file is complete before a
        // test loads it. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_temp;
    // Initialised from m_temp, so it has to stay declared after it.
    std::filesystem::path m_folder{m_temp.Path()};
    CPathManager m_paths;
    CPathManager* m_previousPaths = nullptr;
    CProjectManager m_projects;
};

TEST_F(ProjectTest, GoodFileBecomesTheCurrentProject)
{
    const std::string path = WriteFile("Good.qzproj", GoodProjectText());
    ASSERT_TRUE(m_projects.LoadProject(path));
    ASSERT_TRUE(m_projects.HasCurrentProject());
    const CProject& project = *m_projects.GetCurrentProject();
    EXPECT_EQ(project.GetProjectName(), "Sample");
    EXPECT_EQ(project.GetFileVersion(), 3);
    EXPECT_EQ(project.GetFilePath(), path);
    EXPECT_EQ(m_projects.FindProject(path), m_projects.GetCurrentProject());
    // The lookup takes the path literally: one trailing space is enough to miss.
    EXPECT_EQ(m_projects.FindProject(path + " "), nullptr);

    // Only the first child of "systems" is the system list; the count sums both.
    EXPECT_EQ(project.GetSystemList().CountChildren(), 2u);
    // The 3 agrees with the sum of the enabled values, 1 + 0 + 2, and not with the two systems
    // that are switched on.
    EXPECT_EQ(project.CountEnabledSystems(), 3);

    // The paths reach the path manager, with the project file itself.
    EXPECT_EQ(m_paths.GetDirectory(CPathManager::KeyOf("ModelDirectory")), "MyModels\\");
    // The file gives a model directory and no texture directory, so this one shows that a path the
    // project leaves out still has a value.
    EXPECT_EQ(m_paths.GetDirectory(CPathManager::KeyOf("TextureDirectory")), "Textures\\");
    EXPECT_EQ(m_paths.GetDirectory(CPathManager::KeyOf("ProjectFile")), path);
}

TEST_F(ProjectTest, ListenerHearsRangePositionTextAndPath)
{
    const std::string path = WriteFile("Good.qzproj", GoodProjectText());
    CProject project;
    CRecordingListener listener;
    // Set before Load, because the calls being checked are made during it.
    project.SetProgressListener(&listener);
    CPropertyContainer root;
    ASSERT_TRUE(project.Load(path, root));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"range 0 6", "position 0", "text Loading project...",
                                                        "file " + path}));
}

TEST_F(ProjectTest, SamePathTwiceIsRefused)
{
    const std::string path = WriteFile("Good.qzproj", GoodProjectText());
    ASSERT_TRUE(m_projects.LoadProject(path));
    const std::shared_ptr<CProject> first = m_projects.GetCurrentProject();
    // The diagnostic is compared as a whole below, so anything the first load wrote has to go.
    m_diagnostics.Clear();
    EXPECT_FALSE(m_projects.LoadProject(path));
    EXPECT_EQ(m_diagnostics.Text(), "project already loaded...\n");
    EXPECT_EQ(m_projects.GetCurrentProject(), first);
    EXPECT_EQ(m_projects.GetProjectCount(), 1u);
}

TEST_F(ProjectTest, MissingOrDamagedFilesAreRefusedWithADiagnostic)
{
    const std::string good = GoodProjectText();
    // Text that breaks off or closes the wrong tag counts as damaged, while text without the
    // expected root object gets the other message. The garbage case passes its length, 14, because
    // it contains a zero byte: built from the pointer alone, the string would end after 7 bytes.
    const struct
    {
        const char* name;
        std::string text; // empty name: no file at all
        const char* diagnostic;
    } cases[] = {
        {"", "", "cannot open"},
        {"Cut.qzproj", good.substr(0, good.size() / 2), "damaged"},
        {"Mismatch.qzproj", "<object name=\"kolvenard_engine_project\"><object name=\"x\"></value></object>",
         "damaged"},
        {"Garbage.qzproj", std::string("\x01\xff<<<>>\0<value", 14), "holds no kolvenard_engine_project"},
        {"Empty.qzproj", "", "holds no kolvenard_engine_project"},
        {"Other.qzproj", "<object name=\"not_a_project\"></object>\n", "holds no kolvenard_engine_project"},
    };
    for (const auto& c : cases)
    {
        m_diagnostics.Clear();
        // An empty name picks a path that is never written, which is the case of a file that
        // cannot be opened.
        const std::string path = *c.name ? WriteFile(c.name, c.text) : (m_folder / "Missing.qzproj").string();
        EXPECT_FALSE(m_projects.LoadProject(path)) << path;
        EXPECT_NE(m_diagnostics.Text().find(c.diagnostic), std::string::npos)
            << path << ": " << m_diagnostics.Text();
        // The cases share one manager, so a failed load that left a project behind would also
        // spoil the cases after it.
        EXPECT_FALSE(m_projects.HasCurrentProject()) << path;
        EXPECT_EQ(m_projects.FindProject(path), nullptr) << path;
    }
    EXPECT_EQ(m_projects.GetProjectCount(), 0u);
    // A refused file must not announce itself to the path manager either.
    EXPECT_TRUE(m_paths.GetDirectory(CPathManager::KeyOf("ProjectFile")).empty());
}

TEST_F(ProjectTest, FindSystemNodeReadsNameEnabledAndParams)
{
    const std::string path = WriteFile("Good.qzproj", GoodProjectText());
    ASSERT_TRUE(m_projects.LoadProject(path));
    const CPropertyContainer& list = m_projects.GetCurrentProject()->GetSystemList();
    SSystemNode node;
    // The result is the return value; the node is filled in for the caller. PS3 has its own params
    // object, from which the speed of 7 is read.
    ASSERT_TRUE(CProject::FindSystemNode(&list, "PS3", node));
    EXPECT_TRUE(node.enabled);
    int32_t speed = 0;
    ASSERT_NE(node.params, nullptr);
    EXPECT_TRUE(node.params->GetInt(MakeKeyFromString("speed"), speed));
    EXPECT_EQ(speed, 7);

    // Disabled, and without params: the shared empty container.
    ASSERT_TRUE(CProject::FindSystemNode(&list, "PS4", node));
    EXPECT_FALSE(node.enabled);
    ASSERT_NE(node.params, nullptr);
    EXPECT_TRUE(node.params->IsEmpty());

    EXPECT_FALSE(CProject::FindSystemNode(&list, "PS5", node)); // only in the second list
    // A null list is a legal argument and simply finds nothing.
    EXPECT_FALSE(CProject::FindSystemNode(nullptr, "PS3", node));
}

// The registry with one core and three game systems, driven by the project
// the way the INIT state drives it.
class ProjectSystemsTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // The registry learns its systems from the two table functions and looks up a system's
        // settings through the node finder, which is how the project's list gets to it.
        CGameSystemManager::SHooks hooks;
        hooks.coreTable = &ProjectCoreTable;
        hooks.gameTable = &ProjectGameTable;
        hooks.nodeFinder = &CProject::FindSystemNode;
        m_manager = std::make_unique<CGameSystemManager>(hooks);
        // Installed before the core systems are created, and taken out in TearDown before the base
        // fixture removes its own managers.
        CSingle<IGameSystemManager>::SetInstance(m_manager.get());
        m_manager->CreateAndInitializeCoreSystems();
        // Drops what the core systems logged, leaving the log to the game systems.
        g_projectLog.clear();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the systems shut down while the registry is still installed,
        // and the base fixture goes last.
        m_manager->ShutdownSystems();
        CSingle<IGameSystemManager>::SetInstance(nullptr);
        // The destructor ends the process.
        NTest::KeepForever(std::move(m_manager));
        ProjectTest::TearDown();
    }

    // Frames until both sequences are done.
    int RunInitFrames(const CProject* project)
    {
        bool created = false;
        int frames = 0;
        // The limit keeps a sequence that never finishes from hanging the test run.
        while (frames < 100)
        {
            ++frames;
            // Once creation has reported true it is not called again, since its counter is back at
            // the start and another call would begin anew. The frame that finishes creation goes
            // straight on to the first initialisation step.
            if (!created && !(created = CProject::CreateSystems()))
                continue;
            if (CProject::InitializeSystems(project))
                break;
        }
        return frames;
    }

    std::unique_ptr<CGameSystemManager> m_manager;
};

TEST_F(ProjectSystemsTest, SystemListReachesTheRegistrysInitialisation)
{
    ASSERT_TRUE(m_projects.LoadProject(WriteFile("Good.qzproj", GoodProjectText())));
    // Register, create, connect with the empty step, initialise, post-initialise.
    EXPECT_GE(RunInitFrames(m_projects.GetCurrentProject().get()), 5);
    // PS4 is disabled and PS5 is missing from the first list, so neither gets an init or a post
    // line; hence also 1 of 3 in the diagnostic.
    EXPECT_EQ(g_projectLog, (std::vector<std::string>{"init PS3 speed 7", "post PS3"}));
    EXPECT_TRUE(TProjectSystem<3>::GetInstance()->IsInitialized());
    EXPECT_FALSE(TProjectSystem<4>::GetInstance()->IsInitialized());
    EXPECT_FALSE(TProjectSystem<5>::GetInstance()->IsInitialized());
    EXPECT_NE(m_diagnostics.Text().find("1 of 3 game systems initialised"), std::string::npos);

    // Both step counters are back at the start.
    EXPECT_FALSE(CProject::CreateSystems());
    EXPECT_FALSE(CProject::InitializeSystems(nullptr));
}

TEST_F(ProjectSystemsTest, WithoutAProjectTheSystemsExistUninitialised)
{
    // This file is never written, so there is no current project and the frames below run with a
    // null pointer.
    EXPECT_FALSE(m_projects.LoadProject((m_folder / "Tervok.qzproj").string()));
    EXPECT_GE(RunInitFrames(m_projects.GetCurrentProject().get()), 5);
    EXPECT_TRUE(g_projectLog.empty());
    // Creation does not depend on a project: the object must be there, and only its initialisation
    // is left out.
    ASSERT_NE(TProjectSystem<3>::GetInstance(), nullptr);
    EXPECT_FALSE(TProjectSystem<3>::GetInstance()->IsInitialized());
}
} // namespace
