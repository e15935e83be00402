/*
 * Plays the registered crowd sources through one shared sound instance per description uid. InitEx
 * reads the descriptions into a table indexed by uid, and LoadEx and UnloadEx take and give back
 * the banks they name. UpdateEx sorts the sources by distance, fills and starts the slots of those
 * in reach and gathers the audible ones in m_audible. Only then is each playing slot mixed from
 * that list, because the mix needs the list complete and nearest first.
 */
#include "SoundLibrary/SModCrowds.h"

#include "Base/Debug.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace
{
const uint32_t kCrowdKeyModuleSettings = CPropertyContainer::MakeKey("sound_module_settings");
const uint32_t kCrowdKeyConnectionSetups = CPropertyContainer::MakeKey("connection_setups");
const uint32_t kCrowdKeySoundDescriptions = CPropertyContainer::MakeKey("sound_descriptions");
const uint32_t kCrowdKeyUid = CPropertyContainer::MakeKey("uid");
const uint32_t kCrowdKeySoundSet = CPropertyContainer::MakeKey("sound_set");
const uint32_t kCrowdKeySoundBankId = CPropertyContainer::MakeKey("sound_bank_id");
const uint32_t kCrowdKeySoundId = CPropertyContainer::MakeKey("sound_id");
const uint32_t kCrowdKeyConnectionSetupId = CPropertyContainer::MakeKey("connection_setup_id");
const uint32_t kCrowdKeyAudibleRange = CPropertyContainer::MakeKey("audible_range");
const uint32_t kCrowdKeyMaxSize = CPropertyContainer::MakeKey("max_size");

constexpr float kMinAudibleRange = 10.0f;
// Slots are prepared this far beyond the audible range, so they are ready.
constexpr float kPrepareMargin = 100.0f;

float ClampCrowdValue(float value) { return std::clamp(value, 0.0f, 1.0f); }

std::shared_ptr<ISoundBank> CrowdBank(int32_t id)
{
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    return core ? core->GetSoundBank(id).lock() : nullptr;
}

float CrowdFocusValue(int32_t target)
{
    return CSMod_Root::HasInstance() ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(target)
                                     : CFocusSystem::kDefaultFocus;
}
} // namespace

CSMod_Crowds::CSMod_Crowds(bool enabled, uint32_t pauseCount) : CSMod_Base("Crowds", enabled, pauseCount) {}

CSMod_Crowds::~CSMod_Crowds() = default;

bool CSMod_Crowds::InitEx(const std::string& path)
{
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (root.GetEntryKind(kCrowdKeyModuleSettings) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CROWDS: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(kCrowdKeyModuleSettings);
    ReadCommonSettings(settings);
    m_connectionSetups.Load(settings.GetChild(kCrowdKeyConnectionSetups));
    // The slots are indexed by uid but counted by connection setups, so a uid at or above the
    // setup count gets no instance.
    m_instances.assign(m_connectionSetups.GetSize(), nullptr);
    ReadDescriptions(settings.GetChild(kCrowdKeySoundDescriptions));
    return !m_descriptions.empty() && !m_instances.empty();
}

void CSMod_Crowds::ReadDescriptions(const CPropertyContainer& descriptions)
{
    m_descriptions.clear();
    m_bankIds.clear();
    // Marks the uids that were really read. The table itself cannot tell, because growing it to
    // uid 5 fills the unread places 0 to 4 with default descriptions.
    std::vector<bool> known;
    for (auto it = descriptions.FirstChild(); it != descriptions.End(); it = descriptions.NextChild(it))
    {
        const CPropertyContainer& entry = descriptions.ChildAt(it);
        int32_t uid = -1;
        if (!entry.GetInt(kCrowdKeyUid, uid) ||
            entry.GetEntryKind(kCrowdKeySoundSet) != CPropertyContainer::kEntryChild)
            continue;
        const CPropertyContainer& set = entry.GetChild(kCrowdKeySoundSet);
        SDescription description;
        set.GetInt(kCrowdKeySoundBankId, description.soundBankId);
        set.GetInt(kCrowdKeySoundId, description.soundId);
        set.GetInt(kCrowdKeyConnectionSetupId, description.connectionSetupId);
        set.GetFloat(kCrowdKeyAudibleRange, description.audibleRange);
        // A range of 3 becomes 10. A missing key keeps the default, the largest float, so such a
        // crowd is audible at any distance.
        description.audibleRange = std::max(description.audibleRange, kMinAudibleRange);
        set.GetInt(kCrowdKeyMaxSize, description.maxSize);

        // The order of the tests matters: the uid must be known to be in range before it is used
        // as an index into known. max_size is a divisor later on, so 0 must not pass.
        const char* reason = nullptr;
        // The uid indexes the table: a huge one must not size it.
        if (uid < 0 || uid > CConnectionSetups::kMaxIndex)
            reason = "wrong uid";
        else if (size_t(uid) < known.size() && known[size_t(uid)])
            reason = "duplicate uid";
        else if (description.soundBankId < 0)
            reason = "invalid sound_bank_id";
        else if (description.soundId < 0)
            reason = "invalid sound_id";
        else if (description.maxSize <= 1)
            reason = "invalid max_size";
        if (reason)
        {
            DebugPrintf("CROWDS: Rejected sound description (uid = %d): %s\n", uid, reason);
            DebugPrintf("CROWDS: \t bank=%d, sound=%d, max_size=%d\n", description.soundBankId,
                        description.soundId, description.maxSize);
            continue;
        }
        if (size_t(uid) >= m_descriptions.size())
        {
            m_descriptions.resize(size_t(uid) + 1);
            known.resize(size_t(uid) + 1, false);
        }
        m_descriptions[size_t(uid)] = description;
        known[size_t(uid)] = true;
        // A bank id is kept once however many descriptions share it, so LoadEx and UnloadEx take
        // and give back one reference per bank.
        if (std::find(m_bankIds.begin(), m_bankIds.end(), description.soundBankId) == m_bankIds.end())
            m_bankIds.push_back(description.soundBankId);
    }
}

// The reference is taken before the samples are requested, and UnloadEx must run once for each
// call here to give it back. Banks the core does not have are passed over.
void CSMod_Crowds::LoadEx(bool flag)
{
    (void)flag;
    SSoundLoadOptions streamed;
    streamed.kind = 1;
    for (const int32_t id : m_bankIds)
        if (const std::shared_ptr<ISoundBank> bank = CrowdBank(id))
        {
            bank->AddRef();
            bank->Load(E_LOAD_SAMPLES, streamed, std::string());
        }
}

void CSMod_Crowds::UnloadEx()
{
    for (const int32_t id : m_bankIds)
        if (const std::shared_ptr<ISoundBank> bank = CrowdBank(id))
        {
            // Only the last release unloads, so a bank that another holder still references keeps
            // its samples.
            bank->Release();
            if (bank->GetRefCount() == 0)
                bank->Unload(E_LOAD_ALL);
        }
}

// Only disabling acts here. The stopped instances stay in their slots, and after enabling UpdateEx
// starts them again once a source is in audible range.
void CSMod_Crowds::OnEnabled(bool enabled)
{
    if (enabled)
        return;
    for (const std::shared_ptr<ISoundInstance>& instance : m_instances)
        if (instance)
            instance->Stop(true);
}

void CSMod_Crowds::SetPaused(bool paused)
{
    for (const std::shared_ptr<ISoundInstance>& instance : m_instances)
        if (instance)
            instance->SetPaused(paused);
}

void CSMod_Crowds::SetConnection(ISoundInstance& instance, const SDescription& description,
                                 int32_t connection, float value) const
{
    m_connectionSetups.Set(instance, description.connectionSetupId, connection, value);
}

// Connection 2 carries the distance to the listener and 3 the source's further value. An instance
// without a 3D interface still gets both.
void CSMod_Crowds::PlaceAtSource(ISoundInstance& instance, const SDescription& description,
                                 const ICrowdSoundSource& source) const
{
    if (ISound3DInterface* placement = instance.Get3DInterfacePointer())
        placement->SetPosition(source.GetPosition());
    SetConnection(instance, description, 2, source.GetDistanceToListener());
    SetConnection(instance, description, 3, source.GetFurtherValue());
}

// Creates the instance of a slot once, without starting it. If the bank gives none, the slot stays
// empty and a later update with the source in reach tries again.
void CSMod_Crowds::PrepareSlot(size_t uid, const SDescription& description, const ICrowdSoundSource& source)
{
    if (uid >= m_instances.size() || m_instances[uid])
        return;
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, description.soundBankId, description.soundId, m_mixer);
    if (!instance)
        return;
    // Connection 0 starts at 1; MixAudibleSources replaces it with the focus value when the
    // description has a setup.
    SetConnection(*instance, description, 0, 1.0f);
    // A size of 5 with a max_size of 20 gives 0.25, and a size of 30 is clamped to 1.
    SetConnection(*instance, description, 1, ClampCrowdValue(source.GetSize() / float(description.maxSize)));
    PlaceAtSource(*instance, description, source);
    m_instances[uid] = std::move(instance);
}

void CSMod_Crowds::UpdateEx(float dt)
{
    (void)dt;
    if (!IsEnabled() || GetPauseCount() != 0)
        return;
    m_audible.clear();
    if (m_sources.size() >= 2)
    {
        // Sources that are gone sort last and are dropped.
        std::stable_sort(
            m_sources.begin(), m_sources.end(),
            [](const std::weak_ptr<ICrowdSoundSource>& a, const std::weak_ptr<ICrowdSoundSource>& b) {
                const std::shared_ptr<ICrowdSoundSource> left = a.lock();
                const std::shared_ptr<ICrowdSoundSource> right = b.lock();
                // A live source goes before a gone one and two gone ones count as equal, which
                // keeps the ordering consistent for the sort. Live sources at the same distance
                // keep their relative order.
                if (!left || !right)
                    return left != nullptr && right == nullptr;
                return left->GetDistanceToListener() < right->GetDistanceToListener();
            });
        while (!m_sources.empty() && m_sources.back().expired())
            m_sources.pop_back();
    }
    const SDescription none;
    for (const std::weak_ptr<ICrowdSoundSource>& weak : m_sources)
    {
        const std::shared_ptr<ICrowdSoundSource> source = weak.lock();
        if (!source)
            continue;
        const int32_t uid = source->GetDescriptionUid();
        const bool described = uid >= 0 && size_t(uid) < m_descriptions.size();
        const SDescription& description = described ? m_descriptions[size_t(uid)] : none;
        const float distance = source->GetDistanceToListener();
        if (!(distance < description.audibleRange + kPrepareMargin))
            break;
        // A negative uid got past the distance test with the unlimited range of none, so it is
        // skipped here and does not end the walk.
        if (uid < 0)
            continue;
        // With an audible range of 50 the slot is filled at distances below 150, but the sound
        // starts only below 50.
        PrepareSlot(size_t(uid), description, *source);
        if (distance >= description.audibleRange)
            continue;
        // Sources of one uid share the slot, so a second one must not start an instance that
        // already plays.
        if (size_t(uid) < m_instances.size() && m_instances[size_t(uid)] &&
            !m_instances[size_t(uid)]->IsPlaying())
            m_instances[size_t(uid)]->Start();
        m_audible.push_back(source);
    }
    // Runs after the walk, because a playing slot with no entry in m_audible is stopped.
    for (size_t uid = 0; uid < m_instances.size(); ++uid)
        if (m_instances[uid] && m_instances[uid]->IsPlaying())
            MixAudibleSources(uid, *m_instances[uid]);
}

void CSMod_Crowds::MixAudibleSources(size_t uid, ISoundInstance& instance)
{
    auto ofUid = [uid](const std::shared_ptr<ICrowdSoundSource>& source) {
        return source->GetDescriptionUid() == int32_t(uid);
    };
    const auto nearest = std::find_if(m_audible.begin(), m_audible.end(), ofUid);
    if (nearest == m_audible.end())
    {
        instance.Stop(false);
        return;
    }
    const SDescription none;
    const SDescription& description = uid < m_descriptions.size() ? m_descriptions[uid] : none;
    const ICrowdSoundSource& first = **nearest;
    const float nearestDistance = first.GetDistanceToListener();
    float size = first.GetSize();
    // The other sources add to the nearest one's values by position in the list, not by connection
    // id, so sources of one uid must list their connections in the same order.
    std::vector<ICrowdSoundSource::SConnectionValue> values = first.GetConnectionValues();
    for (auto it = std::next(nearest); it != m_audible.end(); ++it)
    {
        const ICrowdSoundSource& other = **it;
        const float distance = other.GetDistanceToListener();
        if (!ofUid(*it) || !(distance < description.audibleRange))
            continue;
        // A nearest source at the listener weighs the others fully.
        const float weight = nearestDistance > 0.0f ? distance / nearestDistance : 1.0f;
        size += weight * other.GetSize();
        const std::vector<ICrowdSoundSource::SConnectionValue> more = other.GetConnectionValues();
        for (size_t k = 0; k < values.size() && k < more.size(); ++k)
            values[k].value += weight * more[k].value;
    }
    if (description.connectionSetupId != -1)
    {
        const float maxSize = float(description.maxSize);
        // The writes go in the order 1, the source's own pairs, then 0. A pair that names
        // connection 1 therefore replaces the size value, while one that names 0 is overwritten by
        // the focus.
        SetConnection(instance, description, 1, ClampCrowdValue(size / maxSize));
        for (const ICrowdSoundSource::SConnectionValue& pair : values)
            SetConnection(instance, description, pair.connection, ClampCrowdValue(pair.value / maxSize));
        SetConnection(instance, description, 0, CrowdFocusValue(GetFocusTargetId()));
    }
    // Position, distance and further value come from the nearest source alone, so the instance
    // moves over when another source becomes the nearest.
    PlaceAtSource(instance, description, first);
}
} // namespace NSoundLibrary
