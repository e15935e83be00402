/*
 * Loads a project file into a CProject, steps the creation and initialisation of the game systems,
 * and keeps the list of loaded projects. CProject::Load checks the file before it copies the parts
 * it needs out of the property tree. CreateSystems and InitializeSystems are then called again and
 * again until they return true; their progress sits in two counters shared by the whole process,
 * not in a project. CProjectManager makes each newly loaded project the current one.
 */
#include "GameSystem/Project.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyFile.h"
#include "GameSystem/GameSystemManager.h"

#include <algorithm>

namespace
{
using CProjectFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Each sequence starts over once its last step has run.
int g_createStep = 0;
int g_initializeStep = 0;

IGameSystemManager* Manager() { return CSingle<IGameSystemManager>::GetInstance(); }

// The property tree is searched by hashed key, so the names are hashed once, when Keys() is first
// called, and reused from then on.
struct SProjectKeys
{
    uint32_t project = MakeKeyFromString("kolvenard_engine_project");
    uint32_t projectInfo = MakeKeyFromString("project_info");
    uint32_t fileVersion = MakeKeyFromString("project_file_version");
    uint32_t projectName = MakeKeyFromString("project_name");
    uint32_t systems = MakeKeyFromString("systems");
    uint32_t paths = MakeKeyFromString("paths");
    uint32_t name = MakeKeyFromString("name");
    uint32_t enabled = MakeKeyFromString("enabled");
    uint32_t params = MakeKeyFromString("params");
};

const SProjectKeys& Keys()
{
    static const SProjectKeys keys;
    return keys;
}

// Counts only what follows the core systems in the created list. With 20 created and 5 of them
// core, entries 5 to 19 are looked at and the total printed is 15.
void ReportInitializedGameSystems()
{
    const auto* manager = dynamic_cast<const CGameSystemManager*>(Manager());
    if (!manager)
        return;
    const auto& created = manager->GetCreated();
    // Clamped to the list's size: a core count of 5 with only 3 systems created gives an empty
    // range instead of an iterator past the end.
    const size_t first = std::min(size_t(manager->GetCoreCount()), created.size());
    const auto initialized = std::count_if(created.begin() + std::ptrdiff_t(first), created.end(),
                                           [](const CGameSystemManager::SCreated& entry) {
                                               return entry.system && entry.system->IsInitialized();
                                           });
    DebugPrintf("CProject: %td of %zu game systems initialised\n", initialized, created.size() - first);
}
} // namespace

// The members are written only after the file has opened, parsed to its end and shown a project
// node, so a refused file leaves the project as it was. The caller's root is filled by the parse
// even when the result is false.
bool CProject::Load(const std::string& path, CPropertyContainer& root)
{
    CProjectFile file;
    if (!file.Load(path, root, 0))
    {
        DebugPrintf("CProject: cannot open the project file %s\n", path.c_str());
        return false;
    }
    // A file cut short or malformed would give a project with half its
    // systems: refuse it rather than run on it.
    if (file.GetLastParseResult() != CSimpleXMLParser::PARSE_FINISHED)
    {
        DebugPrintf("CProject: the project file %s is damaged\n", path.c_str());
        return false;
    }
    const SProjectKeys& keys = Keys();
    if (root.GetEntryKind(keys.project) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CProject: %s holds no kolvenard_engine_project\n", path.c_str());
        return false;
    }

    m_filePath = path;
    const CPropertyContainer& project = std::as_const(root).GetChild(keys.project);
    m_projectInfo = project.GetChild(keys.projectInfo);
    m_projectInfo.GetInt(keys.fileVersion, m_fileVersion);
    m_projectInfo.GetString(keys.projectName, m_projectName);

    m_systems = project.GetChild(keys.systems);
    // Only the first child of "systems" becomes the system list. Without a child the list stays as
    // it was, which is empty in a new project.
    const auto first = m_systems.FirstChild();
    if (first != m_systems.End())
        m_systemList = m_systems.ChildAt(first);

    m_paths = project.GetChild(keys.paths);
    if (CPathManager* paths = CPathManager::GetInstance())
    {
        paths->ReadSettings(m_paths);
        paths->SetDirectory(CPathManager::KeyOf("ProjectFile"), path);
    }

    if (m_progressListener)
    {
        // The range is twice the enabled count, so three enabled systems give 0 to 6.
        const int enabled = CountEnabledSystems();
        m_progressListener->SetRange(0, 2 * enabled);
        m_progressListener->SetPosition(0);
        m_progressListener->SetText("Loading project...");
        m_progressListener->SetFileName(path.c_str());
    }
    return true;
}

// Adds the values themselves, so entries of 1, 0 and 1 give 2, and an entry without a readable
// value adds nothing.
int CProject::CountEnabledSystems() const
{
    int count = 0;
    for (auto list = m_systems.FirstChild(); list != m_systems.End(); list = m_systems.NextChild(list))
    {
        const CPropertyContainer& systems = m_systems.ChildAt(list);
        for (auto system = systems.FirstChild(); system != systems.End(); system = systems.NextChild(system))
        {
            int32_t enabled = 0;
            systems.ChildAt(system).GetInt(Keys().enabled, enabled);
            count += enabled;
        }
    }
    return count;
}

// On a miss the node is left untouched. On a hit its params point into the given list, so the list
// must outlive the node and stay unchanged while it is used. A system without a readable "enabled"
// counts as disabled.
bool CProject::FindSystemNode(const CPropertyContainer* systems, const char* name, SSystemNode& node)
{
    if (!systems || !name)
        return false;
    const SProjectKeys& keys = Keys();
    for (auto entry = systems->FirstChild(); entry != systems->End(); entry = systems->NextChild(entry))
    {
        const CPropertyContainer& system = systems->ChildAt(entry);
        std::string systemName;
        if (!system.GetString(keys.name, systemName) || systemName != name)
            continue;
        bool enabled = false;
        system.GetBool(keys.enabled, enabled);
        node.enabled = enabled;
        node.params = &system.GetChild(keys.params);
        return true;
    }
    return false;
}

// The counters outlive any project, so a sequence given up halfway would otherwise go on from its
// old step when the next one begins.
void CProject::ResetSteps()
{
    g_createStep = 0;
    g_initializeStep = 0;
}

// If creation needs three slices, true comes on the fifth call: one to register, three to create,
// one to connect. Without a manager the answer is false and the step does not move.
bool CProject::CreateSystems()
{
    PROFILE_SCOPE("CProject::CreateSystems", "GAME");
    IGameSystemManager* manager = Manager();
    if (!manager)
        return false;
    switch (g_createStep)
    {
    case 0:
        manager->RegisterGameSystems();
        g_createStep = 1;
        return false;
    case 1:
        // The step moves on only when the manager reports that all is created; until then each
        // frame comes back here for another slice.
        if (manager->CreateSystemsTimeSliced(kSliceMicroseconds))
            g_createStep = 2;
        return false;
    default:
        manager->ConnectGameSystems();
        g_createStep = 0;
        return true;
    }
}

// The project should stay the same from the first call to the last, because its system list is
// fetched again on each one while the step is kept between them.
bool CProject::InitializeSystems(const CProject* project)
{
    PROFILE_SCOPE("CProject::InitializeSystems", "GAME");
    IGameSystemManager* manager = Manager();
    if (!manager)
        return false;
    const CPropertyContainer* systemList = project ? &project->GetSystemList() : nullptr;
    switch (g_initializeStep)
    {
    case 0:
        g_initializeStep = 1;
        return false;
    case 1:
        if (manager->InitializeSystemsTimeSliced(kSliceMicroseconds, systemList))
            g_initializeStep = 2;
        return false;
    default:
        manager->PostInitializeSystemsTimeSliced(kSliceMicroseconds, systemList);
        // Back to the start before reporting, so the next call after true begins a whole new
        // sequence.
        g_initializeStep = 0;
        ReportInitializedGameSystems();
        return true;
    }
}

CProjectManager::CProjectManager() = default;

// Paths are compared as plain text, so "a.xml" and "./a.xml" count as two projects. A project that
// fails to load is dropped, and the list and the current project do not change.
bool CProjectManager::LoadProject(const std::string& path)
{
    if (FindProject(path))
    {
        DebugPrintf("project already loaded...\n");
        return false;
    }
    auto project = std::make_shared<CProject>();
    CPropertyContainer root;
    if (!project->Load(path, root))
        return false;
    DebugPrintf("CProjectManager: project \"%s\" loaded from %s, %d systems enabled\n",
                project->GetProjectName().c_str(), path.c_str(), project->CountEnabledSystems());
    // Passed by copy, because the pointer is still needed for the list, into which it is moved
    // next.
    SetCurrentProject(project);
    m_projects.push_back(std::move(project));
    return true;
}

std::shared_ptr<CProject> CProjectManager::FindProject(const std::string& path) const
{
    for (const std::shared_ptr<CProject>& project : m_projects)
        if (project && project->GetFilePath() == path)
            return project;
    return nullptr;
}

void CProjectManager::SetCurrentProject(std::shared_ptr<CProject> project)
{
    // Tested before the move, which leaves the parameter null.
    m_hasCurrentProject = project != nullptr;
    m_currentProject = std::move(project);
}
