#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NModelSystem
{
class CModelInstance;
}

// The record a game object holds for one of its model instances.
struct SGameModelInstance
{
    static constexpr uint8_t kVisible = 0x01;
    static constexpr uint8_t kMoving = 0x02;
    static constexpr uint8_t kCastsShadow = 0x08;

    NModelSystem::CModelInstance* instance = nullptr;
    uint8_t flags = 0x0B;
    uint8_t state = 1; // bit 0: seen last frame
    // A collection that unloads fades the record out instead of releasing it.
    uint8_t fadeOutOnUnload = 0;
};

// Keeps the placed model instances. Records live until they are released
// and the next Update frees them (or the manager goes).
class CModelInstanceManager : public IAppSystem, public CSingle<CModelInstanceManager>
{
public:
    CModelInstanceManager();
    ~CModelInstanceManager() override;
    CModelInstanceManager(const CModelInstanceManager&) = delete;
    CModelInstanceManager& operator=(const CModelInstanceManager&) = delete;

    const char* GetName() const override { return "CModelInstanceManager"; }
    // The manager itself; the overload below makes records.
    using CSingle<CModelInstanceManager>::GetInstance;

    // A new record of the model `name` placed at `matrix` (identity when
    // null). Until models are found by name every record draws an empty
    // model in the missing one's place.
    SGameModelInstance* GetInstance(const std::string& name, const CMatrix4f* matrix, bool castsShadow,
                                    int32_t modelFlags, bool dynamic);
    // Hidden at once, freed by the next Update.
    void ReleaseInstance(SGameModelInstance* record);
    // Onto the fade-out list; false when already on it. Any thread.
    bool QueueInstance(SGameModelInstance* record);
    // Onto the fade-in list when absent. Any thread.
    void AddFadeIn(SGameModelInstance* record);
    // Frees the released records.
    void Update();

    size_t GetLiveCount() const { return m_records.size(); }
    bool IsReleased(const SGameModelInstance* record) const;
    bool IsFadingOut(const SGameModelInstance* record) const;
    bool IsFadingIn(const SGameModelInstance* record) const;
    const std::vector<SGameModelInstance*>& GetDynamicRecords() const { return m_dynamic; }

private:
    struct SOwnedRecord;
    void DestroyInstance(SGameModelInstance* record);

    std::vector<std::unique_ptr<SOwnedRecord>> m_records;
    std::vector<SGameModelInstance*> m_released;
    std::vector<SGameModelInstance*> m_dynamic;
    mutable std::mutex m_fadeLock;
    std::vector<SGameModelInstance*> m_fadingOut;
    std::vector<SGameModelInstance*> m_fadingIn;
};
