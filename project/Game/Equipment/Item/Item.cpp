/*
 * Supplies the default behaviour of a carried item: its equipped state, its link to a holder, its
 * model and its movement. The matrix m_transform is the shared centre: loading, teleporting,
 * falling and following a holder write it, and PostUpdate hands it to the model together with the
 * camera-relative m_renderPosition. Whether m_holder is set decides which rules apply, since a
 * held item follows a bone while a loose one can fall. Counts are not stored here but read and
 * consumed through the item manager by m_itemIndex.
 */
#include "Game/Equipment/Item/Item.h"

#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "Graphics/CameraManager.h"

namespace
{
// The lookup3 key of "modelname"; world data stores only the hash.
constexpr uint32_t kModelNameKey = 0x99f746f5u;

uint32_t ItemKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CItem::CItem() = default;

CItem::~CItem() = default;

void CItem::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    (void)itemIndex;
    (void)settings;
}

void CItem::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    (void)character;
    (void)inputMap;
}

void CItem::Equip(int32_t attachPoint)
{
    (void)attachPoint;
    if (m_consumable)
        CSendEvent::SendMsg("gui_show_consumable", "", nullptr);
    m_equipped = true;
}

// Has to run before Unequip: the hide message depends on m_equipped, which Unequip clears and this
// method leaves set.
void CItem::PutAway()
{
    if (m_equipped && m_consumable)
        CSendEvent::SendMsg("gui_hide_consumable", "", nullptr);
}

void CItem::Unequip(int32_t attachPoint)
{
    (void)attachPoint;
    m_equipped = false;
}

bool CItem::IsZooming(bool& usesOverlay) const
{
    (void)usesOverlay;
    return false;
}

void CItem::AttachToCharacter(CGameCharacter* character)
{
    // The holder is set before SetEnabled, which then skips the world step for loose items and
    // changes just the flag.
    m_holder = character;
    SetEnabled(true);
    SetModelVisible(true);
}

void CItem::DetachFromCharacter()
{
    // Disabled while the holder is still set, for the same reason as in AttachToCharacter;
    // clearing m_holder first would send the item through CGameObject::SetEnabled.
    SetEnabled(false);
    SetModelVisible(false);
    m_holder = nullptr;
}

bool CItem::Consume(int32_t amount)
{
    if (!m_consumable || amount == 0)
        return false;
    // The parent -1 means no parent entry. The manager takes at most what is left, so the true
    // below does not promise that the full amount was taken.
    if (CItemManager* items = CItemManager::GetInstance())
        items->ConsumeItem(-1, m_itemIndex, amount);
    return true;
}

int32_t CItem::GetCount() const
{
    const CItemManager* items = CItemManager::GetInstance();
    if (!items || !items->IsValidIndex(m_itemIndex))
        return 0;
    // Passed on raw, so it can be -1 or -2, the counts that ConsumeItem never reduces.
    return items->GetItemInfo(m_itemIndex).count;
}

void CItem::SetModelVisible(bool show)
{
    if (!m_modelInstance || IsModelVisible() == show)
        return;
    m_modelInstance->SetVisible(show);
}

bool CItem::IsModelVisible() const
{
    return m_modelInstance && m_modelInstance->IsVisible();
}

bool CItem::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    (void)showWhenDisabled;
    return true;
}

int32_t CItem::MapKey(int32_t key) const
{
    (void)key;
    return 0;
}

void CItem::CreateModel(const std::string& modelName)
{
    m_modelInstance = CItemModelInstance::Create(modelName, m_transform);
}

void CItem::ReleaseModel() { m_modelInstance.reset(); }

void CItem::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    int32_t icon = 0;
    if (node.GetInt(ItemKey("icon"), icon))
        m_icon = int16_t(icon);
    CMatrix4f world;
    if (node.GetMatrix(ItemKey("world"), world))
        SetTransform(world);
    std::string modelName;
    // Comes after the "world" matrix, because CreateModel places the model at m_transform. An item
    // that already has a model keeps it.
    if (node.GetString(kModelNameKey, modelName) && !modelName.empty() && !m_modelInstance)
        CreateModel(modelName);
    SetTransform(m_transform);
}

void CItem::PostUpdate(float dt)
{
    (void)dt;
    if (m_modelInstance)
        m_modelInstance->WriteRenderMatrix(m_transform, m_renderPosition);
}

void CItem::Teleport(const CMatrix4f& matrix)
{
    m_transform = matrix;
    if (m_modelInstance)
        m_modelInstance->Teleport(m_transform);
}

bool CItem::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}

IModelInstanceHolder* CItem::GetModelInstance() const { return m_modelInstance.get(); }

void CItem::SetEnabled(bool on)
{
    // A loose item enters or leaves the world; a held one only changes its flag.
    if (!m_holder)
        CGameObject::SetEnabled(on);
    m_enabled = on;
}

void CItem::HandleEvent(CEventChannel* channel, void* data)
{
    (void)channel;
    (void)data;
}

// The target height doubles as the falling flag, so a rest height of 0 or below starts no fall.
void CItem::StartFalling(float restHeight)
{
    m_fallVelocity = 0.0f;
    m_fallTargetHeight = restHeight;
}

void CItem::UpdateFall(float dt)
{
    if (!m_enabled || m_holder || m_fallTargetHeight <= 0.0f)
        return;
    // Speed changes before position: from rest with dt 0.1 the velocity becomes -0.981 and the
    // item drops 0.0981 in the first step, 0.1962 in the second.
    m_fallVelocity -= dt * kGravity;
    CVector3f position = m_transform.GetTranslation();
    float y = position.y + dt * m_fallVelocity;
    if (m_fallTargetHeight > y)
    {
        // A step that would pass the rest height ends exactly on it, and -1 switches the fall off.
        y = m_fallTargetHeight;
        m_fallTargetHeight = -1.0f;
    }
    position.y = y;
    m_transform.SetTranslation(position);
    Teleport(m_transform);
}

void CItem::FollowHolderAttachBone(const CVector3f& cameraPosition)
{
    FollowHolderAttachBone(cameraPosition, m_attachPoint);
}

void CItem::FollowHolderAttachBone(const CVector3f& cameraPosition, int32_t attachPoint)
{
    if (!m_holder || !m_followsHolder)
        return;
    CMatrix4f bone;
    m_holder->GetAttachBoneMatrix(attachPoint, bone);
    // Built relative to the camera so that the matrix keeps its precision
    // far from the world's origin.
    CMatrix4f holder = m_holder->GetBase().GetWorldTransform();
    holder.SetTranslation(holder.GetTranslation() - cameraPosition);
    m_transform = bone * holder;
    // Without rotation, a holder at x 10000, a camera at 9998 and a bone offset of 0.5 give the
    // render position 2.5; adding the camera back gives 10000.5 for the world.
    m_renderPosition = m_transform.GetTranslation();
    m_transform.SetTranslation(m_renderPosition + cameraPosition);
}

void CItem::FollowHolderAttachBone() { FollowHolderAttachBone(m_attachPoint); }

void CItem::FollowHolderAttachBone(int32_t attachPoint)
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // Without a camera manager the camera counts as the origin, so render and world position are
    // equal.
    FollowHolderAttachBone(cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f(),
                           attachPoint);
}

bool CItem::ActionWentDown(Input::CInputActionMap* inputMap, uint32_t action)
{
    const Input::SActionState* state = inputMap ? inputMap->GetActionState(action, -1) : nullptr;
    // The press counts in the one update where it began; later updates of a held key have a newer
    // updateFrame.
    return state && state->pressed && state->firstFrame == state->updateFrame;
}

bool CItem::ActionHeld(Input::CInputActionMap* inputMap, uint32_t action)
{
    const Input::SActionState* state = inputMap ? inputMap->GetActionState(action, -1) : nullptr;
    return state && state->value > 0.0f;
}
