/*
 * Runs a weapon's scope: it loads the settings, tracks the zoom and, while the overlay flag is
 * set, queues a dark ring mask over the screen each frame. Zoom works in one of two ways, chosen
 * by whether there are steps: steps store magnifications as they are, while continuous zoom stores
 * powers of two, and GetMagnification hides the difference. Setup comes before zooming, because
 * the limits come from the settings. The mask's corners and its drawing objects are shared by all
 * scopes and made on first need.
 */
#include "Game/Equipment/Item/WeaponScope.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Gui/VireoGui.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Material.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
uint32_t ScopeKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Tied to the angle step of pi / 12 in BuildScopeRingMask: 24 segments of 15 degrees close the
// circle. Changing one without the other leaves a gap or an overlap.
constexpr int32_t kMaskSegments = 24;
// The view ends at 1, so a hole 1.05 high just clears the top and bottom edges, and the outer
// radius of 10 lies far beyond the corners, about 1.41 from the centre.
constexpr float kMaskHeight = 1.05f;
constexpr float kMaskOuterRadius = 10.0f;
constexpr float kMaskShade = 0.1f;

std::vector<SScopeMaskVertex>& RingMaskStore()
{
    static std::vector<SScopeMaskVertex> mask;
    return mask;
}

// After the first-person passes, so the ring covers the held items too.
constexpr int32_t kRingMaskPassId = -86;

// The one ring-mask block of the program and the overlay pass it is drawn
// in, both made for the render engine that runs. Held by plain pointers on
// purpose: the block outlives every scope, and at exit the device that owns
// its buffers is already gone.
struct SRingMaskDraw
{
    NGraphicsEngine::IRenderEngine* engine = nullptr;
    NGraphicsEngine::CRenderPass* pass = nullptr;
    NGraphicsEngine::CRenderBlockTriangle* block = nullptr;
    NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
    // Lives here because the instance is given a pointer to it; the static storage keeps that
    // pointer valid for the whole run.
    NGraphicsEngine::SRenderInstanceData data;
};

SRingMaskDraw& RingMaskDraw()
{
    static SRingMaskDraw draw;
    return draw;
}

// The mask's corners from the view's -1..1 to the screen's 0..1 from the
// top-left corner, which the triangle kind draws without a camera.
NGraphicsEngine::CGenericRenderBlock RingMaskGeometry(const std::vector<SScopeMaskVertex>& mask)
{
    NGraphicsEngine::CGenericRenderBlock generic;
    generic.vertices.reserve(mask.size());
    for (const SScopeMaskVertex& corner : mask)
    {
        NGraphicsEngine::SGenericVertex vertex{};
        vertex.position[0] = (corner.x + 1.0f) * 0.5f;
        // The vertical axis flips, as the screen counts down from the top: 1 becomes 0 and -1
        // becomes 1. The hole's top corner at 1.05 lands at -0.025, just off the screen.
        vertex.position[1] = (1.0f - corner.y) * 0.5f;
        vertex.position[2] = -1.0f;
        vertex.colour[0] = corner.r;
        vertex.colour[1] = corner.g;
        vertex.colour[2] = corner.b;
        vertex.colour[3] = corner.a;
        generic.vertices.push_back(vertex);
    }
    return generic;
}

// The block, its instance and the pass, made once for the running engine;
// false when there is no engine or factory to make them with.
bool PrepareRingMaskDraw(const std::vector<SScopeMaskVertex>& mask)
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    NGraphicsEngine::CRenderBlockFactory* factory = NGraphicsEngine::CRenderBlockFactory::GetInstance();
    if (!engine || !factory)
        return false;
    SRingMaskDraw& draw = RingMaskDraw();
    // Objects are reused only while the same engine runs and still has the pass. A changed engine
    // or a dropped pass leads to a new pass and block below.
    if (draw.engine == engine && engine->HasPass(draw.pass) && draw.block)
        return true;
    draw.engine = engine;
    draw.pass = engine->CreateRenderPassLast(kRingMaskPassId, true);
    draw.pass->SetState(0, 0); // no depth writes
    draw.pass->SetState(1, 0); // no depth test
    // The cast gives null both when the factory returns nothing and when it returns another kind
    // of block, so one test covers both.
    draw.block = dynamic_cast<NGraphicsEngine::CRenderBlockTriangle*>(factory->CreateRenderBlockByName("Triangle"));
    if (!draw.block)
    {
        DebugPrintf("CWeaponScope: no triangle blocks for the ring mask\n");
        return false;
    }
    if (NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance())
        draw.block->GetMaterial().SetTexture(0, textures->GetTexture("white_dummy.dds"));
    // An untextured overlay: on the screen, over everything drawn before.
    draw.block->screenSpace = 1;
    draw.block->depthTest = 0;
    draw.block->cullFlag = 0;
    if (!draw.block->CreateFromGeneric(RingMaskGeometry(mask)))
        return false;
    // The instance is kept when pass and block are made anew; only its block and data are set
    // again.
    if (!draw.instance)
        draw.instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (!draw.instance)
        return false;
    draw.instance->SetRenderBlock(draw.block);
    draw.instance->SetRenderData(&draw.data);
    return true;
}

void ReadSteps(const CPropertyContainer& steps, CWeaponScopeProperties& properties)
{
    // Capped at kMaxSteps so that the loop stays inside the values array; further entries are
    // ignored.
    properties.stepCount =
        int32_t(std::min<size_t>(steps.GetEntryCount(), size_t(CWeaponScopeProperties::kMaxSteps)));
    for (int32_t index = 0; index < properties.stepCount; ++index)
    {
        char key[16];
        std::snprintf(key, sizeof(key), "step_%d", int(index));
        int32_t magnification = 0;
        // The keys run from "step_0" upwards. A step without a readable magnification still counts
        // and keeps the value its slot had.
        if (steps.GetChild(ScopeKey(key)).GetInt(ScopeKey("magnification"), magnification))
            properties.values[index] = float(magnification);
    }
}

// Without steps, the first three value slots take on other meanings: lowest exponent, highest
// exponent and exponent change per second. A missing key is logged, and its slot keeps the
// default.
void ReadContinuous(const CPropertyContainer& settings, CWeaponScopeProperties& properties)
{
    int32_t minimum = 0, maximum = 0;
    bool complete = true;
    if (settings.GetInt(ScopeKey("min_magnification"), minimum))
        properties.values[0] = float(ScopeMagnificationExponent(minimum));
    else
        complete = false;
    if (settings.GetInt(ScopeKey("max_magnification"), maximum))
        properties.values[1] = float(ScopeMagnificationExponent(maximum));
    else
        complete = false;
    if (!settings.GetFloat(ScopeKey("magnification_increase"), properties.values[2]))
        complete = false;
    if (!complete)
        DebugPrintf("ERROR: Incorrect scope data.\n");
}
} // namespace

int32_t ScopeMagnificationExponent(int32_t magnification)
{
    int32_t exponent = 0;
    // Halving with the remainder dropped gives the base-two logarithm rounded down: 10 goes 5, 2,
    // 1 and yields 3, which stands for 8x. Anything below 2, negatives included, yields 0.
    while (magnification >= 2)
    {
        magnification /= 2;
        ++exponent;
    }
    return exponent;
}

std::vector<SScopeMaskVertex> BuildScopeRingMask(float aspect)
{
    // Dividing by the aspect makes the hole round on a wide screen: at 4:3 it is 1.05 / 1.333 =
    // 0.7875 wide. An aspect of zero or less counts as 1, which avoids dividing by zero.
    const float innerWidth = kMaskHeight / (aspect > 0.0f ? aspect : 1.0f);
    const float step = std::numbers::pi_v<float> / 12.0f;
    std::vector<SScopeMaskVertex> vertices;
    vertices.reserve(size_t(kMaskSegments) * 6);
    const auto add = [&vertices](float x, float y) {
        vertices.push_back({x, y, 1.0f, kMaskShade, kMaskShade, kMaskShade, 1.0f});
    };
    for (int32_t segment = 0; segment < kMaskSegments; ++segment)
    {
        const float a = float(segment) * step;
        const float b = float(segment + 1) * step;
        // Two triangles fill the strip between the hole's edge and the outer circle for this
        // segment, which makes 144 corners in all. The outer circle needs no aspect correction
        // because it is off the screen.
        add(std::cos(a) * innerWidth, std::sin(a) * kMaskHeight);
        add(std::cos(b) * innerWidth, std::sin(b) * kMaskHeight);
        add(std::cos(a) * kMaskOuterRadius, std::sin(a) * kMaskOuterRadius);
        add(std::cos(b) * innerWidth, std::sin(b) * kMaskHeight);
        add(std::cos(b) * kMaskOuterRadius, std::sin(b) * kMaskOuterRadius);
        add(std::cos(a) * kMaskOuterRadius, std::sin(a) * kMaskOuterRadius);
    }
    return vertices;
}

CWeaponScope::CWeaponScope() = default;

CWeaponScope::~CWeaponScope() = default;

void CWeaponScope::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    // Starting from fresh properties keeps values of an earlier setup from showing through where
    // the new settings lack a key.
    m_properties = CWeaponScopeProperties();
    ReadScopeSettings(settings);
    // Must follow the reading, since it takes the starting zoom and the model name from the
    // properties.
    PostLoad();
    if (m_properties.stepCount > 0)
        DebugPrintf("CWeaponScope: \"%s\" set up: %d steps from %gx\n", m_properties.reticle.c_str(),
                    int(m_properties.stepCount), double(m_properties.values[0]));
    else
        DebugPrintf("CWeaponScope: \"%s\" set up: %gx to %gx\n", m_properties.reticle.c_str(),
                    double(std::exp2(m_properties.values[0])), double(std::exp2(m_properties.values[1])));
}

void CWeaponScope::ReadScopeSettings(const CPropertyContainer& settings)
{
    CWeaponScopeProperties& properties = m_properties;
    settings.GetInt(ScopeKey("type_id"), properties.typeId);
    settings.GetString(ScopeKey("model"), properties.model);
    std::string text;
    settings.GetString(ScopeKey("reticle"), text);
    properties.reticle = CWeaponScopeProperties::ReticleIdString(text);
    settings.GetFloat(ScopeKey("weight"), properties.weight);
    // Cleared because a missing key leaves the text as it was, and the reticle's name would then
    // become the animation modifier.
    text.clear();
    settings.GetString(ScopeKey("scope_anim_modifier"), text);
    properties.animModifier = NAnimationSystem::ModifierIdString(text);
    properties.animModifierId = uint32_t(properties.animModifier.GetId());
    settings.GetString(ScopeKey("sound_event_part"), properties.soundEventPart);
    // Only a child container under "steps" selects stepped zoom; a missing key or a plain value
    // there leads to the continuous settings.
    if (settings.GetEntryKind(ScopeKey("steps")) == CPropertyContainer::kEntryChild)
        ReadSteps(settings.GetChild(ScopeKey("steps")), properties);
    else
        ReadContinuous(settings, properties);
}

void CWeaponScope::PostLoad()
{
    CItem::PostLoad();
    // The first slot is the starting zoom either way: the first step's magnification or the lowest
    // exponent.
    m_magnification = m_properties.values[0];
    // A model that already exists is kept, so calling this again does not create a second one.
    if (!m_properties.model.empty() && !GetItemModel())
        CreateModel(m_properties.model);
}

void CWeaponScope::SetModelVisible(bool show)
{
    // While the scope view is on, requests to show the model are dropped, not remembered, so the
    // caller has to ask again afterwards. Hiding always goes through.
    if (show && g_bScopeView)
        return;
    CItem::SetModelVisible(show);
}

void CWeaponScope::ZoomIn(float dt)
{
    if (m_properties.stepCount > 0)
    {
        // Each call moves one whole step whatever dt is, and stops at the last: with three steps,
        // index 2 stays 2.
        m_stepIndex = std::max(std::min(m_stepIndex + 1, m_properties.stepCount - 1), 0);
        m_magnification = m_properties.values[m_stepIndex];
        return;
    }
    // The rate adds to the exponent, so equal times multiply the magnification equally: from 2
    // (4x), a rate of 1 over 0.5 s gives 2.5, about 5.66x. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp requires.
    m_magnification = std::clamp(m_magnification + m_properties.values[2] * dt, m_properties.values[0],
                                 std::max(m_properties.values[0], m_properties.values[1]));
}

void CWeaponScope::ZoomOut(float dt)
{
    if (m_properties.stepCount > 0)
    {
        m_stepIndex = std::max(m_stepIndex - 1, 0);
        m_magnification = m_properties.values[m_stepIndex];
        return;
    }
    // The same bounds as in ZoomIn, so the exponent stops at the lowest value however large dt is.
    m_magnification = std::clamp(m_magnification - m_properties.values[2] * dt, m_properties.values[0],
                                 std::max(m_properties.values[0], m_properties.values[1]));
}

float CWeaponScope::GetMagnification() const
{
    // Continuous zoom is turned from exponent to factor here, so callers get a plain magnification
    // in both modes.
    return m_properties.stepCount > 0 ? m_magnification : std::exp2(m_magnification);
}

// Empty until some scope has first run PostUpdate enabled and with its overlay flag set.
const std::vector<SScopeMaskVertex>& CWeaponScope::GetRingMask() { return RingMaskStore(); }

void CWeaponScope::PostUpdate(float dt)
{
    CItem::PostUpdate(dt);
    // Reset before the early return, so the flag speaks only of the latest update.
    m_drewRingMask = false;
    if (!IsEnabled() || (m_scopeFlags & kFlagOverlay) == 0)
        return;
    std::vector<SScopeMaskVertex>& mask = RingMaskStore();
    if (mask.empty())
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        // Built once for the whole program, so the hole keeps the aspect found at that moment;
        // without a camera manager 4:3 is taken.
        mask = BuildScopeRingMask(cameras ? cameras->GetAspect() : 4.0f / 3.0f);
    }
    // The instance is added to the pass again on each update that shows the overlay, while the
    // geometry behind it is reused.
    if (PrepareRingMaskDraw(mask))
        RingMaskDraw().pass->AddInstance(RingMaskDraw().instance, false, false);
    m_drewRingMask = true;
}
