#pragma once
#include "Base/AppSystem.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/ResourceCache.h"
#include "GameSystem/Resources/ResourceHandler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace NAnimationSystem
{
class CAnimationScript;
class CRagdollDescription;
class CStateMachine;
class CStateMachineInstance;
class CStateMachineRegistry;
class CTrackEvents;
class IAnimation;
class IAnimationInstance;
class IRagdoll;
class ISkeleton;

// Every animation resource by name, each loaded once and shared while
// somebody holds it. Takes no lock: one thread at a time uses it.
class IAnimationManager : public IResourceHandler, public CSingle<IAnimationManager>, public IAppSystem
{
public:
    IAnimationManager();
    ~IAnimationManager() override;
    IAnimationManager(const IAnimationManager&) = delete;
    IAnimationManager& operator=(const IAnimationManager&) = delete;

    const char* GetName() const override { return "IAnimationManager"; }

    // Names are paths under the data root with their extension; folder,
    // letter case and extension do not tell two resources apart. Empty when
    // the resource cannot be had.
    std::shared_ptr<IAnimation> GetAnimation(const std::string& name);
    std::shared_ptr<ISkeleton> GetSkeleton(const std::string& name);
    std::shared_ptr<IRagdoll> GetRagdoll(const std::string& name);
    std::shared_ptr<CRagdollDescription> GetRagdollDescription(const std::string& name);
    std::shared_ptr<CAnimationScript> GetAnimationScript(const std::string& name);
    // A name ending ".event_track" reads the file of that name with "b" added.
    std::shared_ptr<CTrackEvents> GetTrackEvents(const std::string& name);
    std::shared_ptr<CStateMachine> GetStateMachine(const std::string& name);

    // The same caches filled from bytes already in memory; a live resource
    // of the name wins over the bytes.
    std::shared_ptr<IAnimation> GetAnimationFromStream(const std::string& name, const void* data,
                                                       uint32_t size);
    std::shared_ptr<CAnimationScript> GetAnimationScriptFromStream(const std::string& name, const void* data,
                                                                   uint32_t size);
    std::shared_ptr<CTrackEvents> GetTrackEventsFromStream(const std::string& name, const void* data,
                                                           uint32_t size);
    std::shared_ptr<CStateMachine> GetStateMachineFromStream(const std::string& name, const void* data,
                                                             uint32_t size);

    std::shared_ptr<IAnimationInstance> CreateAnimationInstance(const std::string& animationName);
    std::shared_ptr<CStateMachineInstance> CreateStateMachineInstance(const std::string& stateMachineName);

    // The pool's current description becomes this one, also when empty.
    void LoadRagdollDescription(const std::string& name);
    bool LoadRagdolls(const std::string& ragdollName, int count, uint32_t typeKey, void* owner,
                      int32_t collisionGroup, uint32_t buoyancyKey);
    // From the pool; a test's manager lends its own.
    virtual std::shared_ptr<IRagdollInstance> AcquireRagdollInstance(uint32_t typeKey, int level);
    virtual void ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>& instance);
    const std::vector<uint32_t>* GetRagdollBoneHashes(const IRagdollInstance& instance) const;

    // Streamed animation bytes: cached only while another holder keeps the
    // animation alive. Always consumed.
    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceFailed() override {}

    // HashLittle of the lower-cased name without folder and extension; no
    // value when that is empty.
    static bool MakeResourceKey(std::string_view name, uint32_t& key);

    const TResourceCache<IAnimation>& GetAnimationCache() const { return m_animations; }
    const TResourceCache<ISkeleton>& GetSkeletonCache() const { return m_skeletons; }
    const CRagdollPool& GetRagdollPool() const { return m_ragdollPool; }
    CRagdollPool& GetRagdollPool() { return m_ragdollPool; }

private:
    template <class T> std::shared_ptr<T> GetOrLoad(TResourceCache<T>& cache, const std::string& name);
    template <class T>
    std::shared_ptr<T> GetOrLoadFromStream(TResourceCache<T>& cache, const std::string& name,
                                           const void* data, uint32_t size);

    TResourceCache<CAnimationScript> m_animationScripts;
    TResourceCache<ISkeleton> m_skeletons;
    TResourceCache<CRagdollDescription> m_ragdollDescriptions;
    TResourceCache<IRagdoll> m_ragdolls;
    TResourceCache<IAnimation> m_animations;
    TResourceCache<CTrackEvents> m_trackEvents;
    TResourceCache<CStateMachine> m_stateMachines;
    CRagdollPool m_ragdollPool;
    std::unique_ptr<CStateMachineRegistry> m_registry;
};

// Hands the animation resource creators to the resource factory; called
// before the factory registers its creators.
void DeclareAnimationResources();
} // namespace NAnimationSystem
