#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Physics/PfxPhantom.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Fires when an accepted object (the player, characters of its faction,
// simple rigid objects) enters or leaves a phantom made of boxes and
// spheres. Named characters can be routed to their own handles.
class CShapeTrigger : public NEvent::CEventHandler,
                      public CPhysicsGameObject,
                      public CPfxPhantomObserver,
                      public CPfxPhantomListener
{
    GAMEOBJECT_IDENTITY("CShapeTrigger", "CShapeTrigger", CGameObject)

    // Settings word.
    static constexpr uint16_t kEnabled = 1u << 0;
    static constexpr uint16_t kAcceptPlayer = 1u << 1;
    static constexpr uint16_t kAcceptCharacters = 1u << 3;
    static constexpr uint16_t kAcceptRigidObjects = 1u << 5;
    static constexpr uint16_t kReactivateNearCamera = 1u << 6;
    static constexpr uint16_t kActivationPending = 1u << 7;
    static constexpr uint16_t kIgnoreFaction = 1u << 8;
    static constexpr uint16_t kNearLastFrame = 1u << 9;

    static constexpr uint32_t kSubjectNameKey = 0x7831ad64u;
    static constexpr uint32_t kEnterKey = 0x26426c23u;
    static constexpr uint32_t kExitKey = 0x13c874d9u;
    static constexpr uint32_t kUnusedFlagKey = 0x6d04dec0u;
    static constexpr uint32_t kCharactersKey = 0x6b5afcf7u;
    static constexpr uint32_t kReactivateKey = 0xc0e4c245u;
    static constexpr uint32_t kActivationDistanceKey = 0xa8c05befu;
    static constexpr uint32_t kUnusedFieldKey = 0x7e3da6aeu;
    static constexpr uint32_t kRigidObjectsKey = 0x5bd55f5du;
    static constexpr uint32_t kIgnoreFactionKey = 0x5d5f35ccu;

    CShapeTrigger();
    ~CShapeTrigger() override;
    CShapeTrigger(const CShapeTrigger&) = delete;
    CShapeTrigger& operator=(const CShapeTrigger&) = delete;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The observer's face: reports from the poll, and the filter the physics
    // step asks before an object may enter.
    void OnEnter(IPfxGameObject* object) override;
    void OnLeave(IPfxGameObject* object) override;
    void OnPollRequested() override;
    bool IsIgnored(IPfxGameObject* object) override { return !Accept(object); }
    // The phantom was taken out of the physics world.
    void OnPhantomRemoved() override;

    bool Accept(IPfxGameObject* object);
    // The physics instances the phantom overlaps now.
    void GetOverlappingInstances(std::vector<std::shared_ptr<IPfxInstance>>& out) const;

    uint16_t GetSettings() const { return m_settings; }
    bool IsEnabled() const { return (m_settings & kEnabled) != 0; }
    const std::shared_ptr<CPfxPhantomInstance>& GetPhantom() const { return m_phantom; }

private:
    struct SNameFilters
    {
        std::vector<uint32_t> hashes;
        std::vector<CSendEvent> enter;
        std::vector<CSendEvent> exit;
    };

    void SetSetting(uint16_t bit, bool on);
    void ReadShapes(const CPropertyContainer& node, std::vector<SPfxShapeDesc>& shapes);
    void ReadExtensions(const CPropertyContainer& node);
    void BuildPhantom(const std::vector<SPfxShapeDesc>& shapes);
    void DestroyPhantom();
    void ReadKeys(const CPropertyContainer& node);
    bool IsNearCamera() const;
    bool HasNameFilter() const { return !m_subjectName.empty() || !m_filters.hashes.empty(); }
    bool MatchName(IPfxGameObject* object, uint32_t hash);
    bool AcceptPlayer(IPfxGameObject* object) const;
    bool AcceptCharacter(IPfxGameObject* object);
    bool AcceptRigidObject(IPfxGameObject* object);
    // The extension an object entered by, -1 for the general handles.
    int32_t TakeInsideIndex(IPfxGameObject* object, bool remove);
    void DropObject(IPfxGameObject* object);

    uint16_t m_settings = 0;
    int16_t m_faction = 0;
    uint16_t m_unusedField = 0;
    float m_activationDistance = 0.0f;
    CMatrix4f m_placement;
    std::shared_ptr<CPfxPhantomInstance> m_phantom;
    std::string m_subjectName;
    uint32_t m_subjectHash = 0;
    SNameFilters m_filters;
    // Written by Accept during the physics step, read by the poll.
    mutable std::mutex m_insideLock;
    std::map<IPfxGameObject*, int32_t> m_inside;
    CSendEvent m_enterEvents;
    CSendEvent m_exitEvents;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSaveObjectInfo m_saveInfo;
};
