#pragma once
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace NSoundLibrary
{
// The sounds of menus, the head-up display, the hand-held device and the
// front-end music. Requests name a bank, a sound and a numbered layer; each
// layer limits how many of its sounds play, how many start per frame and how
// closely they follow each other, and may hold requests back for a while.
// Requests and resets may come from any thread; they are collected under
// their locks and carried out by the update on the main thread.
class CSMod_GUI : public CSMod_Base
{
public:
    // Layer ids size the table.
    static constexpr int32_t kMaxLayerId = 255;
    static constexpr int32_t kMusicLayer = 2;

    struct SGuiLayer
    {
        int32_t mixerId = -1;
        TSoundFIFO<ISoundInstance> fifo{2};
        bool forceFocus = false;
        float forceFocusValue = 1.0f;
        int32_t maxTriggersPerFrame = 1;
        float minTriggerDt = 0.0f;
        float timeSinceTrigger = 0.0f;
        int32_t triggersThisFrame = 0;
        bool queueable = false;
        float maxLatency = 0.0f;
    };

    struct SGuiSoundRequest
    {
        int32_t bankId = -1;
        int32_t soundId = -1;
        int32_t layer = 0;
        int32_t mixerId = -1;
        bool ignoreMixerModulation = false;
        float age = 0.0f;
    };

    CSMod_GUI(bool enabled, uint32_t pauseCount);

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void SetPaused(bool paused) override;
    void StopAll() override;
    void UpdateEx(float dt) override;

    // Any thread. Callers check the pause count first.
    void PlaySlot(int32_t bankId, int32_t soundId, int32_t layer, int32_t mixerId, bool ignoreMixerModulation);
    void PlayMusic(int32_t bankId, int32_t soundId);
    void ResetLayer(int32_t layer);
    void ResetAllLayers();

    const std::vector<int32_t>& GetPreloadedBanks() const { return m_preloadedBanks; }
    // Main thread.
    size_t GetLayerCount() const { return m_layers.size(); }
    const SGuiLayer& GetLayer(size_t index) const { return m_layers[index]; }
    size_t GetPendingRequestCount() const;
    // Any thread: what the next update will play and reset.
    std::vector<SGuiSoundRequest> GetPendingRequests() const;
    std::vector<int32_t> GetPendingResets() const;
    int32_t GetDefaultLayer() const { return m_defaultLayer; }
    int32_t GetMusicMixerId() const { return m_musicMixerId; }

private:
    void ReadLayers(const CPropertyContainer& layers);
    // False when the request has no layer to go to any more.
    bool StartRequest(const SGuiSoundRequest& request);
    void ApplyResets();

    std::vector<int32_t> m_preloadedBanks;
    // Resized and read under m_requestLock; the FIFOs are main-thread only.
    std::vector<SGuiLayer> m_layers;
    std::vector<SGuiSoundRequest> m_requests;
    std::vector<int32_t> m_resetRequests;
    mutable std::mutex m_requestLock;
    mutable std::mutex m_resetLock;
    int32_t m_defaultLayer = 0;
    int32_t m_musicMixerId = -1;
    CMissingSoundFilter m_missingSounds{"CSMod_GUI"};
};

// The root's GUI group module, or null without a sound system.
CSMod_GUI* GetGuiSoundModule();
// The device's way to a GUI sound: bank 0 on the device layer, unless the
// module is missing or paused.
void PlayGuiSound(int32_t soundId);
} // namespace NSoundLibrary
