/*
 * Reports objects entering and leaving a physics phantom by sending events. SetProperties reads
 * shapes, name extensions and settings, builds the phantom and lets SetEnabled put it in the
 * world. During the physics step Accept decides who may enter and notes in m_inside which
 * extension a named object matched; the poll then calls OnEnter and OnLeave, which use that note
 * to choose the handles. Since the step and the poll share m_inside, m_insideLock guards it. A
 * trigger set to reactivate also waits in Update for the camera to come near.
 */
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Player/Player.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint16_t kShapeEnabledField = 0;

uint32_t ShapeKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool IsChildOfClass(const CPropertyContainer& child, const char* className)
{
    std::string name;
    return child.GetString(ShapeKey("_class"), name) && name == className;
}

CMatrix4f Orthonormalized(CMatrix4f matrix)
{
    matrix.Orthonormalize();
    return matrix;
}
} // namespace

CShapeTrigger::CShapeTrigger() = default;

CShapeTrigger::~CShapeTrigger() { DestroyPhantom(); }

// The argument may be a mask of several bits, as when Update clears the pending and near bits
// together.
void CShapeTrigger::SetSetting(uint16_t bit, bool on)
{
    m_settings = on ? uint16_t(m_settings | bit) : uint16_t(m_settings & ~bit);
}

void CShapeTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    {
        std::lock_guard<std::mutex> lock(m_insideLock);
        m_inside.clear();
    }
    if (node.GetMatrix(ShapeKey("world"), m_placement))
        m_placement.Orthonormalize();
    // All three together: stale names would route objects to the wrong
    // extension's handles once the node is read again.
    m_filters = SNameFilters();

    std::vector<SPfxShapeDesc> shapes;
    ReadShapes(node, shapes);
    ReadExtensions(node);
    BuildPhantom(shapes);
    ReadKeys(node);

    CSendEvent::LoadAndSubscribe(m_enableEvents, ShapeKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, ShapeKey("disable_event"), this, "", node);
    CSendEvent::Load(m_enterEvents, kEnterKey, "", node);
    CSendEvent::Load(m_exitEvents, kExitKey, "", node);

    bool enabled = true;
    node.GetBool(ShapeKey("enabled"), enabled);
    // Has to follow ReadKeys and BuildPhantom, because SetEnabled uses the reactivation flag, the
    // activation distance and the phantom they set up.
    SetEnabled(enabled);
    m_saveInfo.ReadProperties(node);
}

void CShapeTrigger::ReadShapes(const CPropertyContainer& node, std::vector<SPfxShapeDesc>& shapes)
{
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        if (!IsChildOfClass(child, "CShapeTriggerComponent"))
            continue;
        int32_t type = -1;
        child.GetInt(ShapeKey("type"), type);
        // An absent type stays -1 and is skipped along with unknown ones, so only kinds 0 and 1
        // reach the phantom.
        if (type != 0 && type != 1)
            continue;
        SPfxShapeDesc desc;
        desc.kind = type;
        CVector3f size(0.0f, 0.0f, 0.0f);
        child.GetVec3(ShapeKey("size"), size);
        desc.size[0] = size.x;
        desc.size[1] = size.y;
        desc.size[2] = size.z;
        CMatrix4f offset;
        child.GetMatrix(ShapeKey("offset"), offset);
        // Takes any scale out of the offset, leaving size alone to set the dimensions.
        desc.transform = Orthonormalized(offset);
        shapes.push_back(desc);
    }
}

void CShapeTrigger::ReadExtensions(const CPropertyContainer& node)
{
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        if (!IsChildOfClass(child, "SShapeTriggerExtension"))
            continue;
        std::string name;
        std::string enter;
        std::string exit;
        child.GetString(kSubjectNameKey, name);
        child.GetString(kEnterKey, enter);
        child.GetString(kExitKey, exit);
        // The three lists grow together, even for empty strings, so that one index finds an
        // extension's hash, enter handle and exit handle.
        m_filters.hashes.push_back(MakeKeyFromString(name));
        m_filters.enter.emplace_back().Parse(enter.c_str());
        m_filters.exit.emplace_back().Parse(exit.c_str());
    }
}

// Keeps an existing phantom when the node is read again and only replaces its shapes. With no
// shapes or no physics system there may be no phantom, so its users test the pointer first.
void CShapeTrigger::BuildPhantom(const std::vector<SPfxShapeDesc>& shapes)
{
    if (shapes.empty())
    {
        DestroyPhantom();
        return;
    }
    if (!m_phantom)
    {
        CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        if (!physics)
            return;
        m_phantom = MakePfxInstance<CPfxPhantomInstance>(*physics);
        m_phantom->SetOwner(this);
        SetPhantom(m_phantom.get());
        m_phantom->AddListener(this);
    }
    if (shapes.size() == 1)
        m_phantom->SetShape(shapes.front());
    else
        m_phantom->SetShapes(shapes);
}

void CShapeTrigger::DestroyPhantom()
{
    if (!m_phantom)
        return;
    // Detached first, so that leaving the world reports to nobody.
    m_phantom->RemoveListener(this);
    // The base class was given the raw pointer, so it must be cleared before the phantom is
    // released.
    SetPhantom(nullptr);
    m_phantom->RemoveFromWorld();
    m_phantom.reset();
}

void CShapeTrigger::ReadKeys(const CPropertyContainer& node)
{
    // Every node is expected to carry these; an absent one reads as 0.
    m_subjectName.clear();
    node.GetString(kSubjectNameKey, m_subjectName);
    m_subjectHash = MakeKeyFromString(m_subjectName);
    const auto readInt = [&node](uint32_t key) {
        int32_t value = 0;
        node.GetInt(key, value);
        return value;
    };
    // Only the lowest bit counts: 1 and 3 set the flag, 0 and 2 clear it. Clearing matters when a
    // node is read again over old settings.
    const auto readFlag = [&](uint32_t key, uint16_t bit) { SetSetting(bit, (readInt(key) & 1) != 0); };
    readFlag(ShapeKey("player"), kAcceptPlayer);
    readFlag(kUnusedFlagKey, 1u << 2);
    readFlag(kCharactersKey, kAcceptCharacters);
    readFlag(kReactivateKey, kReactivateNearCamera);
    m_activationDistance = float(readInt(kActivationDistanceKey));
    readFlag(ShapeKey("vehicle"), 1u << 4);
    m_unusedField = uint16_t(readInt(kUnusedFieldKey));
    readFlag(kRigidObjectsKey, kAcceptRigidObjects);
    // Keeps the low 16 bits as a signed value, so 65535 becomes -1.
    m_faction = int16_t(readInt(ShapeKey("faction")) & 0xffff);
    readFlag(kIgnoreFactionKey, kIgnoreFaction);
}

bool CShapeTrigger::IsNearCamera() const
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return false;
    const CVector3f offset = cameras->GetActiveCamera().world.GetTranslation() - m_placement.GetTranslation();
    // Height is left out. With a distance of 10, a camera offset by (6, 50, 7) is near, since 36 +
    // 49 = 85 is less than 100.
    return offset.x * offset.x + offset.z * offset.z < m_activationDistance * m_activationDistance;
}

void CShapeTrigger::SetEnabled(bool enabled)
{
    if (!enabled)
    {
        {
            std::lock_guard<std::mutex> lock(m_insideLock);
            m_inside.clear();
        }
        // Cleared before the phantom leaves the world, so that OnPhantomRemoved does not take this
        // removal for one that calls for reactivation.
        SetSetting(kEnabled, false);
        if (m_phantom)
            m_phantom->RemoveFromWorld();
        Reset();
        return;
    }
    SetSetting(kEnabled, true);
    if ((m_settings & kReactivateNearCamera) && !IsNearCamera())
    {
        SetSetting(kActivationPending, true);
        RequestUpdate();
    }
    if (!m_phantom)
        return;
    m_phantom->AddToWorld();
    m_phantom->SetTransform(m_placement);
}

bool CShapeTrigger::Update(float dt)
{
    (void)dt;
    const bool pending = (m_settings & kActivationPending) != 0;
    if (pending)
    {
        const bool near = IsNearCamera();
        // Asks for two near results in a row: the first sets kNearLastFrame, the second enables
        // the trigger. A far result in between clears the bit and the count starts over.
        if (near && (m_settings & kNearLastFrame))
        {
            SetSetting(kActivationPending | kNearLastFrame, false);
            // Done before SetEnabled, which may ask for updates again; clearing afterwards would
            // lose that request.
            ClearFlags(kFlagUpdateWanted);
            SetEnabled(true);
        }
        else
            SetSetting(kNearLastFrame, near);
    }
    if (!m_phantom)
        return false;
    const bool more = PollEnvironment();
    // Uses the value from the start of the call, so the frame that ends the wait still asks for
    // one more update.
    return pending || more;
}

void CShapeTrigger::OnPhantomRemoved()
{
    if ((m_settings & kReactivateNearCamera) == 0 || (m_settings & kEnabled) == 0)
        return;
    SetSetting(kActivationPending, true);
    // Tests the distance at once, so a near camera here can already count as the first of the two
    // results Update needs.
    Update(0.0f);
    RequestUpdate();
}

void CShapeTrigger::OnPollRequested() { RequestUpdate(); }

// Matches the subject name first, then the extensions. The subject leaves no entry in m_inside and
// so uses the general handles, while a match with the second extension stores 1 and later sends
// enter[1] and exit[1]. If two extensions share a name, the first is used.
bool CShapeTrigger::MatchName(IPfxGameObject* object, uint32_t hash)
{
    int32_t index = -1;
    if (hash != m_subjectHash)
    {
        const auto found = std::find(m_filters.hashes.begin(), m_filters.hashes.end(), hash);
        if (found == m_filters.hashes.end())
            return false;
        index = int32_t(found - m_filters.hashes.begin());
    }
    if (index != -1)
    {
        std::lock_guard<std::mutex> lock(m_insideLock);
        m_inside[object] = index;
    }
    return true;
}

namespace
{
// The player's character as the physics layer knows it, or null.
IPfxGameObject* PlayerPhysicsObject()
{
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    return dynamic_cast<IPfxGameObject*>(character.get());
}
} // namespace

bool CShapeTrigger::AcceptPlayer(IPfxGameObject* object) const
{
    if (!object || object != PlayerPhysicsObject())
        return false;
    const auto* character = dynamic_cast<const CCharacter*>(object);
    return !character || character->IsAlive();
}

bool CShapeTrigger::AcceptCharacter(IPfxGameObject* object)
{
    const auto* character = dynamic_cast<const CCharacter*>(object);
    // The player's character is turned away here, so that kAcceptPlayer alone decides about it.
    if (!character || object == PlayerPhysicsObject())
        return false;
    if (!(m_settings & kIgnoreFaction) && character->GetFaction() != m_faction)
        return false;
    // With a name filter the name settles the matter; the alive test below applies only to
    // triggers without one.
    if (HasNameFilter())
        return MatchName(object, character->GetNameHash());
    return character->IsAlive();
}

bool CShapeTrigger::AcceptRigidObject(IPfxGameObject* object)
{
    const auto* gameObject = dynamic_cast<const CGameObject*>(object);
    // Compares the exact class name, so an object of a derived class that reports another name is
    // refused.
    if (!gameObject || std::strcmp(gameObject->GetClassName(), "CSimpleRigidObject") != 0)
        return false;
    const auto* rigid = dynamic_cast<const CSimpleRigidObject*>(gameObject);
    if (!HasNameFilter())
        return true;
    return rigid && MatchName(object, rigid->GetNameKey());
}

// More than a test: a name match on the way also records the object's extension in m_inside, which
// OnEnter reads afterwards.
bool CShapeTrigger::Accept(IPfxGameObject* object)
{
    if ((m_settings & kAcceptPlayer) && AcceptPlayer(object))
        return true;
    if ((m_settings & kAcceptCharacters) && AcceptCharacter(object))
        return true;
    return (m_settings & kAcceptRigidObjects) && AcceptRigidObject(object);
}

int32_t CShapeTrigger::TakeInsideIndex(IPfxGameObject* object, bool remove)
{
    std::lock_guard<std::mutex> lock(m_insideLock);
    const auto found = m_inside.find(object);
    if (found == m_inside.end())
        return -1;
    const int32_t index = found->second;
    if (remove)
        m_inside.erase(found);
    return index;
}

void CShapeTrigger::DropObject(IPfxGameObject* object)
{
    CTracked tracked;
    // Works on a copy of the tracked list, so Forget can change the original during the loop.
    GetTracked(tracked);
    for (const std::weak_ptr<IPfxInstance>& entry : tracked)
        if (const std::shared_ptr<IPfxInstance> instance = entry.lock();
            instance && instance->GetOwner() == object)
        {
            Forget(*instance);
            return;
        }
}

void CShapeTrigger::OnEnter(IPfxGameObject* object)
{
    if (!IsEnabled())
        return;
    // Asks again because things may have changed since the physics step, for example a character
    // that has died. Triggers that take only rigid objects skip this.
    if ((m_settings & (kAcceptPlayer | kAcceptCharacters)) && !Accept(object))
    {
        DropObject(object);
        return;
    }
    // Only looks the entry up; it stays in m_inside so that OnLeave can pick the exit handle of
    // the same extension.
    const int32_t index = TakeInsideIndex(object, false);
    if (index < 0)
    {
        m_enterEvents.Send();
        return;
    }
    if (size_t(index) < m_filters.enter.size())
        m_filters.enter[size_t(index)].Send();
}

void CShapeTrigger::OnLeave(IPfxGameObject* object)
{
    if (!IsEnabled())
        return;
    // Removes the entry, so a later visit starts afresh. Accept is not asked, so a character that
    // died inside still gets its exit event.
    const int32_t index = TakeInsideIndex(object, true);
    if (index >= 0 && size_t(index) < m_filters.exit.size())
        m_filters.exit[size_t(index)].Send();
    else
        m_exitEvents.Send();
}

// Expired entries are skipped, and the shared pointers in the result keep the instances alive for
// as long as the caller holds them.
void CShapeTrigger::GetOverlappingInstances(std::vector<std::shared_ptr<IPfxInstance>>& out) const
{
    out.clear();
    CTracked tracked;
    GetTracked(tracked);
    for (const std::weak_ptr<IPfxInstance>& entry : tracked)
        if (std::shared_ptr<IPfxInstance> instance = entry.lock())
            out.push_back(std::move(instance));
}

void CShapeTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    // Checked last, so a channel that is in both lists leaves the trigger disabled.
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
}

void CShapeTrigger::SetTransform(const CMatrix4f& matrix)
{
    // Stored even without a phantom, since SetEnabled places the phantom from m_placement later.
    m_placement = Orthonormalized(matrix);
    if (m_phantom)
        m_phantom->SetTransform(m_placement);
}

bool CShapeTrigger::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

void CShapeTrigger::DebugRender(CRenderContext* context)
{
    (void)context;
    if (m_phantom)
        m_phantom->DebugDraw(true, false);
}

void CShapeTrigger::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    // Written as an int16_t, and LoadState reads the field back as the same type; change both
    // together.
    NTriggerRecord::WriteValue(container, kShapeEnabledField, int16_t(IsEnabled() ? 1 : 0));
    container.EndObject();
}

void CShapeTrigger::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    int16_t enabled = 0;
    if (NTriggerRecord::ReadValue(container, kShapeEnabledField, enabled))
        SetEnabled(enabled != 0);
}
