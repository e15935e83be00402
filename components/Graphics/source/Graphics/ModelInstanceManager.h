#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NModelSystem
{
class CModelInstance;
}

namespace NGraphicsEngine
{
class CCamera;
class CRenderPass;
class CShadowManager;
class IRenderPass;
} // namespace NGraphicsEngine

class CModelCollection;
class CExtrudedMeshList;
struct SSphereHit;

// The record a game object holds for one of its model instances.
struct SGameModelInstance
{
    static constexpr uint8_t kVisible = 0x01;
    // World bounds are recomputed at every visibility test.
    static constexpr uint8_t kMoving = 0x02;
    static constexpr uint8_t kOutline = 0x04;
    static constexpr uint8_t kCastsShadow = 0x08;
    static constexpr uint8_t kClearedAtCreation = 0x10;
    // Always visible, drawn in the first-person passes.
    static constexpr uint8_t kFirstPerson = 0x20;
    // Bullet holes, blood and wounds are never cut into it.
    static constexpr uint8_t kNoDecals = 0x40;
    static constexpr uint8_t kFullFrustumTest = 0x80;
    static constexpr uint8_t kSeenLastFrame = 0x01;

    NModelSystem::CModelInstance* instance = nullptr;
    float worldMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float worldMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint16_t stamp = 0xFFFF;
    uint16_t modelLoadCount = 0;
    uint8_t flags = 0x0B;
    uint8_t state = 1; // bit 0: seen last frame
    // A collection that unloads fades the record out instead of releasing it.
    uint8_t fadeOutOnUnload = 0;

    float Diagonal() const;
};

// Owns the model instances of game objects and of the static world and
// draws them each frame: the dynamic records one by one, the fades, and the
// deferred releases (a record's instance is freed only once no draw can
// read it).
class CModelInstanceManager : public IAppSystem, public CSingle<CModelInstanceManager>
{
public:
    // The zone value (0-1) of the landscape at a point; 0 without one.
    using ZoneValueSource = std::function<float(const CVector3f&)>;

    enum EPass
    {
        E_STATIC,
        E_DYNAMIC,
        E_TRANSPARENT,
        E_POST_TRANSPARENT,
        E_SHADOW_0,
        E_SHADOW_1,
        E_SHADOW_2,
        E_SHADOW_3,
        E_SPARE_STATIC_0,
        E_SPARE_STATIC_1,
        E_OUTLINE,
        E_OUTLINE_TRANSPARENT,
        E_FP_STENCIL,
        E_FP,
        E_FP_TRANSPARENT,
        E_PASS_COUNT
    };

    explicit CModelInstanceManager(ZoneValueSource zoneValues = {});
    ~CModelInstanceManager() override;
    CModelInstanceManager(const CModelInstanceManager&) = delete;
    CModelInstanceManager& operator=(const CModelInstanceManager&) = delete;

    const char* GetName() const override { return "CModelInstanceManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void ShutdownSystem() override;
    // The manager itself; the overloads below make records.
    using CSingle<CModelInstanceManager>::GetInstance;

    // A new record of the model `name` placed at `matrix`. A model the
    // model manager cannot give (or no model manager) draws a stand-in.
    SGameModelInstance* GetInstance(const std::string& name, const CMatrix4f* matrix, bool castsShadow,
                                    int32_t modelFlags, bool dynamic);
    // A record of an instance the caller made: dynamic and casting shadows.
    SGameModelInstance* GetInstance(std::unique_ptr<NModelSystem::CModelInstance> instance,
                                    const CMatrix4f* matrix);
    void MakeStatic(SGameModelInstance* record);
    void AddDynamic(SGameModelInstance* record);
    // Hidden at once; leaves the dynamic list at the next Update.
    void RemoveDynamic(SGameModelInstance* record);
    // Hidden at once, freed by the next Update.
    void ReleaseInstance(SGameModelInstance* record);
    // Onto the fade-out list; false when already on it. Any thread.
    bool QueueInstance(SGameModelInstance* record);
    // The fade lists. Any thread.
    void AddFadeIn(SGameModelInstance* record);
    void RemoveFadeIn(SGameModelInstance* record);
    void RemoveFadeOut(SGameModelInstance* record);
    void DestroyInstance(SGameModelInstance* record);

    // Once per frame on the main thread.
    void Update();
    void UpdateStatic();
    // Continues the dynamic walk from where it stopped; Update starts it over.
    void UpdateDynamic();
    void RestartDynamicWalk() { m_dynamicCursor = -1; }
    bool IsRecordVisible(SGameModelInstance* record, const NGraphicsEngine::CCamera& camera);
    bool IsRecordInShadowBuffer(SGameModelInstance* record, int buffer);
    // Whether the dynamic draw sends a record into a shadow buffer: casters
    // in the buffer, and for the far buffer only those over 5 units across.
    bool CastsIntoShadowBuffer(SGameModelInstance* record, int buffer);
    bool RenderInstance(SGameModelInstance* record, NGraphicsEngine::IRenderPass* receiverA,
                        NGraphicsEngine::IRenderPass* receiverB, bool velocity, bool depth,
                        const CVector3f& viewpoint);

    bool IsBoxInShadowBuffer(const float box[6], int buffer) const;
    // The scene list and the shadow lists of buffers 0 and 1: meshes that are
    // not model records (tubes), submitted straight into the dynamic pass and
    // shadow passes 0 and 1; their counts start over with Update.
    CExtrudedMeshList& GetSceneList() { return *m_sceneList; }
    CExtrudedMeshList& GetShadowList(int buffer) { return *m_shadowLists[buffer & 1]; }
    // Whether moving records also go to the velocity pass this frame.
    bool IsVelocityEnabled() const;
    // The records of a collection whose world bounds hold the point.
    void ForEachDecalTarget(CModelCollection& collection, const CVector3f& point,
                            std::vector<SGameModelInstance*>& out);
    // The records of a collection whose model radius reaches the point in x and z.
    void ForEachInSphere(CModelCollection& collection, const CVector3f& point, std::vector<SSphereHit>& out);

    size_t GetLiveCount() const { return m_records.size(); }
    size_t GetPeakLiveCount() const { return m_peakLive; }
    bool IsReleased(const SGameModelInstance* record) const;
    bool IsFadingOut(const SGameModelInstance* record) const;
    bool IsFadingIn(const SGameModelInstance* record) const;
    const std::vector<SGameModelInstance*>& GetDynamicRecords() const { return m_dynamic; }
    NGraphicsEngine::CRenderPass* GetPass(EPass pass) const { return m_passes[pass]; }
    NGraphicsEngine::CCamera* GetFirstPersonCamera() const { return m_firstPersonCamera; }
    uint32_t GetVisitStamp() const { return m_visitStamp; }
    void RaiseVisitStamp() { ++m_visitStamp; }
    // The shadow manager whose buffers the records are tested against; the
    // graphics engine's unless one is given.
    void SetShadowManager(NGraphicsEngine::CShadowManager* shadows) { m_shadows = shadows; }

private:
    struct SOwnedRecord;
    SGameModelInstance* AddRecord(std::unique_ptr<NModelSystem::CModelInstance> instance,
                                  const CMatrix4f* matrix, bool castsShadow, bool dynamic);
    void RefreshWorldBounds(SGameModelInstance* record);
    void RefreshFirstPersonCamera();
    void AdvanceFades(float dt);
    void CreatePasses();
    void DestroyPasses();
    NGraphicsEngine::CShadowManager* GetShadows() const;

    ZoneValueSource m_zoneValues;
    uint32_t m_visitStamp = 0;
    NGraphicsEngine::CCamera* m_firstPersonCamera = nullptr;
    NGraphicsEngine::CRenderPass* m_passes[E_PASS_COUNT] = {};
    NGraphicsEngine::CShadowManager* m_shadows = nullptr;
    std::vector<std::unique_ptr<SOwnedRecord>> m_records;
    size_t m_peakLive = 0;
    std::vector<SGameModelInstance*> m_pendingDynamicRemovals;
    std::vector<SGameModelInstance*> m_released;
    std::vector<SGameModelInstance*> m_dynamic;
    int m_dynamicCursor = -1;
    mutable std::mutex m_fadeLock;
    std::vector<SGameModelInstance*> m_fadingOut;
    std::vector<SGameModelInstance*> m_fadingIn;
    std::unique_ptr<CExtrudedMeshList> m_sceneList;
    std::unique_ptr<CExtrudedMeshList> m_shadowLists[2];
};

// The passes model batches are drawn into, published by the manager: the
// shadow receivers of buffers 0 and 1, the opaque and transparent ones.
struct SModelReceivers
{
    NGraphicsEngine::IRenderPass* shadow[2] = {};
    NGraphicsEngine::IRenderPass* opaque = nullptr;
    NGraphicsEngine::IRenderPass* transparent = nullptr;
};
const SModelReceivers& GetModelReceivers();
