/*
 * Loads placed objects that offer actions to characters, tracks their user and claimant, and ties
 * actions to goal objects. Reading a node takes name and placement first, then sorts the children
 * by class into triggers, IK targets, an anchor, actions or a companion. PostLoad activates the
 * triggers and passes them the enabled flag, and LinkSmartObjects resolves goal ids over a whole
 * tree. Update then polls the triggers and offers the actions to the user. A character's parent
 * transform may point at a matrix inside the object, so detaching, releasing and destruction all
 * have to undo that hold.
 */
#include "Game/Character/SmartObjects/SmartObject.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Character/SmartObjects/SmartObjectTrigger.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

#include <algorithm>
#include <cstdio>

namespace
{
// SaveState and LoadState must use the same field number, or the stored flag is not found again.
constexpr uint16_t kSmartEnabledField = 0;
constexpr const char* kDestinationMark = "_DST";

uint32_t SmartKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// From the last "_" on; empty when there is none.
std::string LastUnderscorePart(const std::string& name)
{
    const size_t at = name.rfind('_');
    return at == std::string::npos ? std::string() : name.substr(at);
}

// A helper named "<...>_<part>_DST" anchors an object named "<...>_<part>".
bool AnchorNamesMatch(const std::string& helperName, const std::string& objectName)
{
    // Only the last part before the mark counts: "climb_tower_DST" is cut to "climb_tower" and
    // gives "_tower", which matches an object named "map_tower". A name without an underscore
    // gives an empty part, and two empty parts must not count as a match.
    const size_t mark = helperName.find(kDestinationMark);
    if (mark == std::string::npos)
        return false;
    const std::string helperPart = LastUnderscorePart(helperName.substr(0, mark));
    const std::string objectPart = LastUnderscorePart(objectName);
    return !helperPart.empty() && !objectPart.empty() && helperPart == objectPart;
}

// The ten "Exclude" ids of the parent's node.
bool IsExcluded(const CPropertyContainer& parentNode, int32_t id)
{
    for (int i = 0; i < 10; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Exclude%d", i);
        // Starts at 0 on every turn so that an id read for one key cannot linger into the next.
        // The caller has already ruled out id 0, so an unset entry excludes nothing.
        int32_t excluded = 0;
        parentNode.GetInt(SmartKey(name), excluded);
        if (excluded == id)
            return true;
    }
    return false;
}
} // namespace

CSmartObject::CSmartObject() = default;

CSmartObject::~CSmartObject()
{
    // Unsubscribing comes first because DetachUser sends leave events, and these must not come
    // back to a half-destroyed object through its own subscriptions.
    m_enableEvents.Unsubscribe(this);
    m_disableEvents.Unsubscribe(this);
    m_collectionEvents.Unsubscribe(this);
    DetachUser();
    // A claimant held at one of the matrices would point into this object.
    if (const CharacterPtr claimant = m_claimant.lock())
        ReleaseAnchored(*claimant);
}

// Returns a reference to a member, not a copy: ReleaseAnchored recognises a held character by the
// address of one of these two matrices.
const CMatrix4f& CSmartObject::GetAnchorMatrix() const { return m_anchor ? m_anchor->world : m_placement; }

void CSmartObject::AddAction(std::shared_ptr<CSmartObjectAction> action)
{
    // Null actions are dropped here, as they are while loading, because the linker dereferences
    // every entry without a check.
    if (action)
        m_actions.push_back(std::move(action));
}

void CSmartObject::SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode)
{
    ReadProperties(node, &parentNode);
}

void CSmartObject::SetProperties(const CPropertyContainer& node) { ReadProperties(node, nullptr); }

void CSmartObject::ReadProperties(const CPropertyContainer& node, const CPropertyContainer* parentNode)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    // The lists are emptied so that reading properties a second time does not add the same
    // children twice.
    m_ikTargets.clear();
    m_triggers.clear();
    m_actions.clear();

    // Name and placement have to be known before the children are read: helper points are matched
    // against the name, and triggers are placed by the matrix.
    m_name.clear();
    node.GetString(SmartKey("name"), m_name);
    m_nameHash = MakeKeyFromString(m_name);
    node.GetMatrix(SmartKey("world"), m_placement);
    node.GetBool(SmartKey("enabled"), m_enabled);

    // The enable, disable and collection events are subscribed to and end up in HandleEvent. The
    // four arrival and leave events below are only loaded, since this object sends them itself.
    CSendEvent::LoadAndSubscribe(m_enableEvents, SmartKey("enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, SmartKey("disable"), this, "", node);
    node.GetInt(SmartKey("sound_perception_id"), m_soundPerceptionId);
    CSendEvent::LoadAndSubscribe(m_collectionEvents, kCollectionQueryKey, this, "", node);
    CSendEvent::Load(m_userArrived, kUserArrivedKey, "", node);
    CSendEvent::Load(m_userLeft, kUserLeftKey, "", node);
    CSendEvent::Load(m_playerArrived, kPlayerArrivedKey, "", node);
    CSendEvent::Load(m_playerLeft, kPlayerLeftKey, "", node);

    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
        ReadChild(node.ChildAt(it), parentNode);
}

void CSmartObject::ReadChild(const CPropertyContainer& child, const CPropertyContainer* parentNode)
{
    std::string className;
    if (!child.GetString(SmartKey("_class"), className))
        return;
    if (className == "CSmartObjectTrigger")
        ReadTrigger(child);
    else if (className == "CIKTarget")
        ReadIKTargets(child, CMatrix4f());
    else if (className == "CHelperPoint")
        ReadHelperPoint(child);
    else
        ReadActionOrCompanion(child, className, parentNode);
}

void CSmartObject::ReadTrigger(const CPropertyContainer& child)
{
    auto trigger = std::make_shared<CSmartObjectTrigger>(*this);
    // The self pointer is set before the properties are read, so it is already there for whatever
    // the reading does.
    trigger->SetSelfPointer(trigger);
    trigger->SetProperties(child);
    const auto self = std::dynamic_pointer_cast<CSmartObject>(GetSelfPointer());
    // Goal id 0 stands for the trigger's own object. Such actions are linked here because
    // LinkSmartAction passes over goal 0.
    for (const std::shared_ptr<CSmartObjectAction>& action : trigger->GetActions())
        if (action->GetGoalId() == 0 && self)
            action->Link(self, m_root.lock());
    trigger->Place(m_placement);
    m_triggers.push_back(std::move(trigger));
}

void CSmartObject::ReadHelperPoint(const CPropertyContainer& child)
{
    std::string helperName;
    if (child.GetString(SmartKey("name"), helperName) && AnchorNamesMatch(helperName, m_name))
    {
        m_anchor = std::make_unique<SSmartObjectAnchor>();
        m_anchor->name = helperName;
        CMatrix4f local;
        if (child.GetMatrix(SmartKey("local"), local))
        {
            m_anchor->local = CMatrix4f();
            m_anchor->position = local.GetTranslation();
            m_anchor->world = m_anchor->local * m_placement;
            m_anchor->bones.Read(child);
        }
    }
    // Apart from any anchor, a helper point is also the parent of the IK targets below it. Without
    // a local matrix there is nothing to place them by, so they are skipped.
    CMatrix4f helperLocal;
    if (!child.GetMatrix(SmartKey("local"), helperLocal))
        return;
    for (auto it = child.FirstChild(); it != child.End(); it = child.NextChild(it))
        ReadIKTargets(child.ChildAt(it), helperLocal);
}

// Merges a plain node and its "_DST" partner into one target, in whichever order they come. With
// no parent offset, "hand" at (1,0,0) and "hand_DST" at (1,2,0) give one target "hand" with
// position (1,0,0) and destination (1,2,0).
void CSmartObject::ReadIKTargets(const CPropertyContainer& node, const CMatrix4f& parent)
{
    SSmartObjectIKTarget target;
    node.GetInt(SmartKey("filter_type"), target.filterType);
    node.GetBool(SmartKey("use_rotation"), target.useRotation);
    if (!node.GetString(SmartKey("name"), target.name))
        return;
    const bool destination = target.name.find(kDestinationMark) != std::string::npos;
    // Cuts the four characters of the mark, so "hand_DST" becomes "hand" and finds its partner by
    // name.
    if (destination)
        target.name.resize(target.name.size() >= 4 ? target.name.size() - 4 : 0);

    CMatrix4f local;
    const bool hasLocal = node.GetMatrix(SmartKey("local"), local);
    const CMatrix4f world = local * parent;
    const auto existing =
        std::find_if(m_ikTargets.begin(), m_ikTargets.end(),
                     [&target](const SSmartObjectIKTarget& t) { return t.name == target.name; });
    if (existing != m_ikTargets.end())
    {
        if (!hasLocal)
            return;
        if (destination)
        {
            existing->destination = world.GetTranslation();
            return;
        }
        // The plain node may come after its "_DST" node, so it replaces the pose and bones but
        // leaves the destination alone. Filter type and rotation flag stay as the first node gave
        // them.
        existing->matrix = world;
        existing->position = world.GetTranslation();
        existing->bones.Read(node);
        return;
    }
    if (!hasLocal)
        return;
    target.matrix = world;
    target.position = world.GetTranslation();
    // Until a "_DST" node says otherwise, the destination is the target's own position.
    target.destination = target.position;
    target.bones.Read(node);
    m_ikTargets.push_back(std::move(target));
}

void CSmartObject::ReadActionOrCompanion(const CPropertyContainer& child, const std::string& className,
                                         const CPropertyContainer* parentNode)
{
    int32_t id = 0;
    // Without a parent node, or with an id of 0, a child is never excluded.
    const bool excluded =
        parentNode && child.GetInt(kExcludeIdKey, id) && id != 0 && IsExcluded(*parentNode, id);
    if (!excluded)
    {
        if (NCharacterSystem::CContextActionFactory* actions =
                NCharacterSystem::CContextActionFactory::GetInstance())
        {
            // A class the factory does not turn into a smart-object action leaves this null and
            // falls through to the companion below. An excluded child skips this step but can
            // still become the companion.
            auto action = std::dynamic_pointer_cast<CSmartObjectAction>(
                actions->CreateAction(MakeKeyFromString(className)));
            if (action)
            {
                action->Load(child);
                m_actions.push_back(std::move(action));
                return;
            }
        }
    }
    IGameObjectFactory* objects = IGameObjectFactory::GetInstance();
    if (!objects)
        return;
    if (auto companion = std::dynamic_pointer_cast<CGameObject>(objects->CreateObject(className)))
    {
        companion->SetProperties(child);
        // There is room for one companion, so a later child replaces an earlier one.
        m_companion = std::move(companion);
    }
}

void CSmartObject::PostLoad()
{
    CGameObject::PostLoad();
    for (const std::shared_ptr<CSmartObjectTrigger>& trigger : m_triggers)
        trigger->Activate();
    // Reading the node only stored the flag. It is passed on here, after activation, so that the
    // triggers of a disabled object end up disabled.
    SetEnabled(m_enabled);
}

void CSmartObject::SetEnabled(bool enabled)
{
    for (const std::shared_ptr<CSmartObjectTrigger>& trigger : m_triggers)
        trigger->SetEnabled(enabled);
    m_enabled = enabled;
}

bool CSmartObject::Update(float dt)
{
    (void)dt;
    bool more = false;
    // Poll stands on the left of the "or" so that every trigger is polled, even after an earlier
    // one has returned true.
    for (const std::shared_ptr<CSmartObjectTrigger>& trigger : m_triggers)
        more = trigger->Poll() || more;
    // The locked pointer keeps the user alive through the loop, even if an offered action leads to
    // a detach.
    if (const CharacterPtr user = m_user.lock())
        for (const std::shared_ptr<CSmartObjectAction>& action : m_actions)
            user->OfferContextAction(action);
    if (m_anchor)
        m_anchor->world = m_anchor->local * m_placement;
    return more;
}

void CSmartObject::DebugRender(CRenderContext* context)
{
    (void)context;
    for (const std::shared_ptr<CSmartObjectTrigger>& trigger : m_triggers)
        trigger->DebugDraw();
}

void CSmartObject::SetTransform(const CMatrix4f& matrix)
{
    // The matrix is overwritten in place, so a character parented to it keeps a valid pointer. The
    // anchor's world matrix is recomputed in Update.
    m_placement = matrix;
    for (const std::shared_ptr<CSmartObjectTrigger>& trigger : m_triggers)
        trigger->Place(m_placement);
}

bool CSmartObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = GetAnchorMatrix();
    return true;
}

void CSmartObject::HandleEvent(CEventChannel* channel, void* data)
{
    // Enable is checked before disable, so a channel listed under both leaves the object disabled.
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
    if (m_collectionEvents.Contains(channel))
    {
        // Event names come from data: only a collection's own tag is read.
        if (const auto* collection = GetWorldEventData<CSmartObjectCollection>(data))
            const_cast<CSmartObjectCollection*>(collection)->objects.push_back(this);
    }
}

void CSmartObject::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kSmartEnabledField, m_enabled);
    container.EndObject();
}

void CSmartObject::LoadState(CSaveContainer& container)
{
    // An object without a saved record keeps the state it was loaded with.
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    uint8_t enabled = 0;
    if (NTriggerRecord::ReadValue(container, kSmartEnabledField, enabled))
        SetEnabled(enabled != 0);
}

void CSmartObject::AttachUser(const CharacterPtr& character)
{
    // Runs before the null check, so attaching null simply detaches. Attaching the current user
    // again sends a leave event and then an arrival.
    DetachUser();
    if (!character)
        return;
    m_user = character;
    character->SetSmartObject(std::dynamic_pointer_cast<CSmartObject>(GetSelfPointer()));
    if (character->IsPlayer())
        m_playerArrived.Send();
    else
        m_userArrived.Send();
}

void CSmartObject::ReleaseAnchored(NCharacterSystem::CCharacterBase& character) const
{
    const CMatrix4f* parent = character.GetParentTransform();
    // Compares addresses, not matrix values, so a character parented to something else at the same
    // spot is left alone.
    if (parent && (parent == &m_placement || (m_anchor && parent == &m_anchor->world)))
        character.AttachToParent(nullptr, nullptr, character.GetDefaultCollisionLayer());
}

void CSmartObject::DetachUser()
{
    const CharacterPtr user = m_user.lock();
    // The user is cleared before any call goes out, so code reached through SetSmartObject or the
    // leave events already sees the object as free and cannot detach the same user twice.
    m_user.reset();
    if (!user)
        return;
    ReleaseAnchored(*user);
    user->SetSmartObject({});
    if (user->IsPlayer())
        m_playerLeft.Send();
    else
        m_userLeft.Send();
}

// Unlike DetachUser, this does not call SetSmartObject on the character. It also works for a
// character that is neither user nor claimant but is still held at a matrix of this object.
void CSmartObject::ReleaseCharacter(NCharacterSystem::CCharacterBase& character)
{
    if (IsClaimant(&character))
        m_claimant.reset();
    if (IsUser(&character))
        ClearCurrentUser();
    ReleaseAnchored(character);
}

bool CSmartObject::IsUser(const NCharacterSystem::CCharacterBase* character) const
{
    const CharacterPtr user = m_user.lock();
    // The first test matters for a null argument: with no user left, null would otherwise compare
    // equal and count as the user.
    return user && user.get() == character;
}

bool CSmartObject::IsClaimant(const NCharacterSystem::CCharacterBase* character) const
{
    const CharacterPtr claimant = m_claimant.lock();
    return claimant && claimant.get() == character;
}

void CSmartArea::SetProperties(const CPropertyContainer& node)
{
    CSmartObject::SetProperties(node);
    ReadArea(node);
}

void CSmartArea::SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode)
{
    CSmartObject::SetChildProperties(node, parentNode);
    ReadArea(node);
}

// Called from both property entry points, because neither base version goes through the other's
// virtual method.
void CSmartArea::ReadArea(const CPropertyContainer& node)
{
    node.GetVec3(SmartKey("area_max"), m_areaMax);
    node.GetVec3(SmartKey("area_min"), m_areaMin);
}

bool CSmartArea::Update(float dt) { return CSmartObject::Update(dt); }

namespace
{
using SmartObjectEntry = std::pair<uint32_t, std::shared_ptr<CSmartObject>>;

// Walks the tree depth first and keeps the list sorted by id, as the binary search in
// LinkSmartAction requires: ids met as 30, 10, 20 are stored as 10, 20, 30. Of two objects with
// the same id, the one met later is placed in front and is the one found.
void CollectSmartObjects(const std::shared_ptr<CGameObject>& object, std::vector<SmartObjectEntry>& out)
{
    if (!object)
        return;
    if (auto smart = std::dynamic_pointer_cast<CSmartObject>(object))
    {
        const uint32_t id = uint32_t(smart->GetObjectId());
        const auto at =
            std::lower_bound(out.begin(), out.end(), id,
                             [](const SmartObjectEntry& e, uint32_t key) { return e.first < key; });
        out.insert(at, {id, std::move(smart)});
    }
    for (size_t i = 0; i < object->GetChildCount(); ++i)
        CollectSmartObjects(object->GetChild(i), out);
}

void LinkSmartAction(CSmartObjectAction& action, const std::vector<SmartObjectEntry>& objects,
                     const std::shared_ptr<CGameObject>& root)
{
    const int32_t goal = action.GetGoalId();
    if (goal == 0)
        return;
    const auto at = std::lower_bound(objects.begin(), objects.end(), uint32_t(goal),
                                     [](const SmartObjectEntry& e, uint32_t key) { return e.first < key; });
    // The search stops at the first id not below the goal, so equality still has to be checked.
    // With ids 10, 20 and 30, goal 15 lands on 20 and is reported as missing.
    if (at == objects.end() || at->first != uint32_t(goal))
    {
        DebugPrintf("SmartObjectLinker: Goal %d not found.\n", goal);
        return;
    }
    action.Link(at->second, root);
}
} // namespace

void LinkSmartObjects(CGameObject& root)
{
    const std::shared_ptr<CGameObject> rootPointer = root.GetSelfPointer();
    if (!rootPointer)
        return;
    std::vector<SmartObjectEntry> objects;
    CollectSmartObjects(rootPointer, objects);
    // Every object gets the root before any action is linked, so a link never reaches an object
    // whose root is still unset by this pass.
    for (const SmartObjectEntry& entry : objects)
        entry.second->SetRoot(rootPointer);
    size_t linked = 0;
    const auto link = [&](CSmartObjectAction& action) {
        LinkSmartAction(action, objects, rootPointer);
        // Counts by the action's own state, so one that was already linked while its trigger was
        // read can count as well.
        linked += action.IsLinked() ? 1 : 0;
    };
    for (const SmartObjectEntry& entry : objects)
    {
        for (const std::shared_ptr<CSmartObjectAction>& action : entry.second->GetActions())
            link(*action);
        for (const std::shared_ptr<CSmartObjectTrigger>& trigger : entry.second->GetTriggers())
            for (const std::shared_ptr<CSmartObjectAction>& action : trigger->GetActions())
                link(*action);
    }
    if (!objects.empty())
        DebugPrintf("SmartObjectLinker: %zu smart objects, %zu actions linked\n", objects.size(), linked);
}
