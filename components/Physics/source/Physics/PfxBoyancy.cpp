/*
 * Makes bodies float by sampling the water with spheres fixed to the body. In a step,
 * CBoyancyAction calls hkBoyancy::Apply, which adds up the volumes SampleSphere finds under water
 * and then sets the body's mass and inertia from the total. That needs the dry mass taken by
 * Attach, so Attach must come first and while the body carries no water mass. hkFloatingRigidBody
 * ties a body, its model and its action together, and pfxBoatBoyancyModel builds its spheres from
 * hull dimensions. MakeBoyancyRecord and MakeBoyancyModel convert a model to its stored form and
 * back.
 */
#include "Physics/PfxBoyancy.h"

#include "Base/Debug.h"
#include "Physics/PfxFile.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
using NPlatform::SPhysicsVector;

CVector3f BoyancyToVector(const SPhysicsVector& v) { return CVector3f(v.x, v.y, v.z); }
SPhysicsVector BoyancyToPhysics(const CVector3f& v) { return {v.x, v.y, v.z}; }

// Rows 0 to 2 are the body's axes and row 3 its position, four floats apart; the fourth column is
// not read.
CVector3f BoyancyRow(const NPlatform::SPhysicsTransform& t, int row)
{
    return CVector3f(t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]);
}

CVector3f BoyancyTransformPoint(const NPlatform::SPhysicsTransform& t, const CVector3f& p)
{
    return BoyancyRow(t, 0) * p.x + BoyancyRow(t, 1) * p.y + BoyancyRow(t, 2) * p.z + BoyancyRow(t, 3);
}

} // namespace

// Gives zeros for a sphere clear of the water and the full volume for one wholly under it. With a
// zero radius one of these two early returns applies to any numeric d, so the division by r
// further down is not reached.
hkBoyancy::SSphereCut hkBoyancy::CutSphere(float r, float d)
{
    SSphereCut cut;
    if (d >= r)
        return cut;
    if (d < -r)
    {
        cut.volume = kSphereVolume * r * r * r;
        cut.area = kPi * r * r;
        return cut;
    }
    // The cap of height t is the wet part above the water line's centre, the dry part below it.
    const float t = d >= 0.0f ? r - d : r + d;
    // With r = 1 and d = 0.5, t is 0.5 and the cap 1.047 * 0.25 * 2.5 = 0.654, which is the wet
    // volume. With d = -0.5 the same cap is dry, leaving 4.189 - 0.654 = 3.534 wet.
    const float cap = kCapVolume * t * t * (3.0f * r - t);
    cut.volume = d >= 0.0f ? cap : kSphereVolume * r * r * r - cap;
    const float rest = 3.0f * r - t;
    cut.liftHeight = rest > 0.0f ? 3.0f * (2.0f * r - t) * (2.0f * r - t) / (4.0f * rest) : 0.0f;
    // The clamp here and the max below keep rounding from handing acos or sqrt a value outside its
    // range.
    const float cosine = std::clamp((r - t) / r, -1.0f, 1.0f);
    cut.area = r * r * std::acos(cosine) - (r - t) * std::sqrt(std::max(0.0f, 2.0f * r * t - t * t));
    return cut;
}

hkBoyancy::hkBoyancy(const hkBoyancyCinfo& info)
    : m_spheres(info.spheres), m_boyancy(info.boyancy), m_drag(info.drag), m_sideArea(info.sideArea),
      m_bottomArea(info.bottomArea), m_maxVerticalDragSpeed(info.maxVerticalDragSpeed)
{
    SetSphereRadius(info.sphereRadius);
}

hkBoyancy::~hkBoyancy() = default;

// The square and cube are derived from the radius, so change the radius through this method to
// keep the three in step.
void hkBoyancy::SetSphereRadius(float radius)
{
    m_sphereRad = radius;
    m_sphereRad2 = radius * radius;
    m_sphereRad3 = radius * radius * radius;
}

// Covers the description only: the modifier, the attached body, its masses and the displaced
// volume are left out, so a clone starts dry with a modifier of 0.
void hkBoyancy::GetCinfo(hkBoyancyCinfo& info) const
{
    info.sphereRadius = m_sphereRad;
    info.boyancy = m_boyancy;
    info.drag = m_drag;
    info.sideArea = m_sideArea;
    info.bottomArea = m_bottomArea;
    info.maxVerticalDragSpeed = m_maxVerticalDragSpeed;
    info.spheres = m_spheres;
}

std::shared_ptr<hkBoyancy> hkBoyancy::Clone() const
{
    hkBoyancyCinfo info;
    GetCinfo(info);
    return std::make_shared<hkBoyancy>(info);
}

// Reads the body's present mass as its dry mass, so calling this while water mass is on the body
// would count that water as its own. Null only unbinds; the last mass and inertia stay readable.
void hkBoyancy::Attach(NPlatform::CPhysicsBody* body)
{
    m_floatingBody = body;
    if (!body)
        return;
    m_objectMass = m_previousEffectiveMass = body->GetMass();
    m_objectInertiaLocal = body->GetLocalInertia();
}

void hkBoyancy::Apply(const CPhysicsSystem& system, float dt)
{
    m_inWater = false;
    NPlatform::CPhysicsBody* body = m_floatingBody;
    if (!body || !(m_objectMass > 0.0f))
        return;
    m_currentTime += dt;
    m_volume = 0.0f;
    body->SetLinearVelocity(body->GetLinearVelocity()); // wakes the body
    body->Activate();
    m_stepTransform = body->GetTransform(); // the forces do not move the body within the step
    m_haveStepTransform = true;
    // The factor scales lift alone: a modifier of 0.2 gives 20 percent more lift, while drag and
    // displaced volume stay the same.
    const float factor = 1.0f + m_modifier;
    for (size_t i = 0; i < m_spheres.size(); ++i)
        m_volume += SampleSphere(system, i, factor, dt);
    m_inWater = m_volume > 0.0f;
    m_haveStepTransform = false;

    // A dry mass of 1000 with a volume of 1 gives 1 * 1.1 * 1000 + 1000 = 2100. The ratio is then
    // 1000 / 2100 = 0.476, so a fall at speed 4 slows to about 1.9. On drying out the ratio would
    // be 2.1 and is held at 1.
    const float mass = m_volume * kAddedMassFactor * kWaterDensity + m_objectMass;
    body->SetMass(mass, false);
    float ratio = m_previousEffectiveMass / mass;
    if (1.0f - ratio <= 0.0f)
        ratio = 1.0f; // losing water never speeds the body up
    m_previousEffectiveMass = mass;
    // Scales the stored dry inertia rather than the body's current one, so the added water does
    // not pile up from step to step.
    const float scale = mass / m_objectMass;
    body->SetLocalInertia({m_objectInertiaLocal.x * scale, m_objectInertiaLocal.y * scale,
                           m_objectInertiaLocal.z * scale});
    SPhysicsVector v = body->GetLinearVelocity();
    v.y *= ratio; // vertical momentum kept as the mass grows
    body->Activate();
    body->SetLinearVelocity(v);
}

// Applies one sphere's lift and drag to the body and returns its wet volume for Apply to sum.
// Within Apply each sphere uses the same saved pose; a direct call takes the body's pose of the
// moment.
float hkBoyancy::SampleSphere(const CPhysicsSystem& system, size_t index, float factor, float dt)
{
    NPlatform::CPhysicsBody& body = *m_floatingBody;
    const NPlatform::SPhysicsTransform transform = m_haveStepTransform ? m_stepTransform : body.GetTransform();
    const CVector3f centre = BoyancyTransformPoint(transform, m_spheres[index]);
    const CVector3f& origin = system.GetOrigin();
    const CPhysicsSystem::IPfxSea* sea = system.GetSea();
    if (!sea)
        return 0.0f; // no water anywhere
    // Body positions are relative to the system's origin, so the origin is added to x and z for
    // the water lookup. A positive d means the centre is above the surface.
    const float d = centre.y - sea->GetWaterHeight(centre.x + origin.x, centre.z + origin.z);
    if (CPhysicsSystem::IPfxDebugger* debugger = system.GetDisplayDebugger())
        debugger->DrawCross(centre + origin, m_sphereRad, 0xFFFFFFFFu);

    const SSphereCut cut = CutSphere(m_sphereRad, d);
    if (cut.volume <= 0.0f)
        return 0.0f;
    // With a wet volume of 0.5, m_boyancy 1 and no modifier the force is 0.5 * 1000 * 9.82 = 4910;
    // multiplied by dt it becomes the impulse for this step.
    const CVector3f lift(0.0f, m_boyancy * cut.volume * factor * kWaterDensity * kGravity, 0.0f);
    body.ApplyPointImpulse(BoyancyToPhysics(lift * dt), BoyancyToPhysics(centre + CVector3f(0.0f, cut.liftHeight, 0.0f)));

    const CVector3f v = BoyancyToVector(body.GetPointVelocity(BoyancyToPhysics(centre)));
    // Below a speed of 0.01 drag is left out, but the volume still counts towards the added mass.
    if (v.LengthSquared() < 0.0001f)
        return cut.volume;
    const CVector3f x = BoyancyRow(transform, 0);
    const CVector3f y = BoyancyRow(transform, 1);
    const CVector3f z = BoyancyRow(transform, 2);
    const float vz = CVector3f::Dot(v, z);
    const float vx = CVector3f::Dot(v, x);
    // Speed along the body's y axis is capped so that a hard drop does not cause a huge drag
    // impulse. The limit must not be negative, since std::clamp needs its lower bound no greater
    // than its upper one.
    const float vy = std::clamp(CVector3f::Dot(v, y), -m_maxVerticalDragSpeed, m_maxVerticalDragSpeed);
    // Drag grows with the square of the speed on each body axis, and fabs(v) * v keeps the sign so
    // that the negative factor opposes the motion. The z axis has weight 1; the side and bottom
    // areas weight x and y.
    const CVector3f drag = (z * (std::fabs(vz) * vz) + x * (m_sideArea * std::fabs(vx) * vx) +
                            y * (m_bottomArea * std::fabs(vy) * vy)) *
                           (-m_drag * cut.area * 0.5f);
    body.ApplyPointImpulse(BoyancyToPhysics(drag * dt), BoyancyToPhysics(centre));
    return cut.volume;
}

// Keeps a reference to the body, which must outlive the action. If the body is already in a world,
// the action joins it at once.
CBoyancyAction::CBoyancyAction(const CPhysicsSystem& system, std::shared_ptr<hkBoyancy> boyancy,
                               NPlatform::CPhysicsBody& body)
    : m_system(system), m_boyancy(std::move(boyancy)), m_body(body)
{
    FollowBody();
}

CBoyancyAction::~CBoyancyAction() { RemoveFromWorld(); }

void CBoyancyAction::Apply(float dt)
{
    if (!m_boyancy || !m_body.IsInWorld() || m_body.GetMotionType() == NPlatform::EMotionType::Keyframed)
        return;
    // A volume of zero means the last step left no water mass on the body, or that none has run
    // yet, so its mass can be read as the dry mass.
    if (m_boyancy->GetVolume() == 0.0f)
        m_boyancy->Attach(&m_body); // takes up mass changes made while dry
    m_boyancy->Apply(m_system, dt);
}

// Call this after the body enters, leaves or changes worlds. On a change the action leaves its old
// world before joining the new one; when both already match nothing happens.
void CBoyancyAction::FollowBody()
{
    NPlatform::CPhysicsWorld* world = m_body.GetWorld();
    if (world && GetWorld() != world)
    {
        RemoveFromWorld();
        AddToWorld(*world);
    }
    else if (!world)
        RemoveFromWorld();
}

// Both the body and the model must be non-null, as they are dereferenced here.
hkFloatingRigidBody::hkFloatingRigidBody(const CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                                         std::shared_ptr<hkBoyancy> boyancy)
    : m_system(system), m_body(std::move(body)), m_boyancyComponent(std::move(boyancy))
{
    m_boyancyComponent->Attach(m_body.get());
    m_action = std::make_unique<CBoyancyAction>(system, m_boyancyComponent, *m_body);
}

hkFloatingRigidBody::~hkFloatingRigidBody()
{
    // The action goes first because it refers to the body. The model is shared and may live on, so
    // its raw body pointer is cleared, unless it has since been attached to another body.
    m_action.reset();
    if (m_body && m_boyancyComponent->GetFloatingBody() == m_body.get())
        m_boyancyComponent->Attach(nullptr);
}

std::unique_ptr<hkFloatingRigidBody> hkFloatingRigidBody::Clone() const
{
    auto body = m_body->Clone(m_body->GetTransform());
    // The copy starts from the body's own mass, not the one the water added to.
    if (const float own = m_boyancyComponent->GetObjectMass(); own > 0.0f && m_boyancyComponent->GetFloatingBody())
    {
        // The new object's constructor attaches the model and takes this mass as dry. A 1000 body
        // weighing 2100 in water must therefore hand over 1000, or the copy would treat the water
        // as its own mass.
        body->SetMass(own, false);
        body->SetLocalInertia(m_boyancyComponent->GetObjectInertiaLocal());
    }
    body->SetLinearVelocity(m_body->GetLinearVelocity());
    body->SetAngularVelocity(m_body->GetAngularVelocity());
    for (const auto& [key, value] : m_body->GetProperties())
        body->SetProperty(key, value);
    return std::make_unique<hkFloatingRigidBody>(m_system, std::move(body), m_boyancyComponent->Clone());
}

// Body and action are checked separately, so a repeated call adds neither twice and a missing
// action is still added when the body is already in.
void hkFloatingRigidBody::AddToWorld(NPlatform::CPhysicsWorld& world)
{
    if (!m_body->IsInWorld())
        world.Add(m_body);
    if (!m_action->IsInWorld())
        m_action->AddToWorld(world);
}

void hkFloatingRigidBody::RemoveFromWorld()
{
    m_action->RemoveFromWorld();
    if (NPlatform::CPhysicsWorld* world = m_body->GetWorld())
        world->Remove(*m_body);
}

pfxBoatBoyancyModel::pfxBoatBoyancyModel(const pfxBoatBoyancyModelCinfo& info)
    : hkBoyancy(info), m_width(info.width), m_length(info.length), m_height(info.height),
      m_offsetY(info.offsetY), m_offsetZ(info.offsetZ), m_padding(info.padding),
      m_frontLeaning(info.frontLeaning), m_sideNarrowing(info.sideNarrowing)
{
    // Spheres passed in the description are dropped; the base constructor has already set the
    // radius that the generation needs.
    m_spheres.clear();
    GenerateSpheres();
}

// Hides the base method instead of overriding it, so a call through hkBoyancy fills in only the
// base values.
void pfxBoatBoyancyModel::GetCinfo(pfxBoatBoyancyModelCinfo& info) const
{
    hkBoyancy::GetCinfo(info);
    info.width = m_width;
    info.length = m_length;
    info.height = m_height;
    info.offsetY = m_offsetY;
    info.offsetZ = m_offsetZ;
    info.padding = m_padding;
    info.frontLeaning = m_frontLeaning;
    info.sideNarrowing = m_sideNarrowing;
}

std::shared_ptr<hkBoyancy> pfxBoatBoyancyModel::Clone() const
{
    pfxBoatBoyancyModelCinfo info;
    GetCinfo(info);
    info.spheres.clear();
    return std::make_shared<pfxBoatBoyancyModel>(info);
}

// Takes over the source's spheres as they are, without generating them again. The attached body,
// masses and modifier of this model stay unchanged.
void pfxBoatBoyancyModel::Assign(const pfxBoatBoyancyModel& source)
{
    pfxBoatBoyancyModelCinfo info;
    source.GetCinfo(info);
    m_spheres = info.spheres;
    SetSphereRadius(info.sphereRadius);
    m_boyancy = info.boyancy;
    m_drag = info.drag;
    m_sideArea = info.sideArea;
    m_bottomArea = info.bottomArea;
    m_maxVerticalDragSpeed = info.maxVerticalDragSpeed;
    m_width = info.width;
    m_length = info.length;
    m_height = info.height;
    m_offsetY = info.offsetY;
    m_offsetZ = info.offsetZ;
    m_padding = info.padding;
    m_frontLeaning = info.frontLeaning;
    m_sideNarrowing = info.sideNarrowing;
}

// Fills the hull with layers of spheres from the length, width and height. If the values allow no
// rows it logs and leaves the list empty, and such a model displaces no water.
void pfxBoatBoyancyModel::GenerateSpheres()
{
    const float diameter = 2.0f * m_sphereRad;
    if (!(diameter > 0.0f) || !(m_padding > 0.0f))
    {
        DebugPrintf("pfxBoatBoyancyModel: sphere radius %g and padding %g give no hull spheres\n", m_sphereRad,
                    m_padding);
        return;
    }
    const float nL = std::floor(m_length / diameter);
    // With length 6, diameter 1 and padding 1 this gives 5 steps of -1.2, so 6 spheres run from z
    // = 3 to z = -3 before the offset. The upper limit keeps the cast to int in range.
    const float rows = std::trunc(nL * m_padding - 1.0f);
    if (!(rows > 0.0f) || rows > 1.0e6f)
    {
        DebugPrintf("pfxBoatBoyancyModel: a hull of length %g has no rows of spheres\n", m_length);
        return;
    }
    const int kL = static_cast<int>(rows);
    const float zStep = -m_length / rows;
    const float layerStep = diameter / m_padding;
    // Here t is 0 at offsetY and approaches 1 at half the height above it. The width grows with
    // sqrt(t): at a narrowing of 0.5 the lowest layer has half the width.
    for (float t = 0.0f; t < 1.0f; t += layerStep)
    {
        const float wf = 1.0f - m_sideNarrowing * (1.0f - std::sqrt(t));
        const float nW = std::floor(wf * m_width / diameter);
        const float columns = std::trunc(nW * m_padding - 1.0f);
        // A layer narrower than one sphere gives -1 and is skipped. A fraction such as 1 * 0.5 - 1
        // truncates to zero and passes, giving a single column on the centre line.
        if (columns < 0.0f || columns > 1.0e6f)
            continue;
        const int kW = static_cast<int>(columns);
        const float y = t * m_height * 0.5f + m_offsetY;
        // Number of spheres cut from the -z end, most in the lowest layer. With 5 steps and a
        // leaning of 0.4 the bottom layer loses 2, keeping z = 3, 1.8, 0.6 and -0.6.
        const int m = static_cast<int>(std::trunc(m_frontLeaning * (1.0f - t * t) * rows));
        for (int c = 0; c <= kW; ++c)
        {
            const float x = kW == 0 ? 0.0f : (-static_cast<float>(kW) * 0.5f + static_cast<float>(c)) * diameter;
            if (m > kL)
                continue;
            for (int k = 0; k <= kL - m; ++k)
                m_spheres.emplace_back(x, y, m_length * 0.5f + m_offsetZ + static_cast<float>(k) * zStep);
        }
    }
}

std::shared_ptr<hkBoyancy> MakeBoyancyModel(const SPfxBoyancyRecord& stored)
{
    pfxBoatBoyancyModelCinfo info;
    info.sphereRadius = stored.sphereRadius;
    info.boyancy = stored.boyancy;
    info.drag = stored.drag;
    info.sideArea = stored.sideArea;
    info.bottomArea = stored.bottomArea;
    info.maxVerticalDragSpeed = stored.maxVerticalDragSpeed;
    std::shared_ptr<hkBoyancy> model;
    if (stored.boatHull)
    {
        // This order is the stored layout and must match the array in MakeBoyancyRecord.
        float* hull[SPfxBoyancyRecord::kHullValues] = {&info.width,   &info.length,  &info.height,       &info.offsetY,
                                                       &info.offsetZ, &info.padding, &info.frontLeaning, &info.sideNarrowing};
        for (size_t i = 0; i < SPfxBoyancyRecord::kHullValues; ++i)
            *hull[i] = stored.hull[i];
        model = std::make_shared<pfxBoatBoyancyModel>(info);
    }
    else
    {
        for (const NPlatform::SPhysicsVector& c : stored.spheres)
            info.spheres.emplace_back(c.x, c.y, c.z);
        model = std::make_shared<hkBoyancy>(static_cast<const hkBoyancyCinfo&>(info));
    }
    // The description has no modifier, so it is set once the model exists.
    model->SetModifier(stored.modifier);
    return model;
}

SPfxBoyancyRecord MakeBoyancyRecord(const hkBoyancy& model, uint32_t body)
{
    SPfxBoyancyRecord stored;
    stored.body = body;
    hkBoyancyCinfo info;
    model.GetCinfo(info);
    // A boat hull's spheres are written too, though MakeBoyancyModel ignores them and builds new
    // ones from the hull values.
    for (const CVector3f& c : info.spheres)
        stored.spheres.push_back({c.x, c.y, c.z});
    stored.sphereRadius = info.sphereRadius;
    stored.boyancy = info.boyancy;
    stored.drag = info.drag;
    stored.sideArea = info.sideArea;
    stored.bottomArea = info.bottomArea;
    stored.maxVerticalDragSpeed = info.maxVerticalDragSpeed;
    stored.modifier = model.GetModifier();
    if (const auto* boat = dynamic_cast<const pfxBoatBoyancyModel*>(&model))
    {
        stored.boatHull = true;
        const float hull[SPfxBoyancyRecord::kHullValues] = {boat->m_width,   boat->m_length,  boat->m_height,
                                                            boat->m_offsetY, boat->m_offsetZ, boat->m_padding,
                                                            boat->m_frontLeaning, boat->m_sideNarrowing};
        std::copy(std::begin(hull), std::end(hull), stored.hull);
    }
    return stored;
}
