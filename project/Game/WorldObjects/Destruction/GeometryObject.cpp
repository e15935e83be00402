/*
 * Breaks a structure down level by level. The guards form a chain, the next level's guard being a
 * child of the one before, and a level has fallen when its guard's health is zero or less.
 * PostLoad maps the chain, finds the current level, places the pieces and attaches them to the
 * current guard. AdvanceDestruction later compares the guards' health with the level it remembers,
 * destroys the levels passed, attaches the next guard and reports the damage, until a pass finds
 * nothing more to do. Saving keeps just the fully destroyed state.
 */
#include "Game/WorldObjects/Destruction/GeometryObject.h"

#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/World/Constraints/AnimBase.h"
#include "Game/World/Constraints/Constraint.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/World/WorldEventData.h"
#include "Game/WorldObjects/Destruction/ConstraintControl.h"
#include "Game/WorldObjects/Destruction/DamageControl.h"
#include "Game/WorldObjects/Destruction/DestroyLocationManager.h"
#include "Game/WorldObjects/Destruction/DestroyedLoadState.h"
#include "Physics/PfxRigidBody.h"

#include <cmath>
#include <string>

namespace
{
constexpr uint16_t kDestroyedField = 0;
constexpr const char* kObjectDestroyedEvent = "gsy.object_destroyed";

uint32_t GeometryKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The local matrix is applied first, then the reference. An entry without a local matrix sits
// exactly on the reference.
CMatrix4f PlacedBy(const std::optional<CMatrix4f>& local, const CMatrix4f& reference)
{
    return local ? *local * reference : reference;
}

// Null when the piece has no instance or one that is not a rigid body, so callers must test it.
CPfxRigidBody* RigidBodyOfPiece(const CSimpleRigidObject& object)
{
    CPfxInstance handle;
    object.GetPfxInstance(handle);
    return dynamic_cast<CPfxRigidBody*>(handle.GetInstance().get());
}

// The world matrix of the deepest first descendant: where a mover carries
// what rides on it.
CMatrix4f DeepestFirstTransform(const CGameObject& top)
{
    const CGameObject* object = &top;
    // Holds the child while the bare pointer walks on; without it the object could go away between
    // two steps.
    std::shared_ptr<CGameObject> keep;
    while (object->GetChildCount() > 0)
    {
        keep = object->GetChild(0);
        if (!keep)
            break;
        object = keep.get();
    }
    CMatrix4f matrix;
    object->GetTransform(matrix);
    return matrix;
}
} // namespace

CGeometryObject::CGeometryObject() = default;

CGeometryObject::~CGeometryObject()
{
    // The guards listen to bodies of the pieces, so they let go of them before the structure is
    // gone.
    for (const auto& [level, control] : m_levels)
        if (control)
            control->DetachBodies();
}

// --- lists --------------------------------------------------------------------

CGeometryObject::TEntries CGeometryObject::EntriesOf(const CGameObject& parent)
{
    // A snapshot that shares ownership: it stays valid when children leave the parent during a
    // loop. Null children are dropped, so users need not test entry.object, but a position in the
    // list may differ from the child's index.
    TEntries entries;
    entries.reserve(parent.GetChildCount());
    for (size_t i = 0; i < parent.GetChildCount(); ++i)
    {
        std::shared_ptr<CGameObject> child = parent.GetChild(i);
        if (!child)
            continue;
        SEntry& entry = entries.emplace_back();
        if (const CMatrix4f* local = parent.GetChildLocal(i))
            entry.local = *local;
        entry.object = std::move(child);
    }
    return entries;
}

// Whatever is not a guard, a mover or a constraint group counts, and that includes a
// CDestroyedLoadState child.
bool CGeometryObject::IsPiece(const CGameObject& object)
{
    return !dynamic_cast<const CDamageControl*>(&object) && !dynamic_cast<const CAnimBase*>(&object) &&
           !dynamic_cast<const CConstraintControl*>(&object);
}

// A rigid piece is shown or hidden as well, because ActivateBodies and PlacePieces go by its
// visibility.
void CGeometryObject::SetPieceEnabled(CGameObject& object, bool on)
{
    object.SetEnabled(on);
    if (auto* rigid = dynamic_cast<CSimpleRigidObject*>(&object))
    {
        if (on)
            rigid->Show();
        else
            rigid->Hide();
    }
}

void CGeometryObject::SetPiecesEnabled(const TEntries& entries, bool on, bool recursive)
{
    for (const SEntry& entry : entries)
    {
        // A nested structure is skipped with all that is below it, even in a recursive call.
        if (dynamic_cast<const CGeometryObject*>(entry.object.get()))
            continue;
        SetPieceEnabled(*entry.object, on);
        if (recursive)
            SetPiecesEnabled(EntriesOf(*entry.object), on, true);
    }
}

// Gives null past the last guard; ComputeLevel and AttachLevel rely on that to end their descent.
std::shared_ptr<CDamageControl> CGeometryObject::GetLevelControl(int32_t level) const
{
    const auto found = m_levels.find(level);
    return found == m_levels.end() ? nullptr : found->second;
}

void CGeometryObject::ScanChildren(const TEntries& children)
{
    // Emptied first, so a child that has left is not kept from an earlier scan. If several groups,
    // load states or movers are present, the last one wins, while the constraints are all kept.
    m_constraints.clear();
    m_mover = SEntry();
    m_constraintGroup.reset();
    m_loadState.reset();
    for (const SEntry& entry : children)
    {
        if (auto group = std::dynamic_pointer_cast<CConstraintControl>(entry.object))
            m_constraintGroup = std::move(group);
        else if (auto loadState = std::dynamic_pointer_cast<CDestroyedLoadState>(entry.object))
            m_loadState = std::move(loadState);
        else if (dynamic_cast<const CAnimBase*>(entry.object.get()))
            m_mover = entry;
        else if (dynamic_cast<const CConstraint*>(entry.object.get()))
            m_constraints.push_back(entry);
    }
}

void CGeometryObject::BuildLevelMap(const TEntries& entries, int32_t level)
{
    std::shared_ptr<CDamageControl> last;
    // With several guards under one parent the last one counts, and the others are not followed.
    for (const SEntry& entry : entries)
        if (auto control = std::dynamic_pointer_cast<CDamageControl>(entry.object))
            last = std::move(control);
    if (!last)
        return;
    // Levels are numbered from 0 without gaps and hold no null guard. So m_levels.size() is also
    // the value of m_level once all of them have fallen.
    m_levels[level] = last;
    BuildLevelMap(EntriesOf(*last), level + 1);
}

// Appends to out the pieces of the fallen levels and of the current one, so the caller passes an
// empty list. With guards at health 0, 40 and 100, it takes the pieces beside guard 0 and those
// below it, and stops with m_level at 1. When all guards are dead, m_currentControl ends up null.
void CGeometryObject::ComputeLevel(const TEntries& entries, TEntries& out, int32_t level)
{
    m_level = level;
    m_currentControl = GetLevelControl(level);
    for (const SEntry& entry : entries)
        if (IsPiece(*entry.object))
            out.push_back(entry);
    if (m_currentControl && m_currentControl->GetHealth() <= 0.0f)
        ComputeLevel(EntriesOf(*m_currentControl), out, level + 1);
}

void CGeometryObject::CollectPieces(int32_t target, const TEntries& entries, int32_t level,
                                    TEntries& out) const
{
    // Pieces of the levels passed on the way are left out, unlike in ComputeLevel. A target equal
    // to the number of levels yields the pieces below the last guard.
    if (level == target)
    {
        for (const SEntry& entry : entries)
            if (IsPiece(*entry.object))
                out.push_back(entry);
        return;
    }
    if (const std::shared_ptr<CDamageControl> control = GetLevelControl(level))
        CollectPieces(target, EntriesOf(*control), level + 1, out);
}

void CGeometryObject::AttachLevel(const TEntries& entries, int32_t level,
                                  std::vector<std::shared_ptr<CSimpleRigidObject>>& collected)
{
    // The list grows on the way down, so the current guard gets the rigid pieces of the fallen
    // levels as well as its own. ComputeLevel must have set m_level before.
    for (const SEntry& entry : entries)
        if (auto rigid = std::dynamic_pointer_cast<CSimpleRigidObject>(entry.object))
            collected.push_back(std::move(rigid));
    const std::shared_ptr<CDamageControl> control = GetLevelControl(level);
    // Once the last level has fallen there is no guard left, and nothing is attached.
    if (!control)
        return;
    if (level == m_level)
    {
        control->AttachBodies(collected);
        control->SetOwner(std::static_pointer_cast<CGeometryObject>(GetSelfPointer()));
        return;
    }
    AttachLevel(EntriesOf(*control), level + 1, collected);
}

void CGeometryObject::ActivateBodies(const TEntries& entries, bool wake)
{
    for (const SEntry& entry : entries)
    {
        // A hidden piece does not enter the physics world, but the walk still goes on to its
        // children.
        if (auto* rigid = dynamic_cast<CSimpleRigidObject*>(entry.object.get()); rigid && rigid->IsVisible())
            if (CPfxRigidBody* body = RigidBodyOfPiece(*rigid))
            {
                body->AddToWorld();
                if (wake)
                    Activate(*body);
                rigid->FitObstacle();
            }
        ActivateBodies(EntriesOf(*entry.object), wake);
    }
}

// --- reading and placing ----------------------------------------------------------

void CGeometryObject::SetProperties(const CPropertyContainer& node)
{
    CPhysicsGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    node.GetMatrix(GeometryKey("world"), m_world);
    CSendEvent::LoadAndSubscribe(m_restoreEvents, kRestoreEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, GeometryKey("disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_extraEvents, kExtraEventsKey, this, "", node);
}

void CGeometryObject::PostLoad()
{
    if (GetChildCount() == 0)
        return;
    m_totalHealth = 0.0f;
    m_damage = 0.0f;
    m_level = 0;
    const TEntries children = EntriesOf(*this);
    // The order matters: placing uses the mover and constraint group found here, ComputeLevel
    // looks guards up in the map, and AttachLevel needs the level it sets.
    ScanChildren(children);
    m_levels.clear();
    BuildLevelMap(children, 0);
    m_levelPieces.clear();
    ComputeLevel(children, m_levelPieces, 0);
    PlaceHierarchy(children, ReferenceMatrix(true));
    std::vector<std::shared_ptr<CSimpleRigidObject>> collected;
    AttachLevel(children, 0, collected);
    CPhysicsGameObject::PostLoad();
    // A structure with a parent stops here. One without a parent counts its own health and then
    // that of the structures nested below it.
    if (GetParent())
        return;
    RecountHealth();
    for (const SEntry& entry : children)
        ForEachGeometryBelow(*entry.object);
}

void CGeometryObject::ForEachGeometryBelow(CGameObject& object)
{
    if (auto* geometry = dynamic_cast<CGeometryObject*>(&object))
        geometry->RecountHealth();
    // Goes on below a structure already found, so structures inside structures are reached too.
    for (size_t i = 0; i < object.GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = object.GetChild(i))
            ForEachGeometryBelow(*child);
}

void CGeometryObject::RecountHealth()
{
    ActivateBodies(m_levelPieces, false);
    m_totalHealth = 0.0f;
    m_damage = 0.0f;
    for (const auto& [level, control] : m_levels)
    {
        m_totalHealth += control->GetMaxHealth();
        // A living guard adds no damage, however worn it is. A dead one adds its overkill too:
        // maximum 100 and health -20 give 120.
        if (control->GetHealth() <= 0.0f)
            m_damage += control->GetMaxHealth() - control->GetHealth();
    }
}

CMatrix4f CGeometryObject::ReferenceMatrix(bool moverStart)
{
    if (!m_mover.object)
        return m_world;
    if (moverStart)
    {
        // The cast holds because ScanChildren stores nothing but a CAnimBase in m_mover. The mover
        // is placed and updated with a zero time step before the matrix of its deepest first child
        // is read below.
        auto* mover = static_cast<CAnimBase*>(m_mover.object.get());
        mover->PostLoad();
        mover->Teleport(PlacedBy(m_mover.local, m_world));
        mover->TeleportChildren();
        mover->SetMoverFlags(uint8_t(mover->GetMoverFlags() | CAnimBase::kUpdateOnce));
        mover->HierarchicalUpdate(0.0f, true);
    }
    return DeepestFirstTransform(*m_mover.object);
}

void CGeometryObject::PlaceHierarchy(const TEntries& entries, const CMatrix4f& reference)
{
    PlaceLevelPieces(entries, reference);
    if (!m_constraintGroup)
        return;
    // The group must be in place before PlaceChildrenUpright, which reads its transform and uses
    // the group without a null test.
    m_constraintGroup->Teleport(reference);
    m_constraintGroup->TeleportChildren();
    PlaceChildrenUpright();
}

void CGeometryObject::PlaceLevelPieces(const TEntries& entries, const CMatrix4f& reference)
{
    for (const SEntry& entry : entries)
    {
        // A guard is passed through and not placed itself. Its pieces are laid out from the same
        // reference whether or not the level has fallen.
        if (dynamic_cast<const CDamageControl*>(entry.object.get()))
        {
            if (entry.object->GetChildCount() > 0)
                PlaceLevelPieces(EntriesOf(*entry.object), reference);
            continue;
        }
        if (!IsPiece(*entry.object))
            continue;
        entry.object->Teleport(PlacedBy(entry.local, reference));
        if (entry.object->GetChildCount() > 0)
            entry.object->TeleportChildren();
    }
}

void CGeometryObject::PlaceChildrenUpright()
{
    CMatrix4f placed;
    m_constraintGroup->GetTransform(placed);
    if (m_constraintGroup->KeepsUpright())
    {
        // Same heading, level: only the turn about the vertical stays.
        const CVector3f z = placed.GetRow(2);
        // Example: a z row of (0.6, 0.8, 0) becomes forward (1, 0, 0) and side (0, 0, -1) after
        // normalizing.
        CVector3f side(z.z, 0.0f, -z.x);
        CVector3f forward(z.x, 0.0f, z.z);
        // A z row pointing straight up or down has no heading to keep, so the matrix stays as it
        // is. Side and forward are equally long, so one test covers both.
        if (side.LengthSquared() > 1e-12f)
        {
            side.Normalize();
            forward.Normalize();
            placed.SetRow(0, side, 0.0f);
            placed.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
            placed.SetRow(2, forward, 0.0f);
        }
    }
    // A child without a local matrix is not moved.
    for (const SEntry& entry : EntriesOf(*m_constraintGroup))
        if (entry.local)
            entry.object->SetTransform(*entry.local * placed);
}

// --- per frame --------------------------------------------------------------------

bool CGeometryObject::HierarchicalUpdate(float dt, bool isChild)
{
    (void)isChild;
    if (GetChildCount() == 0)
        return false;
    return Update(dt);
}

bool CGeometryObject::Update(float dt)
{
    PROFILE_SCOPE("CGeometryObject::Update", "GAME");
    if (GetChildCount() == 0)
        return false;
    bool result = false;
    if (m_mover.object)
        result = FollowMover(dt);
    // Guards of fallen levels are updated here, the current one is not. The call stands to the
    // left of the || so that it runs even when result is already true.
    for (int32_t level = 0; level < m_level; ++level)
        if (const std::shared_ptr<CDamageControl> control = GetLevelControl(level))
            result = control->HierarchicalUpdate(dt, true) || result;
    // A piece may leave the list while it updates (a destruction it causes).
    const TEntries pieces = m_levelPieces;
    for (const SEntry& entry : pieces)
        result = entry.object->HierarchicalUpdate(dt, true) || result;
    if (m_constraintGroup)
        result = m_constraintGroup->HierarchicalUpdate(dt, true) || result;
    return result;
}

bool CGeometryObject::FollowMover(float dt)
{
    CGameObject& mover = *m_mover.object;
    mover.SetTransform(PlacedBy(m_mover.local, m_world));
    // The mover advances first, so the pieces below follow this frame's pose and not the last
    // one's.
    const bool result = mover.HierarchicalUpdate(dt, true);
    const CMatrix4f reference = DeepestFirstTransform(mover);
    for (const SEntry& entry : m_levelPieces)
    {
        const CMatrix4f placed = PlacedBy(entry.local, reference);
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(entry.object.get());
        CPfxRigidBody* body = rigid ? RigidBodyOfPiece(*rigid) : nullptr;
        // Without a rigid body the piece is simply set in place. With one, it is moved by keyframe
        // if its motion type is 2 and otherwise left where it is.
        if (!body)
        {
            entry.object->SetTransform(placed);
            continue;
        }
        if (GetMotionType(body) == 2)
            rigid->MoveToKeyframe(placed);
    }
    for (const SEntry& entry : m_constraints)
        entry.object->SetTransform(PlacedBy(entry.local, reference));
    return result;
}

bool CGeometryObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

bool CGeometryObject::GetWorldBoundingBox(CAABB& box) const
{
    CAABB all;
    all.Reset();
    for (size_t i = 0; i < GetChildCount(); ++i)
    {
        const std::shared_ptr<CGameObject> child = GetChild(i);
        CAABB part;
        if (!child || !child->GetWorldBoundingBox(part))
            continue;
        // For boxes along the axes the two extreme corners are enough to merge them.
        all.AddPoint(part.min);
        all.AddPoint(part.max);
    }
    // Fails when no child gave any bounds, and also for a NaN, since the comparisons are then
    // false. The caller's box is left untouched.
    if (!(all.max.x >= all.min.x && all.max.y >= all.min.y && all.max.z >= all.min.z))
        return false;
    box = all;
    return true;
}

// --- destruction ------------------------------------------------------------------

void CGeometryObject::AdvanceDestruction()
{
    // The death events sent during a pass can lead back here. The inner call leaves a request,
    // because the level and the piece list are half changed at that moment.
    if (m_advancing)
    {
        m_passRequested = true;
        return;
    }
    m_advancing = true;
    // Each pass destroys the levels whose guards are dead; an overkill that
    // kills the next guard shows as that guard dead after the pass.
    bool again = true;
    while (again)
    {
        // Cleared before the work starts, so a request made during this pass survives to the test
        // at its end.
        m_passRequested = false;
        // Remembered now because ComputeLevel overwrites m_level straight away.
        const int32_t oldLevel = m_level;
        const float oldDamage = m_damage;
        TEntries fresh;
        const TEntries children = EntriesOf(*this);
        ComputeLevel(children, fresh, 0);
        const bool changed = m_level != oldLevel;
        if (changed)
        {
            // The fallen guards let go of their bodies in here, before AttachLevel hands many of
            // the same pieces to the next guard.
            DestroyLevels(oldLevel, m_level);
            m_levelPieces = std::move(fresh);
            std::vector<std::shared_ptr<CSimpleRigidObject>> collected;
            AttachLevel(children, 0, collected);
            ActivateBodies(m_levelPieces, true);
            DebugPrintf("CGeometryObject: %d of %zu levels down, damage %.1f of %.1f\n", m_level,
                        m_levels.size(), double(m_damage), double(m_totalHealth));
            // DestroyLevels has raised m_damage by the maximum health of the fallen levels; just
            // that increase is reported.
            ReportDamage(m_damage - oldDamage);
        }
        // Example: guard 0 dies and its overkill kills guard 1. The first pass moves the level
        // from 0 to 1 and finds guard 1 dead, so a second moves it to 2. A pass that changes no
        // level ends the loop, whatever was requested.
        again = changed && (m_passRequested || (m_currentControl && m_currentControl->GetHealth() <= 0.0f));
    }
    m_advancing = false;
    m_passRequested = false;
    RequestUpdate();
}

void CGeometryObject::DestroyLevels(int32_t from, int32_t to)
{
    const TEntries children = EntriesOf(*this);
    // The range includes from and excludes to: going from level 0 to 2 destroys levels 0 and 1, in
    // that order.
    for (int32_t level = from; level < to; ++level)
    {
        const std::shared_ptr<CDamageControl> control = GetLevelControl(level);
        if (!control)
            continue;
        control->DetachBodies();
        // Must come before PlacePieces, which skips rigid pieces that are not visible.
        if (control->EnablesChildrenOnDestroy() && control->GetChildCount() > 0)
            SetPiecesEnabled(EntriesOf(*control), true, false);
        // Reads the pose and velocity of the intact piece, so it runs before the level is hidden.
        PlacePieces(*control);
        if (control->HidesLevelOnDestroy())
        {
            TEntries hidden;
            // Takes this level's pieces alone; those just enabled below the guard belong to the
            // next level and stay shown.
            CollectPieces(level, children, 0, hidden);
            SetPiecesEnabled(hidden, false, false);
        }
        control->DeathPropagation();
        // Adds the full maximum whatever the overkill was, since that has been passed on to the
        // next guards.
        m_damage += control->GetMaxHealth();
    }
}

void CGeometryObject::PlacePieces(const CDamageControl& control)
{
    const std::shared_ptr<CSimpleRigidObject> intact = control.GetIntactObject();
    CPfxRigidBody* intactBody = intact ? RigidBodyOfPiece(*intact) : nullptr;
    // Without an intact body there is no pose to follow, and the pieces stay where they are.
    if (!intactBody)
        return;
    // Example for the reference below: with an offset of (0, -2, 0) and an unturned intact piece
    // now at (5, 3, 0), the structure's frame is at (5, 1, 0).
    CMatrix4f intactWorld;
    intactBody->GetTransform(intactWorld, true);
    CVector3f linear;
    CVector3f angular;
    intactBody->GetMotionVector(linear, false);
    intactBody->GetMotionVector(angular, true);
    // Where the structure's frame is now, judged by the intact piece.
    const CMatrix4f reference = control.GetIntactOffset() * intactWorld;
    auto place = [&](const SEntry& entry) {
        const CMatrix4f placed = PlacedBy(entry.local, reference);
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(entry.object.get());
        if (!rigid)
        {
            entry.object->Teleport(placed);
            return;
        }
        if (!rigid->IsVisible())
            return;
        rigid->Teleport(placed);
        // Dynamic pieces take over the velocity of the intact body, so the broken structure keeps
        // moving instead of stopping dead. It is set after the teleport.
        if (CPfxRigidBody* body = RigidBodyOfPiece(*rigid); body && body->IsDynamic())
        {
            SetLinearVelocity(*body, linear);
            SetAngularVelocity(*body, angular.x, angular.y, angular.z);
        }
    };
    for (const SEntry& entry : EntriesOf(control))
        place(entry);
    // The structure's own constraints are moved to the same frame, so they stay in line with the
    // new pieces.
    for (const SEntry& entry : m_constraints)
        place(entry);
}

void CGeometryObject::ReportDamage(float delta)
{
    // The link is weak, as the manager may be gone by now. A disabled manager, or one with nothing
    // to measure, is not told.
    if (const std::shared_ptr<CDestroyLocationManager> manager = m_locationManager.lock();
        manager && manager->IsEnabled() && manager->GetTotal() >= CDestroyLocationManager::kMinimumTotal)
        manager->AddDamage(delta);
    // True once the last guard has fallen: with three levels, when m_level reaches 3.
    if (size_t(m_level) == m_levels.size())
    {
        const std::string none;
        SWorldEventData data = MakeWorldEventData(none);
        CSendEvent::SendMsg(kObjectDestroyedEvent, "", &data);
    }
    NotifyHierarchy();
}

// --- events and state -------------------------------------------------------------

void CGeometryObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_restoreEvents.Contains(channel))
    {
        // All guards are restored before the level is worked out, because ComputeLevel goes by
        // their health.
        for (const auto& [level, control] : m_levels)
            control->Restore();
        const TEntries children = EntriesOf(*this);
        // ComputeLevel appends, so the old pieces would otherwise be listed twice.
        m_levelPieces.clear();
        ComputeLevel(children, m_levelPieces, 0);
        std::vector<std::shared_ptr<CSimpleRigidObject>> collected;
        AttachLevel(children, 0, collected);
    }
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
}

void CGeometryObject::SetEnabled(bool enabled)
{
    // Switching on does nothing here; the call acts on false alone.
    if (enabled)
        return;
    ClearFlags(kFlagUpdateWanted);
    SetPiecesEnabled(EntriesOf(*this), false, true);
}

bool CGeometryObject::IsDestroyed() const
{
    // When there is a load state its flag decides, and the guards' health is not looked at.
    if (m_loadState)
        return m_loadState->IsDestroyed();
    // Without this test a structure with no guards would pass the loop below and count as
    // destroyed.
    if (m_levels.empty())
        return false;
    for (const auto& [level, control] : m_levels)
        if (control->GetHealth() > 0.0f)
            return false;
    return true;
}

void CGeometryObject::SaveState(CSaveContainer& container)
{
    // An intact or partly destroyed structure writes no record, and LoadState takes the lack of
    // one as nothing to do.
    if (!IsDestroyed())
        return;
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kDestroyedField, true);
    container.EndObject();
}

void CGeometryObject::LoadState(CSaveContainer& container)
{
    if (GetChildCount() == 0 || !NTriggerRecord::Open(container, GetObjectId()))
        return;
    bool destroyed = false;
    container.ReadBool(kDestroyedField, destroyed);
    if (destroyed)
    {
        const TEntries children = EntriesOf(*this);
        // Everything is switched off first, so that just the final pieces chosen below come back
        // on.
        SetPiecesEnabled(children, false, true);
        if (m_loadState)
        {
            m_loadState->SetDestroyed(true);
            m_levelPieces = EntriesOf(*m_loadState);
            SetPiecesEnabled(m_levelPieces, true, true);
        }
        else
        {
            m_levelPieces.clear();
            // With two levels the target is 2, which means the pieces below guard 1: what remains
            // after the last level has fallen.
            CollectPieces(int32_t(m_levels.size()), children, 0, m_levelPieces);
            SetPiecesEnabled(m_levelPieces, true, true);
        }
    }
    m_damage = m_totalHealth;
}
