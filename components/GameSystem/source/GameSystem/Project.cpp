#include "GameSystem/Project.h"

#include "Base/Debug.h"
#include "GameSystem/GameSystemManager.h"

namespace
{
int g_createStep = 0;
int g_initializeStep = 0;

IGameSystemManager* Manager() { return CSingle<IGameSystemManager>::GetInstance(); }
} // namespace

void CProject::ResetSteps()
{
    g_createStep = 0;
    g_initializeStep = 0;
}

bool CProject::CreateSystems()
{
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
        if (manager->CreateSystemsTimeSliced(kSliceMicroseconds))
            g_createStep = 2;
        return false;
    default:
        manager->ConnectGameSystems();
        g_createStep = 0;
        return true;
    }
}

bool CProject::InitializeSystems(CProject& project)
{
    IGameSystemManager* manager = Manager();
    if (!manager)
        return false;
    switch (g_initializeStep)
    {
    case 0:
        g_initializeStep = 1;
        return false;
    case 1:
        if (manager->InitializeSystemsTimeSliced(kSliceMicroseconds, project.GetSystems()))
            g_initializeStep = 2;
        return false;
    default:
        manager->PostInitializeSystemsTimeSliced(kSliceMicroseconds, project.GetSystems());
        g_initializeStep = 0;
        return true;
    }
}

bool CProjectManager::LoadProject(const std::string& fileName)
{
    // Project files are property files, which are not read yet.
    DebugPrintf("CProjectManager: %s not read, the game systems keep their defaults\n", fileName.c_str());
    return false;
}
