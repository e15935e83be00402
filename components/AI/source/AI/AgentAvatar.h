#pragma once
#include "AI/BBVariant.h"
#include "AI/IntrusivePointer.h"
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <memory>
#include <string>

namespace Input
{
class CInputActionMap;
}

namespace NVumAI
{
class CAgent;
class CAIPathfindingAgent;
class CAIPathfindingAgentBox;
class CAIPathfindingSystem;
class CAISmartObject;
class IAISmartObjectInterface;

// How the AI library reaches the body an agent controls: its matrix,
// velocity and bones, the input actions the AI presses, its level of detail
// and its pathfinding agent. No AI code touches a character directly.
class IAgentAvatar : public virtual CRtti
{
    RTTI_CLASS_IDENTITY("IAgentAvatar", CRtti)

public:
    virtual int GetBoneIndex(const std::string& bone) = 0;
    virtual void GetBoneTransform(int bone, CMatrix4f& transform) = 0;
    virtual const CMatrix4f* GetWorldMatrix() const = 0;
    virtual void NotifyAvatar(void*) {}
    virtual Input::CInputActionMap* GetInputActionMap() = 0;
    virtual bool IsBusy() const { return false; }
    virtual bool IsUsingSmartObject(const CAISmartObject*) const { return false; }
    virtual bool IsAtSmartObject(const CAISmartObject*) const { return false; }
    virtual bool IsHeldObjectAlive(const void*) const { return false; }
    virtual void GetVelocity(CVector3f& velocity) const = 0;
    virtual CAIPathfindingAgent* GetPathfindingAgent() = 0;
    virtual void* GetOwnerObject() = 0;
    virtual void SetLowLOD(bool lowDetail) { m_lowDetail = lowDetail; }
    virtual bool IsLowLOD() const { return m_lowDetail; }
    virtual bool IsRemote() const { return false; }

protected:
    bool m_flag = false;
    bool m_lowDetail = false;
};

// The game-side base of avatars: the character behind the body is reached
// as a class identity, so that the library names no game class.
class CAgentAvatarBase : public IAgentAvatar
{
    RTTI_CLASS_IDENTITY("CAgentAvatarBase", IAgentAvatar)

public:
    virtual IAISmartObjectInterface* GetSmartObjectInterface() = 0;
    virtual void GetCharacter(std::shared_ptr<CRtti>& character) const = 0;
    virtual bool AllowsProgressCheck() const = 0;

protected:
    void* m_extension = nullptr;
};
// The weapon-system status of an agent's body (game side); the smart-object
// actions clear its busy flag.
class IWeaponSystemStatus
{
public:
    virtual ~IWeaponSystemStatus() = default;

    bool m_weaponBusy = false;
};
using WeaponSystemStatusPtr = IWeaponSystemStatus*;

template <> struct SBBValueTraits<WeaponSystemStatusPtr>
{
    static constexpr const char* kTypeName = "CBBVariantClass<WeaponSystemStatusPtr>";
    static WeaponSystemStatusPtr Default() { return nullptr; }
    static bool Equal(WeaponSystemStatusPtr a, WeaponSystemStatusPtr b) { return a == b; }
    static void Write(NLibrary::CStream&, WeaponSystemStatusPtr) {}
    static bool Read(NLibrary::CStream&, WeaponSystemStatusPtr&) { return false; }
    static void Save(CPropertyContainer&, WeaponSystemStatusPtr) {}
};
using CBBWeaponSystemStatus = CBBVariantClass<WeaponSystemStatusPtr>;

// Null for no value or a value of another class.
IWeaponSystemStatus* GetWeaponSystemStatus(const CBBVariantBase* value);
// The agent's "LastWaypoint" when it holds a vector; false, the output
// untouched, otherwise.
bool GetLastWaypoint(CAgent& agent, CVector3f& waypoint);

// Publishes a character that stands still as an obstacle box to the local
// pathfinding, so that other agents walk around it.
class CPathfindAgentWrapper
{
public:
    CPathfindAgentWrapper();
    virtual ~CPathfindAgentWrapper();
    CPathfindAgentWrapper(const CPathfindAgentWrapper&) = delete;
    CPathfindAgentWrapper& operator=(const CPathfindAgentWrapper&) = delete;

    // At most 1 m/s.
    virtual bool IsStationary() const = 0;

    TIntrusivePointer<CAIPathfindingAgent> ownAgent;
    TIntrusivePointer<CAIPathfindingAgentBox> obstacleAgent;
    CVector3f lastReportedPosition;
    bool created = false;
    bool obstacleAllowed = true;
};

// Once, when the character makes its own pathfinding agent: the obstacle box
// (registered with the pathfinding service when there is one), off.
void CreateCharacterPathfindingAgentBox(CPathfindAgentWrapper& wrapper, CAIPathfindingAgent* ownAgent,
                                        CAIPathfindingSystem* pathfinding);
// Every frame: the box is on while the character stands, and follows it once
// it moved a metre.
void UpdateObstacleAgent(CPathfindAgentWrapper& wrapper, const CMatrix4f& world);
} // namespace NVumAI
