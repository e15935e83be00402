#pragma once
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/World/Location.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One location of the world's lists, per name and variant.
struct SLocationInfo
{
    enum EState : uint8_t
    {
        STATE_USABLE = 0,
        STATE_FAILED = 1, // failed or finished unloading: not picked again
        STATE_DISABLED = 3,
    };
    enum EKind : uint8_t
    {
        KIND_GLOBAL = 0,
        KIND_REQUESTED = 1,
        KIND_FAR = 2,
        KIND_NEAR = 3,
    };

    bool HasName(const std::string& other) const { return name && *name == other; }

    // Null once released: the entry may then be reused. A near entry shares
    // its far twin's text.
    std::shared_ptr<const std::string> name;
    CVector3f minimum;
    uint8_t state = STATE_USABLE;
    uint8_t kind = KIND_GLOBAL;
    bool loadRequested = false;
    bool unloadRequested = false;
    CVector3f maximum;
    TRefPtr<CLocation> location;
};

// The world's three location lists and their streaming: at most one load and
// one unload run at a time, chosen by the camera position. Main thread only.
class CLocationStreaming
{
public:
    using TLocationFactory = std::function<TRefPtr<CLocation>(bool nearVariant)>;
    using TEventSink = std::function<void(const std::string& eventName)>;

    static constexpr size_t kExtraGlobalEntries = 20;
    static constexpr size_t kDynamicEntries = 20;
    static constexpr float kNearShrink = 1000.0f;

    CLocationStreaming(TLocationFactory factory, TEventSink events);
    ~CLocationStreaming();
    CLocationStreaming(const CLocationStreaming&) = delete;
    CLocationStreaming& operator=(const CLocationStreaming&) = delete;

    // The "file" of each child becomes a global request.
    void ReadGlobalLocations(const CPropertyContainer& file);
    // The children holding "file" become far and near entries.
    void ReadWorldFile(const CPropertyContainer& file);
    // Room for count world-file locations beside the existing entries; the
    // first reservation holds.
    void ReserveWorldLocations(size_t count);
    // False (reported) when the world-file list is full.
    bool AddLocationInfo(const std::string& name, const CVector3f& minimum, const CVector3f& maximum,
                         bool flag, float farPadding);

    bool RequestLocation(const std::string& name);
    bool RequestGlobalLocation(const std::string& name);
    bool RequestDynamicLocation(const std::string& name);
    bool RequestUnloadLocation(const std::string& name);
    bool UnloadLocation(const std::string& name);
    bool IsLocationLoaded(const std::string& name) const;
    void UnloadAllLocations();
    void ClearLocations();
    void CancelLocationLoad(bool force);
    void SetLocationDisabled(const std::string& name, bool disabled);
    void ForgetLocationObject(const CLocation* location);
    bool FindWorldLocation(const std::string& name, SLocationInfo** nearEntry, SLocationInfo** farEntry);

    // The frame's step: release, poll, then start one unload or one load.
    void UpdateStreaming(const CVector3f& position);
    void PollLocationStreaming();
    // True while an unload runs (also one started here).
    bool StartUnloadOutside(const CVector3f& position);
    void StartLoadAt(const CVector3f& position);

    void SetMargin(const CVector3f& margin) { m_margin = margin; }
    void SetNearEnabled(bool enabled) { m_nearEnabled = enabled; }
    void SetFarEnabled(bool enabled) { m_farEnabled = enabled; }
    // A location whose entry is released at the next step.
    void QueueRelease(const TRefPtr<CLocation>& location) { m_releaseList.push_back(location); }

    bool IsBusy() const { return m_busy; }
    bool IsLoadingGlobals() const { return m_globalLoading; }
    bool AreGlobalsFinished() const { return m_globalsFinished; }
    const SLocationInfo* GetLoadingEntry() const { return m_loading; }
    const SLocationInfo* GetUnloadingEntry() const { return m_unloading; }
    const std::vector<SLocationInfo*>& GetActiveList() const { return m_active; }
    const std::deque<SLocationInfo>& GetGlobalList() const { return m_global; }
    const std::deque<SLocationInfo>& GetWorldList() const { return m_world; }
    const std::deque<SLocationInfo>& GetDynamicList() const { return m_dynamic; }
    size_t GetWorldCapacity() const { return m_worldCapacity; }

private:
    // A fresh request in list, reusing a released entry; null when full.
    SLocationInfo* AddRequest(std::deque<SLocationInfo>& list, size_t capacity, const std::string& name);
    bool RequestIn(std::deque<SLocationInfo>& list, size_t capacity, const std::string& name);
    void UnloadEntry(SLocationInfo& entry);
    void ReleaseGlobalName(const std::string& name);
    void RemoveActive(const SLocationInfo& entry);
    bool UnloadMatching(const std::string& name, bool atOnce);
    void FinishLoad(SLocationInfo& entry);
    void FailLoad(SLocationInfo& entry);
    SLocationInfo* PickWorldEntry(const CVector3f& position);
    bool IsFarActive(const std::string& name) const;
    void StartLoad(SLocationInfo& entry);

    TLocationFactory m_factory;
    TEventSink m_events;
    std::deque<SLocationInfo> m_global;
    std::deque<SLocationInfo> m_world;
    std::deque<SLocationInfo> m_dynamic;
    size_t m_globalCapacity = kExtraGlobalEntries;
    size_t m_worldCapacity = 0;
    bool m_worldReserved = false;
    SLocationInfo* m_loading = nullptr;
    SLocationInfo* m_unloading = nullptr;
    std::vector<SLocationInfo*> m_active;
    std::vector<TRefPtr<CLocation>> m_releaseList;
    CVector3f m_margin = CVector3f(10.0f, 10.0f, 10.0f);
    bool m_nearEnabled = true;
    bool m_farEnabled = true;
    bool m_globalLoading = false;
    bool m_globalsFinished = false;
    bool m_busy = false;
};
