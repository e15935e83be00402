#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <string>

// The project: the program's top-level data description, naming the game
// systems and their settings.
class CProject
{
public:
    // One step per call, once per frame, until true: register, create in
    // slices, connect.
    static bool CreateSystems();
    // The same for the initialisation: initialise in slices, then
    // post-initialise in one piece.
    static bool InitializeSystems(CProject& project);
    static void ResetSteps();

    // The "systems" node; null until project files are read.
    const CPropertyContainer* GetSystems() const { return m_systems; }

    static constexpr int64_t kSliceMicroseconds = 4000;

private:
    const CPropertyContainer* m_systems = nullptr;
};

class CProjectManager : public CSingle<CProjectManager>
{
public:
    bool LoadProject(const std::string& fileName);
    CProject& GetProject() { return m_project; }

private:
    CProject m_project;
};
