#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CAnimBase;
class CConstraintControl;
class CDamageControl;
class CDestroyLocationManager;
class CDestroyedLoadState;
class CSimpleRigidObject;

// A destructible structure: its children are the pieces of level 0 and the
// guard of that level, whose children are the next level's pieces and guard,
// and so on. Destroying a level swaps intact pieces for debris that keeps the
// intact piece's motion, passes the overkill on, reports the damage to the
// location's destroy manager and, after the last level, tells the world.
class CGeometryObject : public CPhysicsGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CGeometryObject", "CGeometryObject", CPhysicsGameObject)

    static constexpr uint32_t kRestoreEventsKey = 0x5a002ba5u;
    static constexpr uint32_t kExtraEventsKey = 0xb1898f07u;
    static constexpr int32_t kUpdatePriority = -15;

    // A child with the matrix it has relative to its parent.
    struct SEntry
    {
        std::optional<CMatrix4f> local;
        std::shared_ptr<CGameObject> object;
    };
    using TEntries = std::vector<SEntry>;

    CGeometryObject();
    ~CGeometryObject() override;
    CGeometryObject(const CGeometryObject&) = delete;
    CGeometryObject& operator=(const CGeometryObject&) = delete;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Update(float dt) override;
    // Only its own Update: the pieces follow their bodies, not this matrix.
    bool HierarchicalUpdate(float dt, bool isChild) override;
    bool NeedsUpdate() const override { return true; }
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    bool GetWorldBoundingBox(CAABB& box) const override;
    int32_t GetUpdatePriority() const override { return kUpdatePriority; }
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // A guard of this structure died: destroys every level whose guard is
    // dead, level by level, in one step.
    void AdvanceDestruction();
    // Sums the levels' health into total and damage.
    void RecountHealth();
    void SetLocationManager(const std::weak_ptr<CDestroyLocationManager>& manager)
    {
        m_locationManager = manager;
    }

    int32_t GetLevel() const { return m_level; }
    size_t GetLevelCount() const { return m_levels.size(); }
    std::shared_ptr<CDamageControl> GetLevelControl(int32_t level) const;
    const std::shared_ptr<CDamageControl>& GetCurrentControl() const { return m_currentControl; }
    const TEntries& GetLevelPieces() const { return m_levelPieces; }
    const std::shared_ptr<CDestroyedLoadState>& GetLoadState() const { return m_loadState; }
    float GetTotalHealth() const { return m_totalHealth; }
    float GetDamage() const { return m_damage; }
    // With a load state, its flag; else every level's guard at or below 0.
    bool IsDestroyed() const;

    static TEntries EntriesOf(const CGameObject& parent);
    // Neither a guard, nor a mover, nor a group of jointed pieces.
    static bool IsPiece(const CGameObject& object);
    // SetEnabled, and for rigid objects Show or Hide too.
    static void SetPieceEnabled(CGameObject& object, bool on);
    static void SetPiecesEnabled(const TEntries& entries, bool on, bool recursive);

private:
    void ScanChildren(const TEntries& children);
    void BuildLevelMap(const TEntries& entries, int32_t level);
    void ComputeLevel(const TEntries& entries, TEntries& out, int32_t level);
    void CollectPieces(int32_t target, const TEntries& entries, int32_t level, TEntries& out) const;
    void AttachLevel(const TEntries& entries, int32_t level,
                     std::vector<std::shared_ptr<CSimpleRigidObject>>& collected);
    static void ActivateBodies(const TEntries& entries, bool wake);
    // The matrix the pieces are placed at: the world, or where the mover
    // carries them.
    CMatrix4f ReferenceMatrix(bool moverStart);
    void PlaceHierarchy(const TEntries& entries, const CMatrix4f& reference);
    void PlaceLevelPieces(const TEntries& entries, const CMatrix4f& reference);
    static void ForEachGeometryBelow(CGameObject& object);
    void PlaceChildrenUpright();
    void PlacePieces(const CDamageControl& control);
    void DestroyLevels(int32_t from, int32_t to);
    void ReportDamage(float delta);
    bool FollowMover(float dt);

    int32_t m_level = 0;
    CMatrix4f m_world;
    SEntry m_mover;
    std::map<int32_t, std::shared_ptr<CDamageControl>> m_levels;
    std::shared_ptr<CDamageControl> m_currentControl;
    std::shared_ptr<CConstraintControl> m_constraintGroup;
    std::shared_ptr<CDestroyedLoadState> m_loadState;
    std::weak_ptr<CDestroyLocationManager> m_locationManager;
    CSendEvent m_restoreEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_extraEvents;
    TEntries m_constraints;
    TEntries m_levelPieces;
    CSaveObjectInfo m_saveInfo;
    float m_totalHealth = 0.0f;
    float m_damage = 0.0f;
    // Destruction never re-enters: a guard dying meanwhile asks for one more pass.
    bool m_advancing = false;
    bool m_passRequested = false;
};
