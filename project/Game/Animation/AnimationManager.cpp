/*
 * Turns a resource name into a shared animation, skeleton, ragdoll, script, event track or state
 * machine. The name is hashed to a key, and a live cache entry for that key is returned as it is.
 * Otherwise the bytes come from a file or from the caller's memory, are parsed through a RAM
 * stream and are stored when parsing succeeds. Playback instances are built on these shared
 * resources, while ragdoll instances go through the pool. Each resource type has its own cache, so
 * equal keys of different types do not collide.
 */
#include "Game/Animation/AnimationManager.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Animation/TrackEvents.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace NAnimationSystem
{
namespace
{
// CStateMachine is read through a static function and the other types through their own Load. Null
// comes back on failure, which keeps a half-read resource out of the caches.
template <class T> std::shared_ptr<T> ReadAnimationResource(NLibrary::CStream& stream)
{
    auto resource = std::make_shared<T>();
    if constexpr (std::is_same_v<T, CStateMachine>)
    {
        if (!CStateMachine::Read(*resource, stream))
            return nullptr;
    }
    else if (!resource->Load(stream))
        return nullptr;
    return resource;
}

// The directory and the name are joined as they are, with no separator added here. Without a path
// manager the name is used alone.
std::string GetAnimationFilePath(const std::string& name)
{
    std::string path = name;
    if (const CPathManager* paths = CPathManager::GetInstance())
        path = paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) + name;
    return ToBackslashes(path);
}

// The whole file through the file layer, archives first. Nothing when it
// is missing or the synchronous-read lock refuses it.
bool ReadWholeAnimationFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    NLibrary::CFile file(path, 0);
    if (!file.IsOpen())
        return false;
    const int64_t size = file.GetSize();
    if (size < 0 || static_cast<uint64_t>(size) > UINT32_MAX)
        return false;
    // The buffer starts with at least 4 bytes, so even an empty file has storage to point at, and
    // is then cut to the count that was read. An empty file still counts as read and leaves the
    // parser to judge an empty stream.
    bytes.resize(std::max<size_t>(static_cast<size_t>(size), 4));
    size_t read = 0;
    file.Read(bytes.data(), 1, static_cast<size_t>(size), &read);
    bytes.resize(read);
    return true;
}
} // namespace

// The manager owns the registry and publishes it as the singleton, so it can be reached that way
// until the destructor drops it.
IAnimationManager::IAnimationManager() : m_registry(std::make_unique<CStateMachineRegistry>())
{
    CStateMachineRegistry::SetInstance(m_registry.get());
}

IAnimationManager::~IAnimationManager()
{
    m_registry.reset(); // its base clears the singleton pointer
}

// Both a/Run.x and b/run.y hash the text run, so asking for one while the other is alive in the
// same cache returns the live one. With an empty base name the key is left untouched.
bool IAnimationManager::MakeResourceKey(std::string_view name, uint32_t& key)
{
    const std::string base = GetFileName(name, false, false);
    if (base.empty())
        return false;
    key = HashLittle(base.data(), base.size(), 0);
    return true;
}

// Looks in the cache first, then reads and parses the file. Each failure returns null and stores
// nothing, so the next request for the name tries the file again.
template <class T>
std::shared_ptr<T> IAnimationManager::GetOrLoad(TResourceCache<T>& cache, const std::string& name)
{
    uint32_t key = 0;
    if (!MakeResourceKey(name, key))
        return nullptr;
    bool expired = false;
    if (std::shared_ptr<T> alive = cache.Find(key, expired))
        return alive;
    std::string path = GetAnimationFilePath(name);
    if constexpr (std::is_same_v<T, CTrackEvents>)
    {
        // The cache key was made from the name before this, so the added letter changes which file
        // is opened but not the cache entry: hit.event_track opens hit.event_trackb.
        if (GetExtension(name) == "event_track")
            path += "b";
    }
    // A missing or locked file is the file layer's to report.
    std::vector<uint8_t> bytes;
    if (!ReadWholeAnimationFile(path, bytes))
        return nullptr;
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), path);
    std::shared_ptr<T> resource = ReadAnimationResource<T>(stream);
    if (resource)
        cache.Store(key, resource);
    return resource;
}

// The caller's bytes are parsed only when no live resource has the key. Null data is treated as a
// stream of size 0, whatever the size argument says.
template <class T>
std::shared_ptr<T> IAnimationManager::GetOrLoadFromStream(TResourceCache<T>& cache, const std::string& name,
                                                          const void* data, uint32_t size)
{
    uint32_t key = 0;
    if (!MakeResourceKey(name, key))
        return nullptr;
    bool expired = false;
    if (std::shared_ptr<T> alive = cache.Find(key, expired))
        return alive;
    NLibrary::CRamStream stream(data, data ? size : 0, name);
    std::shared_ptr<T> resource = ReadAnimationResource<T>(stream);
    if (resource)
        cache.Store(key, resource);
    return resource;
}

std::shared_ptr<IAnimation> IAnimationManager::GetAnimation(const std::string& name)
{
    return GetOrLoad(m_animations, name);
}

std::shared_ptr<ISkeleton> IAnimationManager::GetSkeleton(const std::string& name)
{
    return GetOrLoad(m_skeletons, name);
}

std::shared_ptr<IRagdoll> IAnimationManager::GetRagdoll(const std::string& name)
{
    return GetOrLoad(m_ragdolls, name);
}

std::shared_ptr<CRagdollDescription> IAnimationManager::GetRagdollDescription(const std::string& name)
{
    return GetOrLoad(m_ragdollDescriptions, name);
}

std::shared_ptr<CAnimationScript> IAnimationManager::GetAnimationScript(const std::string& name)
{
    return GetOrLoad(m_animationScripts, name);
}

std::shared_ptr<CTrackEvents> IAnimationManager::GetTrackEvents(const std::string& name)
{
    return GetOrLoad(m_trackEvents, name);
}

std::shared_ptr<CStateMachine> IAnimationManager::GetStateMachine(const std::string& name)
{
    return GetOrLoad(m_stateMachines, name);
}

std::shared_ptr<IAnimation> IAnimationManager::GetAnimationFromStream(const std::string& name,
                                                                      const void* data, uint32_t size)
{
    return GetOrLoadFromStream(m_animations, name, data, size);
}

std::shared_ptr<CAnimationScript>
IAnimationManager::GetAnimationScriptFromStream(const std::string& name, const void* data, uint32_t size)
{
    return GetOrLoadFromStream(m_animationScripts, name, data, size);
}

std::shared_ptr<CTrackEvents> IAnimationManager::GetTrackEventsFromStream(const std::string& name,
                                                                          const void* data, uint32_t size)
{
    return GetOrLoadFromStream(m_trackEvents, name, data, size);
}

std::shared_ptr<CStateMachine> IAnimationManager::GetStateMachineFromStream(const std::string& name,
                                                                            const void* data, uint32_t size)
{
    return GetOrLoadFromStream(m_stateMachines, name, data, size);
}

// Each successful call makes a new instance, while the animation behind it is shared. The instance
// holds a reference, so the animation stays alive at least as long as it does.
std::shared_ptr<IAnimationInstance>
IAnimationManager::CreateAnimationInstance(const std::string& animationName)
{
    std::shared_ptr<IAnimation> animation = GetAnimation(animationName);
    if (!animation)
        return nullptr;
    return std::make_shared<IAnimationInstance>(std::move(animation));
}

std::shared_ptr<CStateMachineInstance>
IAnimationManager::CreateStateMachineInstance(const std::string& stateMachineName)
{
    std::shared_ptr<CStateMachine> machine = GetStateMachine(stateMachineName);
    if (!machine)
        return nullptr;
    return std::make_shared<CStateMachineInstance>(std::move(machine));
}

void IAnimationManager::LoadRagdollDescription(const std::string& name)
{
    m_ragdollPool.SetDescription(GetRagdollDescription(name));
}

// One ragdoll resource is fetched and handed to the pool for the whole batch. When it cannot be
// had, the pool is not touched and the result is false.
bool IAnimationManager::LoadRagdolls(const std::string& ragdollName, int count, uint32_t typeKey, void* owner,
                                     int32_t collisionGroup, uint32_t buoyancyKey)
{
    DebugPrintf(" *** Loading %d ragdolls of type %s, id: %u ***\n", count, ragdollName.c_str(), typeKey);
    std::shared_ptr<IRagdoll> ragdoll = GetRagdoll(ragdollName);
    if (!ragdoll)
        return false;
    return m_ragdollPool.CreateInstances(count, typeKey, ragdoll, owner, collisionGroup, buoyancyKey);
}

std::shared_ptr<IRagdollInstance> IAnimationManager::AcquireRagdollInstance(uint32_t typeKey, int level)
{
    return m_ragdollPool.AcquireRagdollInstance(typeKey, level);
}

void IAnimationManager::ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>& instance)
{
    m_ragdollPool.ReleaseRagdollInstance(instance);
}

const std::vector<uint32_t>* IAnimationManager::GetRagdollBoneHashes(const IRagdollInstance& instance) const
{
    return m_ragdollPool.GetBoneHashes(instance);
}

bool IAnimationManager::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("IAnimationManager::ResourceCreated", "ANAIMATION");
    // The returned pointer dies at the end of this statement. It is not looked at, so bytes that
    // fail to parse are also reported as consumed.
    GetAnimationFromStream(name, data, size);
    return true;
}

void DeclareAnimationResources()
{
    DeclareResourceClass("IAnimation", &MakeResourceCreator<IAnimation>);
    DeclareResourceClass("CStateMachine", &MakeResourceCreator<CStateMachine>);
    DeclareResourceClass("CAnimationSet", &MakeResourceCreator<CAnimationSet>);
    DeclareResourceClass("CAnimationScript", &MakeResourceCreator<CAnimationScript>);
    DeclareResourceClass("CTrackEvents", &MakeResourceCreator<CTrackEvents>);
}
} // namespace NAnimationSystem
