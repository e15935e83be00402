#pragma once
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
class CAIPathfindingAgent;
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
} // namespace NVumAI
