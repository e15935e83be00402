#include "Game/World/Location.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"

CLocation::CLocation(bool nearVariant, IResourceWorld* world) : CResourceContainer(world), m_near(nearVariant)
{
}

CLocation::CLocation(bool nearVariant, IResourceWorld* world, CResourceStreamer& streamer)
    : CResourceContainer(world, streamer), m_near(nearVariant)
{
}

CLocation::~CLocation() = default;

std::string CLocation::ArchiveName(const std::string& path, const char* suffix)
{
    std::string name = path;
    const size_t cut = name.rfind(".location");
    if (cut != std::string::npos)
        name.erase(cut);
    return name + suffix;
}

bool CLocation::LoadVariantArchive(const std::string& path)
{
    m_path = path;
    return LoadArchive(ArchiveName(path, m_near ? ".nl" : ".fl"));
}

bool CLocation::LoadPlainArchive(const std::string& path)
{
    m_path = path;
    return LoadArchive(ArchiveName(path, ".bl"));
}

bool CLocation::LoadArchive(const std::string& fileName)
{
    // A drive letter or a leading '/' marks a path that is already whole.
    const bool absolute =
        fileName.find(':') != std::string::npos || (!fileName.empty() && fileName[0] == '/');
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = absolute || !paths ? fileName : paths->GetFullPath(fileName);
    m_loadFailed = false;
    const std::string& name = m_path.empty() ? fileName : m_path;
    if (LoadFromPath(name, path, 0, kLoaderMode))
        return true;
    DebugPrintf("Failed to load archive %s\n", name.c_str());
    return false;
}

void CLocation::OnLoadFailed()
{
    m_loadFailed = true;
    CResourceContainer::OnLoadFailed();
}
