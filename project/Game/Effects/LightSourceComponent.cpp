/*
 * Turns light nodes into keyframes and plays them through one managed light. Read fills the
 * variation, Start creates the light and feeds it the keyframes, SetTransform moves it with the
 * effect, and Signal or the destructor pauses it. The component holds just a weak pointer, so the
 * light's lifetime is decided elsewhere and IsPlaying simply follows it.
 */
#include "Game/Effects/LightSourceComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"

#include <cstdio>

namespace
{
uint32_t LightSourceKey(const char* name) { return CPropertyContainer::MakeKey(name); }

NGraphicsEngine::SLightKeyframe ReadLightNode(const CPropertyContainer& node, int32_t& lightType)
{
    NGraphicsEngine::SLightKeyframe keyframe;
    CVector3f diffuse(0.0f, 0.0f, 0.0f);
    node.GetVec3(LightSourceKey("diffuse"), diffuse);
    keyframe.colour[0] = diffuse.x;
    keyframe.colour[1] = diffuse.y;
    keyframe.colour[2] = diffuse.z;
    keyframe.colour[3] = 0.0f;
    float attenuation[3] = {1.0f, 1.0f, 1.0f};
    node.GetFloat(LightSourceKey("constant_attenuation"), attenuation[0]);
    node.GetFloat(LightSourceKey("linear_attenuation"), attenuation[1]);
    node.GetFloat(LightSourceKey("quadratic_attenuation"), attenuation[2]);
    for (int i = 0; i < 3; ++i)
        keyframe.attenuation[i] = attenuation[i];
    int32_t priority = 0;
    node.GetInt(LightSourceKey("priority"), priority);
    keyframe.priority = int16_t(priority);
    keyframe.time = 1.0f;
    int32_t type = -1;
    // A node without a type keeps the type found so far, and a later node's type replaces an
    // earlier one's.
    if (node.GetInt(LightSourceKey("type"), type))
    {
        lightType = type;
        // Only type 0 reads its own time; other keyframes keep 1.
        if (type == 0)
            node.GetFloat(LightSourceKey("timestamp"), keyframe.time);
    }
    return keyframe;
}
} // namespace

bool SLightSourceVariation::Read(const CPropertyContainer& node)
{
    const size_t count = node.CountChildren();
    for (size_t i = 0; i < count; ++i)
    {
        char name[32];
        // Nodes are looked up by number, so they must run from node_0 without gaps: with three
        // children, node_0 to node_2 are tried in that order.
        std::snprintf(name, sizeof(name), "%s%d", "node_", int(i));
        const uint32_t key = LightSourceKey(name);
        if (node.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            continue;
        keyframes.push_back(ReadLightNode(node.GetChild(key), lightType));
    }
    return !keyframes.empty();
}

CECI_LightSource::~CECI_LightSource()
{
    // Dropping the weak pointer alone would not end the light, so it is paused first.
    Signal(1);
    m_variation.keyframes.clear();
    m_light.reset();
}

bool CECI_LightSource::Start()
{
    if (m_variation.lightType != 0)
        return false;
    NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
    const CVector3f position = GetEffect() ? GetEffect()->GetPosition() : CVector3f(0.0f, 0.0f, 0.0f);
    for (NGraphicsEngine::SLightKeyframe& keyframe : m_variation.keyframes)
    {
        // The light is made at the first keyframe and reused for later ones, so a variation
        // without keyframes creates none.
        std::shared_ptr<NGraphicsEngine::CManagedLight> light = m_light.lock();
        if (!light && lights)
        {
            m_light = lights->CreateManagedLight();
            light = m_light.lock();
        }
        if (!light)
            break;
        // Read sets no position, so the keyframe takes the effect's, or the origin without an
        // effect.
        keyframe.position = position;
        light->AddKeyframe(keyframe);
    }
    return !m_light.expired();
}

void CECI_LightSource::Signal(int32_t signal)
{
    (void)signal;
    // A paused light is the one the manager lets go of at its next update.
    if (const std::shared_ptr<NGraphicsEngine::CManagedLight> light = m_light.lock())
        light->SetPaused(true);
}

void CECI_LightSource::SetTransform()
{
    const std::shared_ptr<NGraphicsEngine::CManagedLight> light = m_light.lock();
    if (light && GetEffect())
        light->SetPosition(GetEffect()->GetPosition());
}
