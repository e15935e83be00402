/*
 * Loads effect descriptions from the settings file and runs the effects created from them.
 * PlayEffect creates an effect, sets it up and queues it; PlayEffects starts the queue and moves
 * what started into the owned list, where Update drives it until it stops. GetEffect takes another
 * path: the caller owns and starts the effect, and the system keeps a weak pointer just to update
 * it. Both paths go through CreateEffect, which applies the limit on playing effects.
 */
#include "Game/Effects/EffectSystem.h"

#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"

namespace
{
using CEffectSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t EffectSystemKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string EffectFullPath(const std::string& relative)
{
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the relative path is used as it stands.
    return paths ? paths->GetFullPath(relative) : relative;
}

// Lifts the file layer's synchronous-read guard for a scope and puts the
// saved value back on every way out.
class CSyncReadScope
{
public:
    // The old value is saved in the initializer list, before the body clears the flag. Scopes can
    // therefore nest: an inner one puts back false, the outer one the value from before both.
    CSyncReadScope(int line, const char* file) : m_saved(NLibrary::g_syncLoadLock)
    {
        NLibrary::g_syncLoadLock = false;
        DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", line,
                    file, "");
    }
    ~CSyncReadScope() { NLibrary::g_syncLoadLock = m_saved; }
    // A copy would write the saved value back a second time, at the end of its own life.
    CSyncReadScope(const CSyncReadScope&) = delete;
    CSyncReadScope& operator=(const CSyncReadScope&) = delete;

private:
    bool m_saved;
};
} // namespace

CEffectSystem::CEffectSystem() = default;

CEffectSystem::~CEffectSystem() = default;

std::string CEffectSystem::BinaryFileName(const std::string& name)
{
    // Only the last ending goes: "a.b.xml" becomes "a.b.bin", and a name without a dot just gains
    // ".bin".
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bin";
}

bool CEffectSystem::InitializeSystem(const CPropertyContainer* settings)
{
    // Must stay a named local: it has to live until LoadSettings has read the settings file and
    // the effect files that it lists.
    const CSyncReadScope syncRead(__LINE__, __FILE__);
    const bool loaded = LoadSettings(settings);
    SetInitialized(loaded);
    return loaded;
}

bool CEffectSystem::LoadSettings(const CPropertyContainer* settings)
{
    std::string settingsFile;
    if (!settings || !settings->GetString(EffectSystemKey("settings_file"), settingsFile) ||
        settingsFile.empty())
    {
        DebugPrintf("CEffectSystem: no \"settings_file\"; no effects\n");
        return false;
    }
    CPropertyContainer root;
    CEffectSettingsFile file;
    const uint32_t rootKey = EffectSystemKey("zvk_effect_system");
    if (!file.Load(EffectFullPath(settingsFile), root, 1) ||
        root.GetEntryKind(rootKey) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CEffectSystem: cannot read \"zvk_effect_system\" from \"%s\"; no effects\n",
                    settingsFile.c_str());
        return false;
    }
    const CPropertyContainer& system = root.GetChild(rootKey);
    const uint32_t settingsKey = EffectSystemKey("settings");
    // Without a "settings" node the limit keeps its value, 0 at first. That still lets one effect
    // play at a time, as CreateEffect refuses only above the limit.
    if (system.GetEntryKind(settingsKey) == CPropertyContainer::kEntryChild)
        system.GetChild(settingsKey).GetInt(EffectSystemKey("max_playing_effects"), m_maxPlayingEffects);
    const uint32_t effectsKey = EffectSystemKey("effects");
    if (system.GetEntryKind(effectsKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& effects = system.GetChild(effectsKey);
        // LoadEffect reports nothing back: a bad entry is logged and skipped, and the remaining
        // ones still load.
        for (auto entry = effects.FirstChild(); entry != effects.End(); entry = effects.NextChild(entry))
            LoadEffect(effects.ChildAt(entry));
    }
    DebugPrintf("CEffectSystem: %zu effects read from \"%s\", at most %d playing\n", m_descriptions.size(),
                settingsFile.c_str(), m_maxPlayingEffects);
    return true;
}

void CEffectSystem::LoadEffect(const CPropertyContainer& entry)
{
    int32_t uid = -1;
    if (!entry.GetInt(EffectSystemKey("uid"), uid) || uid < 0)
    {
        DebugPrintf("CEffectSystem: an effect entry without a uid of 0 or more is skipped\n");
        return;
    }
    std::string name;
    if (!entry.GetString(EffectSystemKey("filename"), name) || name.empty())
    {
        DebugPrintf("CEffectSystem: effect %d names no file and is skipped\n", uid);
        return;
    }
    const std::string fileName = BinaryFileName(name);
    CPropertyContainer root;
    CEffectSettingsFile file;
    if (!file.Load(EffectFullPath(fileName), root, 2))
    {
        DebugPrintf("CEffectSystem: effect %d: cannot read \"%s\"\n", uid, fileName.c_str());
        return;
    }
    // The uid comes from the entry in the settings file and is also the map key. The description
    // enters the map only after a successful read, so a failed file leaves an earlier description
    // of that uid in place.
    auto description = std::make_shared<CEffectDescription>(uid);
    if (!description->Read(root))
    {
        DebugPrintf("CEffectSystem: effect %d: \"%s\" holds no \"zvk_effect\"\n", uid, fileName.c_str());
        return;
    }
    // With the same uid listed twice, the later entry that loads wins.
    m_descriptions[uid] = std::move(description);
}

void CEffectSystem::ShutdownSystem()
{
    // Queued requests are dropped without being started. An effect from GetEffect lives on with
    // its owner, but is no longer updated once the tracked list is empty.
    m_owned.clear();
    m_tracked.clear();
    m_queue.clear();
    m_descriptions.clear();
    SetInitialized(false);
}

// With a limit of 10, a count of 10 still creates and 11 refuses. The count changes as effects
// start and stop, so queued ones are not in it and several requests of one frame can pass the test
// together. A negative limit turns into a huge unsigned number and in practice limits nothing.
std::shared_ptr<CEffect> CEffectSystem::CreateEffect(int32_t uid)
{
    // Unsigned on purpose: a count equal to the limit still creates.
    if (ms_playingCount > uint32_t(m_maxPlayingEffects))
        return nullptr;
    const auto found = m_descriptions.find(uid);
    if (found == m_descriptions.end())
        return nullptr;
    return std::make_shared<CEffect>(found->second);
}

// The result is always true, so a true PlayEffect means that the effect was created and queued,
// not that it has started.
bool CEffectSystem::QueueRequest(std::shared_ptr<CEffect> effect, std::vector<SEffectInteractionKey> keys)
{
    auto request = std::make_shared<SEffectRequest>();
    request->effect = std::move(effect);
    request->keys = std::move(keys);
    m_queue.push_back(std::move(request));
    return true;
}

bool CEffectSystem::PlayEffect(int32_t uid, const CMatrix4f* transform, const InputMap* inputs)
{
    std::shared_ptr<CEffect> effect = CreateEffect(uid);
    if (!effect)
        return false;
    // Transform and inputs are set before queuing, so they are in place when PlayEffects calls
    // Start.
    if (transform)
        effect->SetTransform(*transform);
    if (inputs)
        for (const auto& [id, value] : *inputs)
            effect->SetInput(id, value);
    return QueueRequest(std::move(effect), {});
}

bool CEffectSystem::PlayEffect(int32_t uid, const std::vector<SEffectInteractionKey>& keys,
                               const CMatrix4f* transform, const CVector3f* velocity, const InputMap* inputs,
                               std::weak_ptr<CEffect>* handle, TargetList targets, const CVector3f* direction)
{
    // When no effect can be created, the call ends here and the caller's handle keeps its old
    // value.
    std::shared_ptr<CEffect> effect = CreateEffect(uid);
    if (!effect)
        return false;
    if (transform)
        effect->SetTransform(*transform);
    if (velocity)
        effect->SetVelocity(*velocity);
    if (inputs)
        for (const auto& [id, value] : *inputs)
            effect->SetInput(id, value);
    // An empty list leaves the targets of the new effect as they are.
    if (!targets.empty())
        effect->GetImplementation().SetTargets({targets.begin(), targets.end()});
    if (direction)
        effect->GetImplementation().SetDirection(*direction);
    // Has to come before the move below, which empties effect. The handle is weak, so it does not
    // keep the effect alive after the system lets go of it.
    if (handle)
        *handle = effect;
    return QueueRequest(std::move(effect), keys);
}

bool CEffectSystem::PlayEffect(int32_t uid, const SEffectInteractionKey& key, const CMatrix4f* transform,
                               const CVector3f* velocity, const InputMap* inputs,
                               std::weak_ptr<CEffect>* handle, TargetList targets, const CVector3f* direction)
{
    // The single key becomes a list of one, so both forms share the same setup.
    return PlayEffect(uid, std::vector<SEffectInteractionKey>{key}, transform, velocity, inputs, handle,
                      targets, direction);
}

std::shared_ptr<CEffect> CEffectSystem::GetEffect(int32_t uid)
{
    std::shared_ptr<CEffect> effect = CreateEffect(uid);
    // Tracked weakly: the caller's pointer decides how long the effect lives, and Update drops the
    // entry once it has expired. The effect is not queued, so the caller has to start it.
    if (effect)
        m_tracked.push_back(effect);
    return effect;
}

void CEffectSystem::PlayEffects()
{
    PROFILE_SCOPE("CEffectSystem::PlayEffects", "GAME");
    // Requests a starting effect makes wait for the next frame.
    std::vector<std::shared_ptr<SEffectRequest>> queue;
    // The swap also keeps the loop valid: a Start that queues another effect appends to m_queue,
    // not to the vector being walked.
    queue.swap(m_queue);
    for (const std::shared_ptr<SEffectRequest>& request : queue)
        if (request->effect->Start(request->keys))
            m_owned.push_back(request->effect);
}

void CEffectSystem::Update(float frameTime)
{
    PROFILE_SCOPE("CEffectSystem::Update", "GAME");
    for (size_t i = 0; i < m_tracked.size();)
    {
        // The locked pointer keeps the effect alive through its own Update, even if its owner lets
        // go of it meanwhile.
        const std::shared_ptr<CEffect> effect = m_tracked[i].lock();
        if (!effect)
        {
            // The index stays after an erase because the next entry has moved into this place.
            // Going by index with a fresh size each time also copes with entries appended while an
            // effect updates.
            m_tracked.erase(m_tracked.begin() + std::ptrdiff_t(i));
            continue;
        }
        effect->Update(frameTime);
        ++i;
    }
    for (size_t i = 0; i < m_owned.size();)
    {
        // Tested before the update, so an effect that stops during its Update stays in the list
        // until the next call. Tracked effects get no such test and are updated in any state.
        if (m_owned[i]->GetState() == CEffect::STATE_STOPPED)
        {
            m_owned.erase(m_owned.begin() + std::ptrdiff_t(i));
            continue;
        }
        m_owned[i]->Update(frameTime);
        ++i;
    }
}

void CEffectSystem::AddDescription(const std::shared_ptr<CEffectDescription>& description)
{
    // A null description is ignored. The key is the description's own uid, so the uid has to be
    // set before this call; changing it later does not move the entry.
    if (description)
        m_descriptions[description->GetUid()] = description;
}

std::shared_ptr<CEffectDescription> CEffectSystem::FindDescription(int32_t uid) const
{
    const auto found = m_descriptions.find(uid);
    // An unknown uid gives an empty pointer.
    return found == m_descriptions.end() ? nullptr : found->second;
}
