/*
 * Places one plant of a vegetation set in the world, bends it in the wind, and draws it and its
 * shadow. Create picks the type, builds the resting matrix through SetTransform and takes two
 * instances of the same model, one for the view and one for the shadow passes. Submit then settles
 * level of detail, visibility and fade, lets UpdateSway write this frame's matrices, draws, spawns
 * leaves and goes on to SubmitShadow. Both instances keep two world matrices, chosen by the low
 * bit of the frame counter, so the sway has to be written before anything reads the current slot.
 */
#include "System/Landscape/VegetationModel.h"

#include "Base/Debug.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LightManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShadowManager.h"
#include "System/Landscape/LeafManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationSet.h"

#include <algorithm>
#include <cmath>

namespace NVegetationModelDetail
{
// Turns u by the rotation that takes (0, 1, 0) onto the unit vector n.
CVector3f RotateUpOnto(const CVector3f& u, const CVector3f& n)
{
    // Rodrigues' rotation without trigonometry: v has the sine of the angle as its length and c is
    // the cosine, so (1 - c) / sin² shortens to 1 / (1 + c). With n = (1, 0, 0) and u = (0, 1, 0),
    // c is 0, v is (0, 0, -1) and the result is (1, 0, 0). n must be of unit length.
    const float c = n.y;
    // Near straight down 1 + c approaches zero and the axis vanishes, so u comes back unturned.
    if (c <= -0.9999f)
        return u;
    const CVector3f v(n.z, 0.0f, -n.x); // (0, 1, 0) x n
    const CVector3f vxu = CVector3f::Cross(v, u);
    const float k = CVector3f::Dot(v, u) / (1.0f + c);
    return CVector3f(u.x * c + vxu.x + v.x * k, u.y * c + vxu.y + v.y * k, u.z * c + vxu.z + v.z * k);
}

void VegSetRow(CMatrix4f& m, int row, const CVector3f& v)
{
    // The fourth column is left as it was.
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

CVector3f VegRow(const CMatrix4f& m, int row) { return CVector3f(m.m[row][0], m.m[row][1], m.m[row][2]); }

// Alternates between 0 and 1 from frame to frame; slot ^ 1 is the other frame's matrix.
uint32_t VegFrameSlot() { return NGraphicsEngine::GetGraphicsFrameCounter() & 1; }

// The instance's fade: 1 outside its fade stage.
float VegInstanceFade(const NModelSystem::CModelInstance& instance)
{
    // From stage 4 on, lodFraction runs the fade down: 51 gives 0.8 and 255 gives 0.
    if (instance.lod < 4)
        return 1.0f;
    return 1.0f - float(instance.lodFraction) / 255.0f;
}
} // namespace NVegetationModelDetail

using namespace NVegetationModelDetail;

CVegetationModel::CVegetationModel() = default;

CVegetationModel::~CVegetationModel()
{
    // The instances are handed to the model system's delete queue, not destroyed on the spot.
    if (m_instance)
        NModelSystem::CModelInstance::QueueDelete(std::move(m_instance));
    if (m_shadowInstance)
        NModelSystem::CModelInstance::QueueDelete(std::move(m_shadowInstance));
}

bool CVegetationModel::Create(const CVegetationSet& set, const CVector3f& position, int32_t typeIndex,
                              float angle)
{
    const std::vector<SVegetationType>& types = set.GetTypes();
    // The sign is tested first, since a negative index would turn into a huge size_t.
    if (typeIndex < 0 || size_t(typeIndex) >= types.size())
        return false;
    const SVegetationType& type = types[size_t(typeIndex)];
    // Points into the set's own array, as m_leafType does, so the set must outlive this model and
    // keep those arrays in place.
    m_type = &type;
    if (!type.model || !type.model->model)
    {
        DebugPrintf("Vegetation model %s is not in zone archive!\n", type.modelFile.c_str());
        return false;
    }
    const std::vector<SLeafType>& leaves = set.GetLeafTypes();
    // An index out of range means no leaf type, and Submit then spawns no leaves.
    m_leafType =
        type.leafType >= 0 && size_t(type.leafType) < leaves.size() ? &leaves[size_t(type.leafType)] : nullptr;
    // Has to come before the instances, which both take their placement from m_transform.
    SetTransform(position, type.terrainNormal, angle);

    m_instance = NModelSystem::CModelInstance::GetModelInstance(*type.model);
    m_instance->SetTransformTeleport(&m_transform);
    std::fill(std::begin(m_instance->colour0), std::end(m_instance->colour0), uint8_t(255));
    const NModelSystem::CModel& model = *type.model->model;
    // Low models get colour1[0] from the sun and the ground normal on each drawn Submit; taller
    // ones keep the fixed 255.
    if (model.boundsMax[1] < kSmallModelHeight)
    {
        m_flags |= kSmallModel;
        m_groundNormal = GetTerrainNormal(position);
    }
    else
    {
        m_flags &= uint8_t(~kSmallModel);
        m_instance->colour1[0] = 255;
    }
    m_instance->colour1[1] = 255;
    m_instance->ComputeLodFromCamera(-1.0f);

    m_shadowInstance = NModelSystem::CModelInstance::GetModelInstance(*type.model);
    m_shadowInstance->SetTransformTeleport(&m_transform);
    // Types with a billboard lose distance culling on both instances, which also makes Submit hold
    // their alpha at 255.
    if (type.billboard != -1)
    {
        m_instance->flags &= uint16_t(~NModelSystem::CModelInstance::kDistanceCulling);
        m_shadowInstance->flags &= uint16_t(~NModelSystem::CModelInstance::kDistanceCulling);
    }
    m_instance->flags &= uint16_t(~NModelSystem::CModelInstance::kLodFromPivot);
    m_shadowInstance->flags &= uint16_t(~NModelSystem::CModelInstance::kLodFromPivot);
    // A model without any level of detail reports failure although its instances already exist.
    return model.GetLodCount() >= 1;
}

void CVegetationModel::SetTransform(const CVector3f& position, bool alignWithGround, float angle)
{
    CMatrix4f yaw;
    yaw.SetRotationY(angle);
    if (!alignWithGround)
    {
        m_transform = yaw;
    }
    else
    {
        // The terrain normal is brought to unit length for RotateUpOnto; a zero normal falls back
        // to straight up.
        CVector3f up = GetTerrainNormal(position);
        const float length = std::sqrt(up.LengthSquared());
        up = length > 0.0f ? CVector3f(up.x / length, up.y / length, up.z / length) : CVector3f(0, 1, 0);
        // The rows are the images of the model's x, y and z axes, so the matrix tilts the upright
        // model onto the slope.
        CMatrix4f align;
        VegSetRow(align, 0, RotateUpOnto(CVector3f(1, 0, 0), up));
        VegSetRow(align, 1, up);
        VegSetRow(align, 2, RotateUpOnto(CVector3f(0, 0, 1), up));
        // Turning about the model's own up first is turning about the
        // ground's up once aligned.
        m_transform = yaw * align;
    }
    // Comes last because both branches overwrite the whole matrix.
    m_transform.SetTranslation(position);
}

float CVegetationModel::SwayStrength(float distance, float farDistance)
{
    // Written as a negation so that NaN is turned away along with zero and negative distances.
    if (!(farDistance > 0.0f))
        return 0.0f;
    // Full strength up to half the far distance, then linear to zero: with 70, a distance of 35
    // gives 1, 52.5 gives 0.5 and 70 gives 0.
    return std::clamp(2.0f - 2.0f * distance / farDistance, 0.0f, 1.0f);
}

void CVegetationModel::UpdateSway(const CVector3f& camera, float wind, float time)
{
    if (!m_instance)
        return;
    const CVector3f position = m_transform.GetTranslation();
    const CVector3f d(position.x - camera.x, position.y - camera.y, position.z - camera.z);
    const float strength = SwayStrength(std::sqrt(d.LengthSquared()), GetVegetationDetail().distances[0]);
    const uint32_t slot = VegFrameSlot();
    // Starts from the resting placement every time, so bends never add up over frames; without
    // sway this is what gets written.
    CMatrix4f world = m_transform;
    if (strength != 0.0f && (m_flags & kMaySway))
    {
        const float sway = m_type ? m_type->swayFactor : 1.0f;
        // The cap applies before the distance strength, so strong wind still fades out with
        // distance.
        const float a = std::min(sway * wind, 0.08f) * strength;
        const float radius = m_instance->model ? m_instance->model->radius : 0.0f;
        // Larger models swing more slowly: a radius of 10 divides time by 0.5, and the divisor
        // stays between 0.3 and 1.5.
        const float t = time / std::clamp(0.05f * radius, 0.3f, 1.5f);
        CMatrix4f rx, rz;
        // The position shifts the phase so that neighbours don't move in step, and the differing
        // rates keep the two axes from swinging as one.
        rx.SetRotationX(0.3f * a * std::cos(1.4f * t + position.z));
        rz.SetRotationZ(a * std::sin(t + position.x));
        // Only the 3 x 3 part bends; the placement keeps its translation.
        const CMatrix4f bend = rx * rz;
        // Multiplies bend by the placement's 3 x 3 part, so the bend acts in the model's own
        // space, about its origin, before the model is turned and placed.
        for (int i = 0; i < 3; ++i)
        {
            CVector3f out(0, 0, 0);
            for (int j = 0; j < 3; ++j)
            {
                const CVector3f row = VegRow(m_transform, j);
                out = CVector3f(out.x + bend.m[i][j] * row.x, out.y + bend.m[i][j] * row.y,
                                out.z + bend.m[i][j] * row.z);
            }
            VegSetRow(world, i, out);
        }
    }
    for (NModelSystem::CModelInstance* instance : {m_instance.get(), m_shadowInstance.get()})
    {
        if (!instance)
            continue;
        // The other slot holds the last frame's matrix when this runs every frame; it is saved as
        // the previous one before the current slot is written.
        instance->previousWorld = instance->world[slot ^ 1];
        instance->world[slot] = world;
    }
}

void CVegetationModel::Submit(const float box[6], const CVector3f& camera, NGraphicsEngine::IRenderPass* colourPass,
                              NGraphicsEngine::IRenderPass* transparentPass, float wind, float time,
                              bool shadowsAllowed)
{
    if (!m_instance || !m_instance->model)
        return;
    // The model's level-of-detail distance scales the model system's cull
    // distances as it does for placed models: a one-level tree stands to
    // 100 m at the default 10, not 10 m.
    const float lodScale = m_instance->model->lodDistanceScale;
    m_instance->lodScale = lodScale;
    if (m_shadowInstance)
        m_shadowInstance->lodScale = lodScale;
    m_instance->ComputeLod(-1.0f, camera);
    if (!m_instance->UpdateVisibility(camera))
        return;
    const CVegetationManager* manager = CVegetationManager::GetInstance();
    if (manager && !manager->modelLod)
        m_instance->SetLodBias(0.0f);
    float fade = VegInstanceFade(*m_instance);
    // A fully faded model casts no shadow from here either.
    if (fade <= 0.0f)
        shadowsAllowed = false;
    if (m_type && m_type->swayFactor != 0.0f)
        UpdateSway(camera, wind, time);
    if (fade == 1.0f)
        fade = float(m_instance->colour0[3]) / 255.0f;
    // The cast truncates, so a fade of 0.5 is stored as 127.
    m_instance->colour0[3] =
        (m_instance->flags & NModelSystem::CModelInstance::kDistanceCulling) ? uint8_t(255.0f * fade) : 255;
    if (fade > 0.0f)
    {
        if (m_flags & kSmallModel)
        {
            const NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
            const CVector3f sun = lights ? lights->GetSun().direction : CVector3f(0.0f, -1.0f, 0.0f);
            // Diffuse sunlight on the ground beneath: the direction points away from the sun,
            // hence the minus. Sun straight down on flat ground gives 255; a slope turned away
            // clamps to 0.
            m_instance->colour1[0] =
                uint8_t(255.0f * std::clamp(-CVector3f::Dot(sun, m_groundNormal), 0.0f, 1.0f));
        }
        // Bark and leaves draw in the opaque passes only where the depth
        // pre-pass laid their depth.
        m_instance->Submit(colourPass, transparentPass, true, false);
        if (m_leafType && manager && manager->GetLeafManager())
            manager->GetLeafManager()->Spawn(*this, camera);
    }
    if (shadowsAllowed)
        SubmitShadow(box, false);
}

void CVegetationModel::SubmitShadow(const float box[6], bool refresh)
{
    if (!m_shadowInstance)
        return;
    const NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    const NGraphicsEngine::CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr;
    // Buffer 1 gates both passes: a box outside it is not drawn into buffer 0 either.
    if (!shadows || !shadows->IsBoxInShadowBuffer(box, 1))
        return;
    const SVegetationPasses& passes = GetVegetationPasses();
    bool copied = false;
    // With refresh set, the shadow instance takes over the view instance's current matrix, once at
    // most and only if a pass is really drawn. Submit passes false because UpdateSway writes both
    // instances.
    auto copy = [&]() {
        if (refresh && !copied && m_instance)
        {
            const uint32_t slot = VegFrameSlot();
            m_shadowInstance->world[slot] = m_instance->world[slot];
        }
        copied = true;
    };
    if (shadows->IsBoxInShadowBuffer(box, 0))
    {
        copy();
        m_shadowInstance->Submit(passes.shadow[0], passes.shadow[0], false, false);
    }
    const float radius = m_shadowInstance->model ? m_shadowInstance->model->radius : 0.0f;
    // Only models with a radius above 5 or a billboard type go into the second shadow pass.
    if (radius > 5.0f || (m_type && m_type->billboard != -1))
    {
        copy();
        m_shadowInstance->Submit(passes.shadow[1], passes.shadow[1], false, false);
    }
}

void CVegetationModel::GetWorldBounds(CAABB& box) const
{
    // Without an instance or model the caller gets a default-constructed box.
    box = CAABB();
    if (!m_instance || !m_instance->model)
        return;
    const NModelSystem::CModel& model = *m_instance->model;
    const CAABB local(CVector3f(model.boundsMin[0], model.boundsMin[1], model.boundsMin[2]),
                      CVector3f(model.boundsMax[0], model.boundsMax[1], model.boundsMax[2]));
    // Uses this frame's matrix, so the box follows the sway once UpdateSway has run.
    box = CAABB::Transform(local, m_instance->world[VegFrameSlot()]);
}

void CVegetationModel::AddHandler(SHandler* handler)
{
    // Null and already registered handlers are ignored, so each hears of a release once. The
    // pointers are not owned.
    if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

void CVegetationModel::RemoveHandler(SHandler* handler)
{
    auto at = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (at != m_handlers.end())
        m_handlers.erase(at);
}

void CVegetationModel::Release()
{
    // The instances go first, so handlers are called when the model has already given them up.
    if (m_instance)
        NModelSystem::CModelInstance::QueueDelete(std::move(m_instance));
    if (m_shadowInstance)
        NModelSystem::CModelInstance::QueueDelete(std::move(m_shadowInstance));
    // A handler may remove itself while it hears the news.
    const std::vector<SHandler*> handlers = m_handlers;
    // Walks the copy, so a handler that an earlier one removes is still called and must stay alive
    // until the loop ends.
    for (SHandler* handler : handlers)
        handler->OnVegetationModelReleased(*this);
}
