/*
 * Turns the physics world's contact callbacks into mixed contact properties and collision records.
 * A new point gets friction and restitution from both materials. Confirmed and processed contacts
 * are reduced to one strength, which Report filters, fills in, has classified and appends to the
 * calling thread's list. Gathering, counting and clearing take no lock, so they must not run while
 * contacts are still being reported. The end of the code holds a separate impulse estimate and the
 * filter that uses it to let game code drop contacts.
 */
#include "Physics/HavokCollisionListener.h"

#include "GameSystem/World/GameMaterial.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
// Starts at 1 so that the 0 in a fresh thread's SThreadList matches no listener. A serial, unlike
// an address, is not reused when a later listener takes the place of a destroyed one.
std::atomic<uint64_t> s_nextListenerSerial{1};

// The list this thread writes to, and the listener it belongs to.
struct SThreadList
{
    uint64_t listener = 0;
    int index = -1;
};
thread_local SThreadList t_list;

CVector3f ToVector(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }

float Length(const CVector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float Dot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Null for a missing object and for one that is not a body; the kind check is what makes the
// static_cast valid.
const NPlatform::CPhysicsBody* BodyOf(const NPlatform::CPhysicsObject* object)
{
    if (!object || object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
        return nullptr;
    return static_cast<const NPlatform::CPhysicsBody*>(object);
}

CVector3f VelocityAt(const NPlatform::CPhysicsObject* object, const CVector3f& point)
{
    const NPlatform::CPhysicsBody* body = BodyOf(object);
    return body ? ToVector(body->GetPointVelocity({point.x, point.y, point.z})) : CVector3f();
}

CVector3f LinearVelocity(const NPlatform::CPhysicsObject* object)
{
    const NPlatform::CPhysicsBody* body = BodyOf(object);
    return body ? ToVector(body->GetLinearVelocity()) : CVector3f();
}

// |(n . v) n - v|: how fast the body moves along the contact plane.
float OwnSlidingSpeed(const CVector3f& v, const CVector3f& n) { return Length(n * Dot(n, v) - v); }

const SPfxMaterial& DefaultMaterial()
{
    // Static, so the references OnContactAdded takes outlive the call.
    static const SPfxMaterial material; // friction 1.0, restitution 0.2
    return material;
}
} // namespace

CHavokCollisionListener::CHavokCollisionListener(CPhysicsSystem& system)
    : m_system(system), m_serial(s_nextListenerSerial.fetch_add(1))
{
    // All lists exist before the first contact, so Append never has to grow m_lists while other
    // threads index it.
    for (int i = 0; i < kListCount; ++i)
        m_lists.push_back(std::make_unique<SList>());
}

CHavokCollisionListener::~CHavokCollisionListener() = default;

// --- materials -------------------------------------------------------------------

uint32_t CHavokCollisionListener::MaterialOf(const NPlatform::CPhysicsObject* object,
                                             const CVector3f& position, bool& replaced) const
{
    if (!object || !object->GetShape())
        return 0;
    // A list gives the material of its first child, all the way down.
    const NPlatform::CPhysicsShape* shape = object->GetShape().get();
    while (shape->GetChildCount() > 0)
        shape = shape->GetChild(0);
    const uint32_t word = shape->GetUserWord();
    // The flag is shared by the two calls made for a contact. Once side A has taken the terrain's
    // material, side B keeps its shape's word even if it is a height field too.
    if (replaced)
        return word;
    const IPfxInstance* instance = GetPfxInstance(object);
    CPhysicsSystem::IPfxMaterialManager* materials = m_system.GetMaterialManager();
    if (!instance || !materials || !instance->IsOfType(E_PFX_HEIGHT_FIELD))
        return word;
    replaced = true;
    return static_cast<uint32_t>(materials->GetMaterialAt(position));
}

bool CHavokCollisionListener::OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                                             float& restitution)
{
    // The material lookup wants a world position, while contacts are relative to the system's
    // origin.
    const CVector3f position = ToVector(contact.position) + m_system.GetOrigin();
    bool replaced = false;
    const uint32_t idA = MaterialOf(contact.a, position, replaced);
    const uint32_t idB = MaterialOf(contact.b, position, replaced);
    CPhysicsSystem::IPfxMaterialManager* materials = m_system.GetMaterialManager();
    const SPfxMaterial& a = materials ? materials->GetMaterial(idA) : DefaultMaterial();
    const SPfxMaterial& b = materials ? materials->GetMaterial(idB) : DefaultMaterial();
    // Geometric mean: 1.0 and 0.25 mix to 0.5, and a material with zero friction makes the whole
    // contact frictionless.
    friction = std::sqrt(a.friction * b.friction);
    // Kept as a byte in 1/128.
    const float byte = std::round(std::sqrt(a.restitution * b.restitution) * 128.0f);
    // Two materials of 0.2 give 25.6, rounded to 26, so 0.203125 is returned. The top of the range
    // is 255/128, just under 2.
    restitution = std::clamp(byte, 0.0f, 255.0f) / 128.0f;
    return true;
}

// --- confirmed and processed contacts ------------------------------------------------

void CHavokCollisionListener::OnContactConfirmed(const NPlatform::SPhysicsContact& contact, float friction,
                                                 float restitution)
{
    (void)friction;
    const float impulse = NPlatform::SolveContactImpulse(
        BodyOf(contact.a), BodyOf(contact.b), contact.position, contact.normal, restitution, false);
    // The sign is dropped and the size capped; a zero impulse is not reported at all.
    const float strength = std::min(std::fabs(impulse), kMaxConfirmedImpulse);
    if (strength > 0.0f)
        Report(contact, strength);
}

void CHavokCollisionListener::OnContactsProcessed(const NPlatform::SPhysicsContact* points, int count)
{
    // The strength is the sum over the points, but the record takes its place and normal from the
    // strongest one; on a tie the first wins. Impulses 2, -3 and 1 report the second point with
    // strength 6. With a count of 0 nothing is reported.
    float sum = 0.0f;
    const NPlatform::SPhysicsContact* strongest = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const float impulse = std::fabs(points[i].impulse);
        sum += impulse;
        if (!strongest || impulse > std::fabs(strongest->impulse))
            strongest = &points[i];
    }
    if (strongest && sum > kProcessedStrength)
        Report(*strongest, sum);
}

// --- report ------------------------------------------------------------------------

void CHavokCollisionListener::Report(const NPlatform::SPhysicsContact& contact, float strength)
{
    const uint32_t layerA = contact.a ? hkpCustomGroupFilter::GetLayer(contact.a->GetFilterWord()) : 0;
    const uint32_t layerB = contact.b ? hkpCustomGroupFilter::GetLayer(contact.b->GetFilterWord()) : 0;
    // Tested first, so the never-recorded layer wins over the always-recorded one. A missing
    // object counts as layer 0.
    if (layerA == kNeverRecordedLayer || layerB == kNeverRecordedLayer)
        return;
    // Exactly 5 is still too weak. Sums between 1 and 5 that pass OnContactsProcessed are
    // therefore kept just for the always-recorded layer.
    if (!(strength > kReportStrength) && layerA != kAlwaysRecordedLayer && layerB != kAlwaysRecordedLayer)
        return;

    SCollisionInfo info;
    const CVector3f position = ToVector(contact.position) + m_system.GetOrigin();
    info.position[0] = position.x;
    info.position[1] = position.y;
    info.position[2] = position.z;
    info.normal[0] = contact.normal.x;
    info.normal[1] = contact.normal.y;
    info.normal[2] = contact.normal.z;
    info.normal[3] = contact.distance;
    bool replaced = false;
    info.materialA = MaterialOf(contact.a, position, replaced);
    info.materialB = MaterialOf(contact.b, position, replaced);
    const IPfxInstance* a = GetPfxInstance(contact.a);
    const IPfxInstance* b = GetPfxInstance(contact.b);
    info.ownerA = a ? a->GetOwner() : nullptr;
    info.ownerB = b ? b->GetOwner() : nullptr;
    info.strength = strength;
    // Without an owner on either side the kinds and speeds keep their zero defaults. Classify gets
    // the contact itself, since body velocities are asked for at the point without the origin
    // added.
    if (info.ownerA || info.ownerB)
        Classify(contact, info);
    Append(info);
}

void CHavokCollisionListener::Classify(const NPlatform::SPhysicsContact& contact, SCollisionInfo& info) const
{
    const CPhysicsSystem::SContactThresholds& limits = m_system.GetContactThresholds();
    const NPlatform::CPhysicsObject* p = contact.a;
    const NPlatform::CPhysicsObject* q = contact.b;
    CVector3f n = ToVector(contact.normal);
    CVector3f point = ToVector(contact.position);
    if (!info.ownerA)
    {
        // Seen from B alone: the normal turns and the point moves to B's side.
        p = contact.b;
        // With q null the other side counts as still: speedA then holds the speed of body B, and
        // speedB is 0.
        q = nullptr;
        point = point + n * contact.distance;
        n = -n;
    }
    const CVector3f vp = LinearVelocity(p);
    const CVector3f vq = LinearVelocity(q);
    const CVector3f d = q ? VelocityAt(p, point) - VelocityAt(q, point) : VelocityAt(p, point);
    const float vn = std::fabs(Dot(d, n));
    info.slideSpeed = Length(d - n * vn);
    info.speedA = Length(vp);
    info.speedB = q ? Length(vq) : 0.0f;
    const float speed = Length(d);
    const float ownSlideP = OwnSlidingSpeed(vp, n);
    const float ownSlideQ = q ? OwnSlidingSpeed(vq, n) : 0.0f;
    // The slide test comes before the speed test, so a fast scrape with little normal speed is a
    // slide and not an impact.
    if (vn < limits.separationVelocity && info.slideSpeed > limits.scrape)
    {
        info.kindA = info.kindB = E_CONTACT_SLIDE;
        return;
    }
    if (speed >= limits.rolling)
    {
        info.kindA = info.kindB = E_CONTACT_IMPACT;
        return;
    }
    // Slow contacts are judged per side by each body's own motion along the plane, so one side can
    // roll while the other, at rest, has no kind.
    info.kindA = ownSlideP > limits.rolling ? E_CONTACT_ROLL : E_CONTACT_NONE;
    info.kindB = ownSlideQ > limits.rolling ? E_CONTACT_ROLL : E_CONTACT_NONE;
}

// --- lists -------------------------------------------------------------------------

void CHavokCollisionListener::Append(const SCollisionInfo& info)
{
    // True after DestroyCollisionLists; late reports are dropped.
    if (m_lists.empty())
        return;
    // A thread takes its list on its first record for this listener. The counter starts at -1, so
    // the first thread gets index 0.
    if (t_list.listener != m_serial)
    {
        const int taken = m_nextList.fetch_add(1) + 1;
        t_list = {m_serial, std::min(taken, kListCount - 1)};
    }
    const int last = static_cast<int>(m_lists.size()) - 1;
    const int index = std::min(t_list.index, last);
    // Indices 0 to 4 belong to one thread each and need no lock. The sixth thread and later ones
    // share index 5 and must hold the mutex.
    if (index < last)
    {
        m_lists[index]->records.push_back(info);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lastListLock);
    m_lists[index]->records.push_back(info);
}

void CHavokCollisionListener::GatherCollisions(std::vector<SCollisionInfo>& out) const
{
    for (const auto& list : m_lists)
        out.insert(out.end(), list->records.begin(), list->records.end());
}

int CHavokCollisionListener::GetCollisionCount() const
{
    size_t count = 0;
    for (const auto& list : m_lists)
        count += list->records.size();
    return static_cast<int>(count);
}

void CHavokCollisionListener::ClearCollisions()
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    for (auto& list : m_lists)
        std::vector<SCollisionInfo>().swap(list->records);
}

void CHavokCollisionListener::DestroyCollisionLists() { m_lists.clear(); }

// --- impulse estimate and contact filter ----------------------------------------------

float EstimateContactImpulse(const NPlatform::CPhysicsBody* a, const NPlatform::CPhysicsBody* b,
                             const NPlatform::SPhysicsContact& contact)
{
    const float ra = a ? a->GetRestitution() : 0.0f;
    const float rb = b ? b->GetRestitution() : 0.0f;
    // A missing body has restitution 0, which makes e 0. The max keeps a negative product out of
    // the square root, where it would give NaN.
    const float e = std::sqrt(std::max(ra * rb, 0.0f));
    return NPlatform::SolveContactImpulse(a, b, contact.position, contact.normal, e, true);
}

bool CDefaultContactFilter::OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                                           float& restitution)
{
    (void)friction;
    (void)restitution;
    const float impulse = EstimateContactImpulse(BodyOf(contact.a), BodyOf(contact.b), contact);
    // The answer is inverted: FilterContact says true to reject, while the listener returns false
    // to drop the point. Friction and restitution stay as they came in.
    return !FilterContact(impulse, GetPfxInstance(contact.a), GetPfxInstance(contact.b));
}
