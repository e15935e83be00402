/*
 * Works out how far from the focus towards the eye a camera may sit, as a fraction, by casting
 * rays into the physics world. Some variants share a nine-ray probe around the eye and one casts
 * its own cone; they differ in how they turn the hits into a result, such as snapping in and
 * springing out, capping at a water plane, or running a small state machine fed by a phantom box.
 * Fractions, timers and counters persist between calls of Test, so a result depends on the calls
 * before it. A factory picks the variant by number.
 */
#include "Game/Camera/CameraCollision.h"

#include "Base/Scalar.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraController.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Player/Player.h"
#include "GameSystem/World/PfxGameObject.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <cmath>

namespace NCameraCollision
{
// The shape kinds that count as soft: terrain (24) and water (14).
constexpr int32_t kTerrainKind = 24;
constexpr int32_t kWaterKind = 14;

// Our layer marks terrain by its height-field instance; no water body exists
// in the physics world, so water never comes back from a ray.
int32_t HitKind(const CRaycastFilter& filter)
{
    // Whatever is not a height field, a missing instance included, gets kind 0 and so counts as
    // hard.
    const IPfxInstance* instance = GetPfxInstance(filter.GetHit().object);
    return instance && instance->IsOfType(E_PFX_HEIGHT_FIELD) ? kTerrainKind : 0;
}

bool IsSoftKind(int32_t kind) { return kind == kTerrainKind || kind == kWaterKind; }

// A ray from origin toward target, length long; the hit fraction of that
// length, 1 on a miss.
float CastToward(const CPhysicsSystem& physics, const CVector3f& origin, const CVector3f& target, float length,
                 CRaycastFilter& filter, bool& hit)
{
    hit = false;
    const CVector3f direction = (target - origin).Normalized();
    // A zero direction means that origin and target coincide. There is nothing to cast along, so
    // the call counts as a miss.
    if (length <= 0.0f || direction.LengthSquared() == 0.0f)
        return 1.0f;
    // Callers reuse one filter for many rays, so the hit of the ray before has to be cleared
    // first, or HitKind could read a stale one.
    filter.Reset();
    SPfxRayResult result;
    hit = physics.CastRay(SPfxRay{origin, direction}, 0.0f, length, result, 0, false, 0, filter);
    return hit ? result.fraction : 1.0f;
}
} // namespace NCameraCollision

bool CCCameraCollisionRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    // Rigid bodies and height fields can stop the camera; rays pass through instances of other
    // types.
    if (!instance.IsOfType(E_PFX_RIGID_BODY) && !instance.IsOfType(E_PFX_HEIGHT_FIELD))
        return false;
    const IPfxGameObject* owner = instance.GetOwner();
    // The parent test is skipped when there is no parent, since a null parent would otherwise
    // match instances without an owner and drop them.
    return owner != m_ignored && (!m_parent || owner != m_parent);
}

CCameraCollision::CCameraCollision(CCameraController* controller) : m_controller(controller)
{
    // The character is taken at construction and held weakly, so locking it yields null once the
    // character is gone.
    if (const CPlayer* player = CPlayer::GetInstance())
        m_playerCharacter = player->GetCharacter();
}

const CPhysicsSystem* CCameraCollision::Physics() const
{
    // A system set on this object wins over the global one. The result can still be null, so the
    // tests check it before casting.
    return m_physics ? m_physics : CPhysicsSystem::GetInstance();
}

CGameCharacter* CCameraCollision::PlayerCharacter() const
{
    const std::shared_ptr<CGameObject> character = m_playerCharacter.lock();
    return dynamic_cast<CGameCharacter*>(character.get());
}

const IPfxGameObject* CCameraCollision::PlayerOwner() const
{
    // A missing character or a missing physics body ends in null, and the callers have to allow
    // for that.
    const CGameCharacter* character = PlayerCharacter();
    const CPfxCharacterInstance* body = character ? character->GetPhysicsInstance() : nullptr;
    return body ? body->GetOwner() : nullptr;
}

// Without a controller the near plane counts as having no size, which leaves the probes with just
// their fixed margin.
float CCameraCollision::NearHalfWidth() const { return m_controller ? m_controller->GetNearHalfWidth() : 0.0f; }

float CCameraCollision::NearHalfHeight() const
{
    return m_controller ? m_controller->GetNearHalfHeight() : 0.0f;
}

bool CCameraCollision::IsDebugEnabled() const
{
    const CCameraControlManager* manager = m_controller ? m_controller->GetManager() : nullptr;
    return manager && manager->IsDebugEnabled();
}

// Casts nine rays from the focus: towards the eye, and towards the corners and edge centres of a
// rectangle around it, spanned by the first two rows of the attach matrix. The nearest soft and
// hard hits are kept apart, because the player variant reacts to which is nearer; the smaller of
// the two becomes the fraction. Without a physics system the default result comes back.
SCameraRayResult CCameraCollision::CastCameraRays(const CMatrix4f& attach, const CVector3f& eye,
                                                  const CVector3f& focus) const
{
    using namespace NCameraCollision;
    SCameraRayResult out;
    const CPhysicsSystem* physics = Physics();
    if (!physics)
        return out;
    const float d = (eye - focus).Length();
    // The margin of 0.5 widens the rectangle beyond the near plane: a near half width of 0.3 gives
    // w = 0.8.
    const float w = 0.5f + NearHalfWidth();
    const float h = 0.5f + NearHalfHeight();
    const CVector3f r = attach.GetRow(0) * w;
    const CVector3f u = attach.GetRow(1) * h;
    const CVector3f probes[9] = {eye,     eye + u + r, eye + u - r, eye - u + r, eye - u - r,
                                 eye + r, eye - r,     eye + u,     eye - u};
    // The parent is locked for the rays' length, so its pointer stays valid.
    const std::shared_ptr<CGameObject> character = m_playerCharacter.lock();
    const std::shared_ptr<CGameObject> parent = character ? character->GetParent() : nullptr;
    CCCameraCollisionRaycastFilter filter(PlayerOwner(), dynamic_cast<const IPfxGameObject*>(parent.get()));
    CPhysicsSystem::IPfxDebugger* debugger = IsDebugEnabled() ? physics->GetDebugger() : nullptr;
    int hits = 0;
    for (int i = 0; i < 9; ++i)
    {
        // The rays reach a fifth past the eye's distance, and the fractions are of this longer
        // length. With d = 10 a ray is 12 long, so a wall at 6 gives 0.5, and a wall at 11, just
        // behind the eye, still counts as a hit.
        const float length = 1.2f * d;
        bool hit = false;
        const float fraction = CastToward(*physics, focus, probes[i], length, filter, hit);
        if (!hit)
            continue;
        ++hits;
        if (IsSoftKind(HitKind(filter)))
            out.softMinimum = std::min(out.softMinimum, fraction);
        else
            out.hardMinimum = std::min(out.hardMinimum, fraction);
        // Probe 0 is the eye itself. The player variant pulls in faster when this one is blocked.
        if (i == 0)
            out.centreHit = true;
        if (debugger)
            debugger->DrawWhiteLine(focus, focus + (probes[i] - focus).Normalized() * (fraction * length));
    }
    out.hitShare = float(hits) / 9.0f;
    // The lower limit keeps the fraction above zero even when a ray hits right at the focus.
    out.fraction = ClampF(std::min(out.softMinimum, out.hardMinimum), 0.01f, 1.0f);
    return out;
}

float CCameraCollisionFull::Test(const CMatrix4f& attach, const CVector3f&, const CVector3f&, const CVector3f& eye,
                                 const CVector3f& focus, int32_t, float dt)
{
    const float f = CastCameraRays(attach, eye, focus).fraction;
    // A nearer obstacle is taken over at once, since easing towards it would leave the eye behind
    // the obstacle for a while. The way back out goes through the spring, whose velocity carries
    // over between calls.
    if (f < m_current)
    {
        m_current = f;
        return m_current;
    }
    m_current = DampedSpring(m_current, f, m_velocity, m_stiffness, m_damping, dt);
    return m_current;
}

float CCameraCollisionWater::Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ,
                                  const CVector3f& eye, const CVector3f& focus, int32_t extra, float dt)
{
    // Running the full test first keeps its spring moving. The water limit below applies to the
    // returned value and is not stored in m_current.
    float f = CCameraCollisionFull::Test(attach, attachY, attachZ, eye, focus, extra, dt);
    const float d = (eye - focus).Length();
    const CVector3f n = (eye - focus).Normalized();
    if (n.y != 0.0f && d > 0.0f)
    {
        // The distance from the focus, along the line to the eye, at which the water plane is met.
        // With the focus 2 above the plane and n.y = -0.5, r is 4, and at d = 10 that caps the
        // fraction at 0.4. A negative r means the plane lies the other way, and with n.y = 0 the
        // line runs level with it, so neither case sets a cap.
        const float r = (kWaterPlane - focus.y) / n.y;
        if (r >= 0.0f)
            f = std::min(f, r / d);
    }
    return ClampF(f, 0.1f, 1.0f);
}

// Spreads a cone of rays around -attachZ over five calls, each casting one centre ray and fifteen
// outer ones. The lowest outer fraction is gathered in m_runningMinimum, and the calls in between
// return the last finished result. Progress depends on the number of calls and not on the time
// step.
float CCameraCollisionRotating::Test(const CMatrix4f& attach, const CVector3f&, const CVector3f& attachZ,
                                     const CVector3f& eye, const CVector3f& focus, int32_t, float)
{
    using namespace NCameraCollision;
    const CPhysicsSystem* physics = Physics();
    const float d = (eye - focus).Length();
    if (physics && d > 0.0f)
    {
        // Runs from 0 to 0.2 in steps of 0.05, so each call turns the rays by 18 degrees and opens
        // the rings by 2.25 degrees, filling the gaps left by the call before.
        const float k = float(m_counter) * 0.05f;
        const CVector3f b = -attachZ;
        const CVector3f r = attach.GetRow(0);
        const CVector3f u = attach.GetRow(1);
        CCharacterRaycastFilter filter(PlayerCharacter());
        bool hit = false;
        const float c = CastToward(*physics, focus, eye, d, filter, hit);
        float m = 1.0f;
        int cast = 0;
        // Four rings of four would make sixteen rays; the cap of 15 leaves the last ring with
        // three.
        for (int ring = 1; ring <= 4 && cast < 15; ++ring)
        {
            // With k = 0 the rings lie at 11.25, 22.5, 33.75 and 45 degrees from the axis.
            const float e = (float(ring) / 4.0f + k) * kPiF / 4.0f;
            for (int l = 0; l < 4 && cast < 15; ++l, ++cast)
            {
                const float a = (float(l) / 4.0f + k) * kTwoPiF;
                const CVector3f point =
                    focus + (b * std::cos(e) + (r * std::cos(a) + u * std::sin(a)) * std::sin(e)) *
                                (d * (0.4f + 0.6f * std::fabs(std::cos(e))));
                m = std::min(m, CastToward(*physics, focus, point, d, filter, hit));
            }
        }
        m_runningMinimum = std::min(m_runningMinimum, m);
        // The fifth call publishes the round: a gathered minimum of 0.6 and a centre ray at 0.8
        // give 0.6.
        if (++m_counter == 5)
        {
            m_result = std::min(c, std::max(0.0f, m_runningMinimum));
            // The next round starts from this call's centre fraction and not from 1, so its
            // minimum cannot rise above that value.
            m_runningMinimum = c;
            m_counter = 0;
        }
    }
    // Without physics, or with the eye at the focus, nothing is cast and the counter stands still,
    // so the last result is returned again.
    return m_result;
}

// The box is sized and placed before it enters the world, so it does not first appear at a default
// position, and then goes to the observer. Without a physics system no box is made, and Test works
// from what remains.
CCameraCollisionPlayer::CCameraCollisionPlayer(CCameraController* controller, CPhysicsSystem* physics)
    : CCameraCollisionFull(controller), m_observer(*this)
{
    CPhysicsSystem* system = physics ? physics : CPhysicsSystem::GetInstance();
    SetPhysics(system);
    if (!system)
        return;
    m_box = MakePfxInstance<CPfxPhantomInstance>(*system);
    SizeBox();
    CMatrix4f placement;
    if (m_controller)
        placement = m_controller->HasOverride()
                        ? m_controller->GetOverrideMatrix()
                        : BoxPlacement(m_controller->GetEyePoint(), m_controller->GetFocusPoint(),
                                       m_controller->GetUp());
    m_box->SetTransform(placement);
    m_box->AddToWorld();
    m_observer.SetPhantom(m_box.get());
}

CCameraCollisionPlayer::~CCameraCollisionPlayer()
{
    if (!m_box)
        return;
    // The observer lets go of the box before the box leaves the world and is released with this
    // object.
    m_observer.SetPhantom(nullptr);
    m_box->RemoveFromWorld();
}

void CCameraCollisionPlayer::SizeBox()
{
    // Kept in m_extents so that Test can notice a changed near plane and size the box again.
    m_extents = CVector3f(2.0f * NearHalfWidth(), 2.0f * NearHalfHeight(), 0.5f);
    if (m_box)
        m_box->SetBoxHalfExtents(m_extents.x, m_extents.y, m_extents.z);
}

CMatrix4f CCameraCollisionPlayer::BoxPlacement(const CVector3f& eye, const CVector3f& focus,
                                               const CVector3f& up) const
{
    CMatrix4f out;
    // A look-at needs two distinct points; when they coincide there is no direction, so just the
    // position is set.
    if (eye != focus)
        CMatrix4f::SetLookAtWorld(focus, out, eye, up);
    else
        out.SetTranslation(eye);
    return out;
}

void CCameraCollisionPlayer::CObserver::OnEnter(IPfxGameObject*)
{
    // Something entered the box, so the fast pull-in of state 2 starts without sitting out the
    // wait.
    m_owner.m_state = 2;
    m_owner.m_waitTime = 0.0f;
}

// Ends a running pull-in. Whether the slow one starts next is up to m_waitTime, which stays as it
// is.
void CCameraCollisionPlayer::CObserver::OnLeave(IPfxGameObject*) { m_owner.m_state = 0; }

bool CCameraCollisionPlayer::CObserver::IsIgnored(IPfxGameObject*) { return false; }

// In m_state, 0 means that no pull-in is running, 1 is the slow pull-in that follows a wait, and 2
// is the fast one, started by the phantom box or by a soft hit. The steps depend on their order:
// the box and the probes may set the state and the wait, the player's body then corrects c, and
// the later steps act on the outcome.
float CCameraCollisionPlayer::Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f&,
                                   const CVector3f& eye, const CVector3f& focus, int32_t, float dt)
{
    using namespace NCameraCollision;
    // 1. The box follows the near plane and the eye.
    if (m_box)
    {
        if (m_extents.x != 2.0f * NearHalfWidth() || m_extents.y != 2.0f * NearHalfHeight())
            SizeBox();
        m_box->SetTransform(BoxPlacement(eye, focus, attachY));
        // Polled after the move and before the steps below read m_state, which the observer's
        // enter and leave calls change.
        m_observer.PollEnvironment();
    }
    // 2. The probes; a soft hit nearer than any hard one pulls in fast.
    const SCameraRayResult rays = CastCameraRays(attach, eye, focus);
    float c = rays.fraction;
    if (rays.softMinimum < rays.hardMinimum)
    {
        m_waitTime = 0.0f;
        m_state = 2;
    }
    // 3. The eye never ends inside the player's own body.
    const CPhysicsSystem* physics = Physics();
    const IPfxGameObject* player = PlayerOwner();
    const float d = (eye - focus).Length();
    if (physics && player)
    {
        CCharacterOnlyRaycastFilter own(player);
        bool hit = false;
        // Cast from the eye back to the focus against the player's character alone, so g tells
        // where the line enters the body from outside. With g = 0.75 the body begins a quarter of
        // the way out from the focus, and c is raised to at least 0.25.
        const float g = CastToward(*physics, eye, focus, d, own, hit);
        if (hit)
            c = std::max(c, 1.0f - g);
    }
    // 4. Waiting.
    if (c != 1.0f)
        m_waitTime -= dt;
    else
        m_waitTime = 1.0f;
    // A clear call sets the wait to 1. With dt = 0.25 the fourth blocked call in a row brings it
    // to 0 and starts the slow pull-in, so brief obstructions do not trigger state 1.
    if (m_state == 0 && m_waitTime <= 0.0f)
        m_state = 1;
    // 5 and 6. Pulling in.
    if (m_state == 1)
    {
        // Moves by a share of the remaining gap. From 1 towards c = 0.5 with dt = 0.1, this step
        // gives 0.75 when the eye's own ray is blocked and 0.875 when just outer probes are.
        if (c < m_current)
            m_current = ClampF(m_current + (c - m_current) * dt * (rays.centreHit ? 5.0f : 2.5f), 0.1f, 1.0f);
        if (c == 1.0f)
            m_state = 0;
    }
    else if (m_state == 2)
    {
        // The same gap and time step give 0.625 at this higher rate, whichever probes were hit.
        if (c < m_current)
            m_current = ClampF(m_current + (c - m_current) * dt * 7.5f, 0.1f, 1.0f);
        if (c == 1.0f)
            m_state = 0;
    }
    // 7. Recovery.
    const float m = std::max(c + 0.05f, 1.0f);
    if (m > m_current)
        m_current = ClampF(m_current + (c - m_current) * dt * 0.75f, 0.1f, 1.0f);
    return m_current;
}

std::unique_ptr<CCameraCollision> CreateCameraCollision(int32_t type, const SCameraSetup&,
                                                        CCameraController* controller)
{
    switch (type)
    {
    case 1:
        return std::make_unique<CCameraCollisionFull>(controller);
    case 2:
        return std::make_unique<CCameraCollisionWater>(controller);
    case 3:
        return std::make_unique<CCameraCollisionRotating>(controller);
    case 4:
        return std::make_unique<CCameraCollisionPlayer>(controller);
    default:
        // Types outside 1 to 4 get the plain base class, so an unknown number still yields an
        // object and not null.
        return std::make_unique<CCameraCollision>(controller);
    }
}
