/*
 * Shares animation sets through weak pointers under a lower-cased base name, so a set lives only
 * as long as some caller holds it. A request by file returns a live set without touching the disk;
 * otherwise it opens the file and passes it to the stream-based load, which registers the set and
 * fills it. Paths that differ only in directory or letter case share one set.
 */
#include "Game/Animation/AnimationSetManager.h"

#include "Base/File.h"
#include "Base/Path.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationSet.h"

#include <algorithm>

namespace NAnimationSystem
{
CAnimationSetManager::CAnimationSetManager() = default;
CAnimationSetManager::~CAnimationSetManager() = default;

std::string CAnimationSetManager::MakeSetKey(const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return ToLower(GetFileName(path, false, false));
}

std::shared_ptr<CAnimationSet> CAnimationSetManager::GetAnimationSet(const std::string& name)
{
    const std::string key = MakeSetKey(name);
    // A new key and an expired entry both lock to null here, and both end in the assignment below.
    if (std::shared_ptr<CAnimationSet> live = m_sets[key].lock())
        return live;
    auto fresh = std::make_shared<CAnimationSet>();
    m_sets[key] = fresh;
    return fresh;
}

std::shared_ptr<CAnimationSet> CAnimationSetManager::LoadAnimationSet(const std::string& name,
                                                                      NLibrary::CStream& stream)
{
    std::shared_ptr<CAnimationSet> set = GetAnimationSet(name);
    // Filled once per life: a live set keeps what it read first.
    if (set->IsEmpty() && stream.IsOpen())
        set->Load(stream);
    return set;
}

std::shared_ptr<CAnimationSet> CAnimationSetManager::GetAnimationSetFromFile(const std::string& name)
{
    const auto entry = m_sets.find(MakeSetKey(name));
    if (entry != m_sets.end())
        if (std::shared_ptr<CAnimationSet> live = entry->second.lock())
            return live;
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    NLibrary::CFile file;
    if (!path.empty())
        file.Open(path, 0, true);
    return LoadAnimationSet(name, file);
}
} // namespace NAnimationSystem
