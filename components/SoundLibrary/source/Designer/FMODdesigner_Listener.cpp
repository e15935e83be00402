/*
 * Keeps the values set for the listener, the reverbs and the geometry, and passes them to the
 * sound layer. Position, velocity, orientation and occlusion are stored first and sent on only if
 * the layer object is there, so their getters answer without it; results go through the core's
 * CheckResult. A reverb routes by its target number: SwitchOn and SwitchOff act on the target held
 * at that moment, so a change of target has to fall between them. Geometry gets its polygons in
 * the constructor, and a null layer pointer afterwards makes its setters plain bookkeeping.
 */
#include "Designer/FMODdesigner_Listener.h"

#include "Designer/FMODdesigner_SoundSystem.h"
#include "platform/Sound/SoundEvent.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"

#include <vector>

namespace NSoundLibrary
{
namespace
{
// The layer takes a vector as three floats in x, y, z order. Taking the array by reference makes
// the compiler reject a buffer of any other length.
void AsArray(const CVector3f& v, float (&out)[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
} // namespace

// --- listener ------------------------------------------------------------------------------

CFMODdesigner_Listener::CFMODdesigner_Listener(CFMODdesigner_SoundSystem& core) : m_core(core) {}

void CFMODdesigner_Listener::GetOrientation(CVector3f& forward, CVector3f& up) const
{
    forward = m_forward;
    up = m_up;
}

void CFMODdesigner_Listener::SetPosition(const CVector3f& position)
{
    // Stored before the event system is looked up, so GetPosition answers the new value even when
    // there is no layer to tell.
    m_position = position;
    float p[3];
    AsArray(position, p);
    if (NPlatform::CSoundEventSystem* events = m_core.GetEventSystem())
        m_core.CheckResult(events->Set3DListenerAttributes(p, nullptr, nullptr, nullptr));
}

void CFMODdesigner_Listener::SetVelocity(const CVector3f& velocity)
{
    m_velocity = velocity;
    float v[3];
    // With a scale of 0.5, a velocity of (10, 0, 0) goes out as (5, 0, 0) while GetVelocity still
    // answers 10. The scale is read at each call, so a changed scale takes effect with the next
    // SetVelocity.
    AsArray(velocity * m_core.GetVelocityScale(), v);
    if (NPlatform::CSoundEventSystem* events = m_core.GetEventSystem())
        m_core.CheckResult(events->Set3DListenerAttributes(nullptr, v, nullptr, nullptr));
}

void CFMODdesigner_Listener::SetOrientation(const CVector3f& forward, const CVector3f& up)
{
    m_forward = forward;
    m_up = up;
    float f[3];
    float u[3];
    AsArray(forward, f);
    AsArray(up, u);
    // Both axes go out in one call, so a new forward is never sent without the up vector that
    // belongs to it.
    if (NPlatform::CSoundEventSystem* events = m_core.GetEventSystem())
        m_core.CheckResult(events->Set3DListenerAttributes(nullptr, nullptr, f, u));
}

// --- reverb --------------------------------------------------------------------------------

CFMODdesigner_Reverb::CFMODdesigner_Reverb(CFMODdesigner_SoundSystem& core,
                                           const NPlatform::SSoundReverbProperties& properties)
    : m_core(core), m_properties(properties)
{
}

CFMODdesigner_Reverb::~CFMODdesigner_Reverb() { ReleaseEventReverb(); }

void CFMODdesigner_Reverb::CreateEventReverb()
{
    NPlatform::CSoundEventSystem* events = m_core.GetEventSystem();
    // An event reverb already held is kept, so SwitchOn and SetActive can both ask for one without
    // making a second.
    if (!events || m_eventReverb)
        return;
    if (!m_core.CheckResult(events->CreateReverb(&m_eventReverb)) || !m_eventReverb)
    {
        // Null after a failure is what the callers test before use, and it lets the next
        // activation try again.
        m_eventReverb = nullptr;
        return;
    }
    m_core.CheckResult(m_eventReverb->SetProperties(m_properties));
}

void CFMODdesigner_Reverb::ReleaseEventReverb()
{
    // A null pointer means nothing was made, or it was already released or detached, so the
    // destructor can call this in any state.
    if (!m_eventReverb)
        return;
    m_eventReverb->Release();
    m_eventReverb = nullptr;
}

void CFMODdesigner_Reverb::SwitchOff()
{
    NPlatform::CSoundEventSystem* events = m_core.GetEventSystem();
    // Targets 0 and 1 are settings of the event system and are undone by writing the off preset
    // over them. Target 2 is an object of its own and is released, which needs no event system.
    // Other numbers match no branch.
    if (m_target == 0 && events)
        m_core.CheckResult(events->SetReverbProperties(NPlatform::SoundReverbOff()));
    else if (m_target == 1 && events)
        m_core.CheckResult(events->SetReverbAmbientProperties(NPlatform::SoundReverbOff()));
    else if (m_target == 2)
        ReleaseEventReverb();
}

void CFMODdesigner_Reverb::SwitchOn()
{
    NPlatform::CSoundEventSystem* events = m_core.GetEventSystem();
    if (m_target == 0 && events)
        m_core.CheckResult(events->SetReverbProperties(m_properties));
    else if (m_target == 1 && events)
        m_core.CheckResult(events->SetReverbAmbientProperties(m_properties));
    else if (m_target == 2)
    {
        // CreateEventReverb looks up the event system itself and leaves the pointer null on
        // failure, so this branch tests only the pointer.
        CreateEventReverb();
        if (m_eventReverb)
            m_core.CheckResult(m_eventReverb->SetActive(true));
    }
}

void CFMODdesigner_Reverb::SetTarget(int32_t target)
{
    if (target == m_target)
        return;
    // Must run before m_target changes, because SwitchOff picks what to undo by m_target. Going
    // from 2 to 0 releases the event reverb here; with the two lines swapped, the global reverb
    // would be switched off instead and the event reverb would stay held.
    SwitchOff();
    m_target = target;
    if (m_active)
        SwitchOn();
}

void CFMODdesigner_Reverb::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Targets 0 and 1 write the preset or the off preset again on each change. Target 2 keeps its
    // object and only toggles it, so switching off and on again does not create a new one.
    if (m_target != 2)
    {
        if (active)
            SwitchOn();
        else
            SwitchOff();
        return;
    }
    if (active && !m_eventReverb)
        CreateEventReverb();
    if (m_eventReverb)
        m_core.CheckResult(m_eventReverb->SetActive(active));
}

// --- geometry ------------------------------------------------------------------------------

CFMODdesigner_Geometry::CFMODdesigner_Geometry(CFMODdesigner_SoundSystem& core,
                                               const SGeometryDescription& description,
                                               const CVector3f& position, int32_t maxPolygons,
                                               int32_t maxVertices)
    : m_core(core), m_position(position), m_directOcclusion(description.directOcclusion),
      m_reverbOcclusion(description.reverbOcclusion)
{
    NPlatform::CSoundSystem* system = core.GetFMODSystem();
    // On failure the object stays usable without layer geometry: the later methods test the
    // pointer, and the position and occlusion getters still answer.
    if (!system || !core.CheckResult(system->CreateGeometry(maxPolygons, maxVertices, &m_geometry)))
    {
        m_geometry = nullptr;
        return;
    }
    std::vector<float> vertices;
    for (const std::vector<CVector3f>& polygon : description.polygons)
    {
        // One flat buffer is reused for each polygon. A triangle puts nine floats in it and is
        // passed with a vertex count of 3, not 9.
        vertices.clear();
        for (const CVector3f& vertex : polygon)
            vertices.insert(vertices.end(), {vertex.x, vertex.y, vertex.z});
        core.CheckResult(m_geometry->AddPolygon(description.directOcclusion, description.reverbOcclusion,
                                                description.doubleSided, int32_t(polygon.size()),
                                                vertices.data(), nullptr));
    }
    float p[3];
    AsArray(position, p);
    core.CheckResult(m_geometry->SetPosition(p));
}

CFMODdesigner_Geometry::~CFMODdesigner_Geometry()
{
    if (m_geometry)
        m_geometry->Release();
}

void CFMODdesigner_Geometry::SetPosition(const CVector3f& position)
{
    m_position = position;
    // While following, the listener's position replaces the one passed in; without a listener the
    // passed one stands.
    if (m_followListener)
        if (IListener* listener = m_core.GetListenerPointer())
            listener->GetPosition(m_position);
    if (!m_geometry)
        return;
    float p[3];
    AsArray(m_position, p);
    m_core.CheckResult(m_geometry->SetPosition(p));
}

void CFMODdesigner_Geometry::SetFollowListener(bool follow)
{
    m_followListener = follow;
    // Setting the held position again moves the geometry to the listener at once when following is
    // turned on. When it is turned off, the geometry stays where it last was.
    SetPosition(m_position);
}

void CFMODdesigner_Geometry::SetScale(const CVector3f& scale)
{
    float s[3];
    AsArray(scale, s);
    if (m_geometry)
        m_core.CheckResult(m_geometry->SetScale(s));
}

void CFMODdesigner_Geometry::SetRotation(const CVector3f& forward, const CVector3f& up)
{
    float f[3];
    float u[3];
    AsArray(forward, f);
    AsArray(up, u);
    if (m_geometry)
        m_core.CheckResult(m_geometry->SetRotation(f, u));
}

int32_t CFMODdesigner_Geometry::GetNumPolygons() const
{
    int32_t count = 0;
    // Without layer geometry the count stays 0, and SetOcclusion relies on that to skip its loop.
    if (m_geometry)
        m_geometry->GetNumPolygons(count);
    return count;
}

void CFMODdesigner_Geometry::SetOcclusion(const float* direct, const float* reverb)
{
    if (direct)
        m_directOcclusion = *direct;
    if (reverb)
        m_reverbOcclusion = *reverb;
    const int32_t count = GetNumPolygons();
    // No null test is needed for m_geometry, since a count above 0 proves it exists. Each polygon
    // gets the same pair of values, so a null argument resends the held value.
    for (int32_t i = 0; i < count; ++i)
        m_core.CheckResult(m_geometry->SetPolygonAttributes(i, m_directOcclusion, m_reverbOcclusion, true));
}

void CFMODdesigner_Geometry::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (m_geometry)
        m_core.CheckResult(m_geometry->SetActive(active));
}

void CFMODdesigner_Geometry::Update(float dt)
{
    (void)dt;
    // Geometry that is switched off is not moved; it catches up with the listener in the first
    // Update after it is active again.
    if (!m_active || !m_followListener || !m_geometry)
        return;
    if (IListener* listener = m_core.GetListenerPointer())
    {
        listener->GetPosition(m_position);
        float p[3];
        AsArray(m_position, p);
        m_core.CheckResult(m_geometry->SetPosition(p));
    }
}
} // namespace NSoundLibrary
