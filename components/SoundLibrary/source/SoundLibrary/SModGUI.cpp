/*
 * Plays sounds on numbered layers, each with its own limits on how many sounds run and how often
 * one may start. PlaySlot and PlayMusic only queue a request under a lock; UpdateEx later takes it
 * out, creates the sound and hands it to the layer's fifo. Resets wait in a second queue with its
 * own lock and are carried out at the end of the update. InitEx reads the layer table and the bank
 * list, so it has to run before LoadEx, and until it has filled the table requests are refused.
 */
#include "SoundLibrary/SModGUI.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace
{
uint32_t GuiKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CSMod_GUI::CSMod_GUI(bool enabled, uint32_t pauseCount) : CSMod_Base("GUI", enabled, pauseCount) {}

// The bank list is cleared first, so a failed call leaves no banks from an earlier one. False also
// comes back when no usable bank is named, and by then the mixer and the layers have already been
// taken over.
bool CSMod_GUI::InitEx(const std::string& path)
{
    PROFILE_SCOPE("CSMod_GUI::InitEx", "SOUND");
    m_preloadedBanks.clear();
    CPropertyContainer root;
    if (path.empty() || !LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(GuiKey("sound_module_settings")))
    {
        DebugPrintf("CSMod_GUI: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(GuiKey("sound_module_settings"));
    if (settings.HasChild(GuiKey("mixer_settings")))
    {
        const CPropertyContainer& mixer = settings.GetChild(GuiKey("mixer_settings"));
        ReadMixer(mixer, *this);
        if (!mixer.Contains(GuiKey("mixer_id_music")) || !mixer.GetInt(GuiKey("mixer_id_music"), m_musicMixerId))
            m_musicMixerId = 1;
    }
    if (settings.HasChild(GuiKey("layers")))
        ReadLayers(settings.GetChild(GuiKey("layers")));
    if (settings.HasChild(GuiKey("preloaded_soundbanks")))
    {
        const CPropertyContainer& banks = settings.GetChild(GuiKey("preloaded_soundbanks"));
        for (auto v = banks.FirstValue(); v != banks.End(); v = banks.NextValue(v))
        {
            const CPropertyValue& item = banks.ValueAt(v);
            int32_t id = -1;
            // Values of another type and negative ids are passed over without a message.
            if (item.GetType() == CPropertyValue::kTypeInt && item.GetInt(id) && id >= 0)
                m_preloadedBanks.push_back(id);
        }
    }
    if (m_preloadedBanks.empty())
        DebugPrintf("CSMod_GUI: \"%s\" names no preloaded sound bank\n", path.c_str());
    return !m_preloadedBanks.empty();
}

void CSMod_GUI::ReadLayers(const CPropertyContainer& layers)
{
    int32_t defaultLayer = 0;
    layers.GetInt(GuiKey("default_layer"), defaultLayer);
    // One slot per entry is only a first guess, because ids may have gaps. Ids 0, 1 and 7 start
    // with three slots and grow to eight; slots 2 to 6 keep the defaults of SGuiLayer.
    std::vector<SGuiLayer> table(layers.CountChildren());
    for (auto it = layers.FirstChild(); it != layers.End(); it = layers.NextChild(it))
    {
        const CPropertyContainer& entry = layers.ChildAt(it);
        int32_t id = -1;
        entry.GetInt(GuiKey("layer_id"), id);
        if (id < 0)
            continue;
        if (id > kMaxLayerId)
        {
            DebugPrintf("CSMod_GUI: layer id %d is above %d; left out\n", id, kMaxLayerId);
            continue;
        }
        if (size_t(id) >= table.size())
            table.resize(size_t(id) + 1);
        // Taken after the resize, which could move the table and leave the reference dangling.
        SGuiLayer& layer = table[size_t(id)];
        int32_t maxSounds = 2;
        entry.GetInt(GuiKey("max_sounds"), maxSounds);
        // The two limits add up to max_sounds: 4 gives 3 and 1, a missing value counts as 2 and
        // gives 1 and 1, and 1 gives 1 and 0. Zero or less leaves the fifo's own limits.
        if (maxSounds >= 2)
            layer.fifo.SetLimits(uint32_t(maxSounds - 1), 1);
        else if (maxSounds == 1)
            layer.fifo.SetLimits(1, 0);
        if (entry.Contains(GuiKey("force_focus")))
        {
            layer.forceFocus = true;
            entry.GetFloat(GuiKey("force_focus"), layer.forceFocusValue);
        }
        if (entry.Contains(GuiKey("mixer_id")))
            entry.GetInt(GuiKey("mixer_id"), layer.mixerId);
        int32_t triggers = 0;
        // Zero is accepted and keeps the layer from starting anything.
        if (entry.Contains(GuiKey("max_triggers_per_frame")) &&
            entry.GetInt(GuiKey("max_triggers_per_frame"), triggers) && triggers >= 0)
            layer.maxTriggersPerFrame = triggers;
        if (entry.Contains(GuiKey("min_trigger_dt")))
        {
            entry.GetFloat(GuiKey("min_trigger_dt"), layer.minTriggerDt);
            // The first sound is not held back.
            layer.timeSinceTrigger = layer.minTriggerDt;
        }
        if (entry.Contains(GuiKey("queueable")))
        {
            int32_t queueable = 0;
            layer.queueable = entry.GetInt(GuiKey("queueable"), queueable) && queueable != 0;
        }
        if (entry.Contains(GuiKey("max_laytency")))
            entry.GetFloat(GuiKey("max_laytency"), layer.maxLatency);
    }
    // The table is built outside the lock and moved in whole, so PlaySlot never meets a half-read
    // one. A negative default keeps the previous default layer.
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_layers = std::move(table);
    m_defaultLayer = defaultLayer >= 0 ? defaultLayer : m_defaultLayer;
}

void CSMod_GUI::LoadEx(bool flag)
{
    (void)flag;
    // Banks that fail are removed here, so UnloadEx releases only those whose load was accepted.
    std::erase_if(m_preloadedBanks, [](int32_t id) {
        if (LoadSoundBank(E_LOAD_ALL, id) != E_STATE_UNLOADED)
            return false;
        DebugPrintf("CSMod_GUI: sound bank %d did not load; forgotten\n", id);
        return true;
    });
}

void CSMod_GUI::UnloadEx()
{
    {
        // The layers go before the banks their sounds came from. Requests still queued are dropped
        // by the next update, which finds no layer for them.
        std::lock_guard<std::mutex> lock(m_requestLock);
        m_layers.clear();
    }
    for (const int32_t id : m_preloadedBanks)
        UnloadSoundBank(id);
}

void CSMod_GUI::SetPaused(bool paused)
{
    for (SGuiLayer& layer : m_layers)
        layer.fifo.SetPaused(paused);
    if (paused)
        return;
    // Resuming empties the queue, so requests still waiting at that moment never start.
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_requests.clear();
}

void CSMod_GUI::StopAll()
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_layers.clear();
    m_requests.clear();
}

void CSMod_GUI::PlaySlot(int32_t bankId, int32_t soundId, int32_t layer, int32_t mixerId,
                         bool ignoreMixerModulation)
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (layer < 0 || size_t(layer) >= m_layers.size())
        layer = m_defaultLayer;
    // An empty table, or a default outside it, leaves the request nowhere to go.
    if (size_t(layer) >= m_layers.size())
    {
        DebugPrintf("CSMod_GUI: no layer for bank %d sound %d; request refused\n", bankId, soundId);
        return;
    }
    const SGuiLayer& target = m_layers[size_t(layer)];
    const SGuiSoundRequest request{bankId, soundId, layer, mixerId, ignoreMixerModulation, 0.0f};
    // A queueable layer takes every request and has its limits applied in UpdateEx. For other
    // layers the decision falls here, and a refused request is lost.
    if (target.queueable)
    {
        m_requests.push_back(request);
        return;
    }
    // The timer restarts in StartRequest, not here, so several requests made between two updates
    // can all pass the time test.
    if (int64_t(m_requests.size()) < target.maxTriggersPerFrame && target.minTriggerDt <= target.timeSinceTrigger)
        m_requests.push_back(request);
}

void CSMod_GUI::PlayMusic(int32_t bankId, int32_t soundId)
{
    if (GetPauseCount() == 0)
        PlaySlot(bankId, soundId, kMusicLayer, m_musicMixerId, false);
}

// Nothing stops until the next update. An id outside the table is ignored there, and -1 stops all
// layers.
void CSMod_GUI::ResetLayer(int32_t layer)
{
    std::lock_guard<std::mutex> lock(m_resetLock);
    m_resetRequests.push_back(layer);
}

void CSMod_GUI::ResetAllLayers()
{
    std::lock_guard<std::mutex> lock(m_resetLock);
    m_resetRequests.push_back(-1);
}

size_t CSMod_GUI::GetPendingRequestCount() const
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    return m_requests.size();
}

std::vector<CSMod_GUI::SGuiSoundRequest> CSMod_GUI::GetPendingRequests() const
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    return m_requests;
}

std::vector<int32_t> CSMod_GUI::GetPendingResets() const
{
    std::lock_guard<std::mutex> lock(m_resetLock);
    return m_resetRequests;
}

void CSMod_GUI::UpdateEx(float dt)
{
    PROFILE_SCOPE("CSMod_GUI::UpdateEx", "SOUND");
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        for (SGuiLayer& layer : m_layers)
        {
            layer.triggersThisFrame = 0;
            // Timers advance before the requests are judged, so this frame's time already counts.
            layer.timeSinceTrigger += dt;
            if (GetPauseCount() == 0)
                layer.fifo.ReleaseStopped();
        }
        // Returning true removes the request, whether it was started, failed or grew too old.
        std::erase_if(m_requests, [this, dt](SGuiSoundRequest& request) {
            // Queued before the table was emptied: nowhere to play.
            if (size_t(request.layer) >= m_layers.size())
                return true;
            SGuiLayer& layer = m_layers[size_t(request.layer)];
            if (!layer.queueable)
            {
                StartRequest(request);
                return true;
            }
            if (layer.triggersThisFrame < layer.maxTriggersPerFrame && layer.minTriggerDt <= layer.timeSinceTrigger)
            {
                // Counted before the start, so a failed start also uses up one of the frame's
                // triggers.
                ++layer.triggersThisFrame;
                StartRequest(request);
                return true;
            }
            // Age is tested before it grows, so even a latency of 0 gives one try. With 0.05 and
            // updates of 0.02 the tested ages are 0, 0.02, 0.04 and 0.06, and the fourth try is
            // the last.
            if (layer.maxLatency <= request.age)
                return true;
            request.age += dt;
            return false;
        });
    }
    // Runs after the starts, so a reset also stops sounds begun in this same update.
    ApplyResets();
}

// Expects m_requestLock to be held and the layer index to be checked already. A failed request is
// not tried again.
bool CSMod_GUI::StartRequest(const SGuiSoundRequest& request)
{
    SGuiLayer& layer = m_layers[size_t(request.layer)];
    layer.mixerId = request.mixerId >= 0 ? request.mixerId : -1;
    if (request.soundId < 0 || request.bankId < 0)
    {
        DebugPrintf("CSMod_GUI: bank %d sound %d names no sound; request dropped\n", request.bankId,
                    request.soundId);
        return false;
    }
    if (!m_missingSounds.Admit(request.bankId, request.soundId))
        return false;
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, request.bankId, request.soundId, m_mixer);
    if (!instance)
        return false;
    instance->SetIgnoreMixerModulation(request.ignoreMixerModulation);
    // Set before Start so that the sound begins with the forced value.
    if (layer.forceFocus)
        instance->SetParameterValue(0, layer.forceFocusValue);
    if (!instance->Start())
        return false;
    // Only a successful start reaches the fifo and restarts the timer; a failure leaves the next
    // request free to start at once.
    layer.fifo.Add(instance);
    layer.timeSinceTrigger = 0.0f;
    return true;
}

void CSMod_GUI::ApplyResets()
{
    std::lock_guard<std::mutex> lock(m_resetLock);
    for (const int32_t id : m_resetRequests)
    {
        if (id == -1)
        {
            for (SGuiLayer& layer : m_layers)
                layer.fifo.StopAll();
            // All layers are stopped, so the remaining resets have nothing to add.
            break;
        }
        if (id >= 0 && size_t(id) < m_layers.size())
            m_layers[size_t(id)].fifo.StopAll();
    }
    m_resetRequests.clear();
}

// Null without a sound system, or when the group's child is of another type.
CSMod_GUI* GetGuiSoundModule()
{
    if (!CSoundSystem::GetInstance())
        return nullptr;
    return dynamic_cast<CSMod_GUI*>(CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_GUI));
}

// Does nothing while the module is paused. If the table has no layer 3, PlaySlot falls back to the
// default layer.
void PlayGuiSound(int32_t soundId)
{
    CSMod_GUI* gui = GetGuiSoundModule();
    if (gui && gui->GetPauseCount() == 0)
        gui->PlaySlot(0, soundId, 3, -1, true);
}
} // namespace NSoundLibrary
