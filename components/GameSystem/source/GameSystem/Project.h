#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SSystemNode;

// Told how far the project has loaded; who shows it is the listener's business.
class IProjectProgressListener
{
public:
    virtual ~IProjectProgressListener() = default;
    virtual void SetRange(int first, int last) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void SetText(const char* text) = 0;
    virtual void SetFileName(const char* path) = 0;
};

// The project: the program's top-level data description, one property file
// that names the project, lists the game systems with their settings and
// overrides the data directories.
class CProject
{
public:
    // Reads the file (always the text form) into root and keeps copies of
    // its parts. False, with a diagnostic, when the file does not open, is
    // damaged or holds no project.
    bool Load(const std::string& path, CPropertyContainer& root);

    // The "enabled" values summed over every child of every child of "systems".
    int CountEnabledSystems() const;

    // One step per call, once per frame, until true: register, create in
    // slices, connect.
    static bool CreateSystems();
    // The same for the initialisation: an empty step, initialise in slices,
    // then post-initialise in one piece. A null project initialises nothing.
    static bool InitializeSystems(const CProject* project);
    static void ResetSteps();

    // The registry's lookup of one system in the system list: the first
    // child whose "name" is name.
    static bool FindSystemNode(const CPropertyContainer* systems, const char* name, SSystemNode& node);

    void SetProgressListener(IProjectProgressListener* listener) { m_progressListener = listener; }
    const std::string& GetFilePath() const { return m_filePath; }
    const std::string& GetProjectName() const { return m_projectName; }
    int GetFileVersion() const { return m_fileVersion; }
    const CPropertyContainer& GetProjectInfo() const { return m_projectInfo; }
    const CPropertyContainer& GetSystems() const { return m_systems; }
    // A copy of the first child of "systems": what the registry reads.
    const CPropertyContainer& GetSystemList() const { return m_systemList; }
    const CPropertyContainer& GetPaths() const { return m_paths; }

    static constexpr int64_t kSliceMicroseconds = 4000;

private:
    IProjectProgressListener* m_progressListener = nullptr;
    std::string m_filePath;
    std::string m_projectName;
    int m_fileVersion = 0;
    CPropertyContainer m_projectInfo;
    CPropertyContainer m_systems;
    CPropertyContainer m_systemList;
    CPropertyContainer m_paths;
};

// The loaded projects, in load order, and the current one.
class CProjectManager : public CSingle<CProjectManager>
{
public:
    // Hands the registry its lookup of the project's system list.
    CProjectManager();

    // False when the path is already loaded or the project does not load.
    bool LoadProject(const std::string& path);
    // The first loaded project whose path is exactly path.
    std::shared_ptr<CProject> FindProject(const std::string& path) const;
    void SetCurrentProject(std::shared_ptr<CProject> project);
    const std::shared_ptr<CProject>& GetCurrentProject() const { return m_currentProject; }
    bool HasCurrentProject() const { return m_hasCurrentProject; }
    size_t GetProjectCount() const { return m_projects.size(); }

private:
    std::vector<std::shared_ptr<CProject>> m_projects;
    std::shared_ptr<CProject> m_currentProject;
    bool m_hasCurrentProject = false;
};
