/*
 * Fades a light from the light manager in and out, either on events or in an endless cycle. Events
 * and setters change the on flag, the intensity or the transform; Update moves the intensity by
 * the frame time, and ApplyLight turns the result into a light that is created, refreshed or given
 * back. The flasher replaces Update with its own phase machine but shares the intensity, fade
 * times and ApplyLight with its base.
 */
#include "Game/Effects/DynamicLightObject.h"

#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/World/WorldEventData.h"
#include "Graphics/LightManager.h"

#include <algorithm>

namespace
{
uint32_t LightKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A three-component value gets an alpha of 1. When neither getter finds the name, out is not
// written and the caller's colour stands.
void ReadColour(const CPropertyContainer& node, const char* name, float out[4])
{
    CVector4f four;
    CVector3f three;
    if (node.GetVec4(LightKey(name), four))
        out[0] = four.x, out[1] = four.y, out[2] = four.z, out[3] = four.w;
    else if (node.GetVec3(LightKey(name), three))
        out[0] = three.x, out[1] = three.y, out[2] = three.z, out[3] = 1.0f;
}
} // namespace

CDynamicLightObject::CDynamicLightObject() = default;

CDynamicLightObject::~CDynamicLightObject() { DropLight(); }

void CDynamicLightObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // The priority reaches the manager through CreateLight alone, so a light made with the old one
    // has to go first.
    DropLight();
    ReadColour(node, "diffuse", m_diffuse);
    node.GetFloat(LightKey("constant_attenuation"), m_constantAttenuation);
    node.GetFloat(LightKey("linear_attenuation"), m_linearAttenuation);
    node.GetFloat(LightKey("quadratic_attenuation"), m_quadraticAttenuation);
    node.GetFloat(kFadeInKey, m_fadeIn);
    node.GetFloat(LightKey("duration"), m_duration);
    node.GetFloat(kFadeOutKey, m_fadeOut);
    int32_t priority = 0;
    if (node.GetInt(LightKey("priority"), priority))
        m_priority = int16_t(std::clamp<int32_t>(priority, INT16_MIN, INT16_MAX));
    bool enabled = true;
    if (node.GetBool(LightKey("enabled"), enabled))
        m_on = enabled ? 1 : 0;
    node.GetMatrix(LightKey("world"), m_transform);
    // Starts dark: the SetTransform below finds intensity 0 and creates no light, which leaves the
    // fade-in to Update.
    m_intensity = 0.0f;
    CSendEvent::LoadAndSubscribe(m_switchOnEvents, kSwitchOnEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_switchOffEvents, kSwitchOffEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_transformEvents, kTransformEventsKey, this, "CMatrix4f*", node);
    SetTransform(m_transform);
}

void CDynamicLightObject::SetTransform(const CMatrix4f& matrix)
{
    m_transform = matrix;
    ApplyLight();
}

bool CDynamicLightObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}

// Restarts the fade from dark even when already lit, so ApplyLight gives the current light back
// here and a later Update creates a new one.
void CDynamicLightObject::SwitchOn()
{
    m_intensity = 0.0f;
    m_on = 1;
    RequestUpdate();
    ApplyLight();
}

void CDynamicLightObject::SwitchOff()
{
    m_on = 0;
    RequestUpdate();
    ApplyLight();
}

void CDynamicLightObject::HandleEvent(CEventChannel* channel, void* data)
{
    // The lists are not alternatives: a channel in both switch lists switches on and then off, and
    // so ends off.
    if (m_switchOnEvents.Contains(channel))
        SwitchOn();
    if (m_switchOffEvents.Contains(channel))
        SwitchOff();
    if (m_transformEvents.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            SetTransform(*matrix);
}

bool CDynamicLightObject::Update(float dt)
{
    bool keep = false;
    if (m_on)
    {
        m_intensity = m_fadeIn > 0.0f ? m_intensity + dt / m_fadeIn : 1.0f;
        keep = m_intensity < 1.0f;
    }
    else
    {
        m_intensity = m_fadeOut > 0.0f ? m_intensity - dt / m_fadeOut : 0.0f;
        keep = m_intensity > 0.0f;
    }
    m_intensity = std::clamp(m_intensity, 0.0f, 1.0f);
    // A negative duration sets no limit. The call that reaches full intensity already spends its
    // dt: 0.25 at dt 0.1 goes to 0.15, 0.05, then 0, which clears m_on on the third call. That
    // call still answers true, so the fade-out gets its updates.
    if (m_on && m_duration >= 0.0f && m_intensity >= 1.0f)
    {
        // The hold counts down in the update list; leaving it here would
        // keep the light on for good.
        m_duration -= dt;
        if (m_duration <= 0.0f)
        {
            m_duration = 0.0f;
            m_on = 0;
        }
        keep = true;
    }
    ApplyLight();
    return keep;
}

void CDynamicLightObject::ApplyLight()
{
    NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
    // The negated comparison sends a NaN intensity here too.
    if (!(m_intensity > kLitIntensity))
    {
        DropLight();
        return;
    }
    if (!m_light && lights)
        m_light = lights->CreateLight(m_priority);
    if (!m_light)
        return;
    for (int i = 0; i < 4; ++i)
        m_light->lightColour[i] = m_diffuse[i] * m_intensity;
    m_light->SetAttenuation(m_constantAttenuation, m_linearAttenuation, m_quadraticAttenuation);
    m_light->range = m_light->GetAttenuationDistance(0.25f);
    m_light->position = m_transform.GetTranslation();
    m_light->active = true;
}

void CDynamicLightObject::DropLight()
{
    if (!m_light)
        return;
    if (NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance())
        lights->DestroyLight(m_light);
    m_light = nullptr;
}

// ---------------------------------------------------------------- flasher

void CDynamicLightFlasher::SetProperties(const CPropertyContainer& node)
{
    CDynamicLightObject::SetProperties(node);
    node.GetFloat(kDarkTimeKey, m_darkTime);
}

void CDynamicLightFlasher::Step(float dt)
{
    switch (m_phase)
    {
    case E_FADING_IN:
        if (m_fadeIn > 0.0f && m_intensity < 1.0f)
            m_intensity += dt / m_fadeIn;
        if (!(m_fadeIn > 0.0f) || m_intensity >= 1.0f)
            m_intensity = 1.0f, m_phase = E_HOLDING, m_timer = m_duration;
        break;
    case E_HOLDING:
        if (m_timer >= 0.0f)
            m_timer -= dt;
        if (m_timer < 0.0f)
            m_phase = E_FADING_OUT, m_intensity = 1.0f, m_timer = 0.0f;
        break;
    case E_FADING_OUT:
        if (m_fadeOut > 0.0f && m_intensity > 0.0f)
            m_intensity -= dt / m_fadeOut;
        if (!(m_fadeOut > 0.0f) || m_intensity <= 0.0f)
            m_intensity = 0.0f, m_phase = E_DARK, m_timer = m_darkTime;
        break;
    default:
        if (m_timer >= 0.0f)
            m_timer -= dt;
        if (m_timer < 0.0f)
            m_intensity = 0.0f, m_phase = E_FADING_IN, m_timer = 0.0f;
        break;
    }
}

bool CDynamicLightFlasher::Update(float dt)
{
    // Set on each call while off, so the light fades from its present intensity whatever phase the
    // cycle was in.
    if (!m_on)
        m_phase = E_FADING_OUT;
    Step(dt);
    m_intensity = std::clamp(m_intensity, 0.0f, 1.0f);
    ApplyLight();
    if (m_on)
        return true;
    if (m_intensity > 0.0f)
        return true;
    // Step has moved on to E_DARK by now; without this reset the next switch-on would wait out the
    // dark time first.
    m_intensity = 0.0f;
    m_phase = E_FADING_IN;
    m_timer = 0.0f;
    return false;
}
