/*
 * Flies a projectile step by step and then holds it where it stopped. Launch sets up the flight,
 * and Update afterwards either integrates and steps it or, once a hit handler has cleared
 * m_flying, follows the attachment and runs the fade. OnHit goes through Stick, which picks animal
 * skin, animal body, ground blind or tree. For animals and trees it stores m_local, the arrow's
 * matrix in the target's space, and later frames multiply that by the target's current matrix.
 * Clearing m_alive ends the arrow, and the next Update with the arrow active reports false.
 */
#include "Game/Equipment/Item/Arrow.h"

#include "Base/Random.h"
#include "Base/Rtti.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalSkin.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Bullet.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Physics/RaycastFilter.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const char* const kArrowMissEvent = "scenario.on_miss_animal";

// v turned about the unit axis by the angle.
CVector3f RotateAboutAxis(const CVector3f& v, const CVector3f& axis, float angle)
{
    // Rodrigues' formula, which holds only for a unit axis: callers normalise first. For example,
    // x turned a quarter circle about z has c = 0 and s = 1, so only Cross(z, x) = y remains.
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + CVector3f::Cross(axis, v) * s + axis * (CVector3f::Dot(axis, v) * (1.0f - c));
}

// The matrix of b seen from a's space: m x inverse(a).
CMatrix4f RelativeTo(const CMatrix4f& m, const CMatrix4f& a)
{
    // The inverse is taken on a copy. Matrices compose as local * parent, so multiplying the
    // result by a gives m back: with a at x = 10 and m at x = 12, both unrotated, the result holds
    // x = 2, and moving a to 11 later puts the arrow at 13.
    CMatrix4f inverse = a;
    inverse.Invert();
    return m * inverse;
}
} // namespace

// The handle is a shared pointer to the arrow's address, not to the arrow itself. Holders of the
// weak form can see it expire when the arrow is destroyed, without keeping the arrow alive.
CArrow::CArrow(const SConstruction& values, IProjectileWorld& world)
    : CAmmunition(values, world), m_handle(std::make_shared<CArrow* const>(this))
{
}

CArrow::~CArrow()
{
    // The tree keeps a handler pointer to this arrow, so it has to be unregistered before the
    // arrow's memory goes.
    SetVegetation(nullptr);
    // The model leaves by the manager's deferred release.
}

void CArrow::Launch(const CMatrix4f& muzzle)
{
    // Must come first: the velocity and the model below are built from the direction, speed and
    // transform of this flight.
    ResetFlight(muzzle);
    m_velocity = m_direction * m_speed;
    SetLookAhead(kLookAhead);
    m_damageKind = kDamageKind;
    m_model = CItemModelInstance::Create(kModelName, m_transform);
    if (m_model)
        m_model->SetVisible(true);
    m_flying = true;
    m_inAnimal = false;
    m_onSkin = false;
    // Attachments of an earlier flight are dropped, so FollowAttachment can't pull the arrow back
    // to an old target.
    m_animal.reset();
    m_animalBody.reset();
    SetVegetation(nullptr);
    m_local = CMatrix4f();
    m_fade = 0.0f;
}

void CArrow::Integrate(float dt)
{
    // Drag scales the old velocity before gravity and wind are added, so this frame's pull is
    // undamped. At kDrag 0.4 and a step of 0.1 the factor is 0.96.
    m_velocity = m_velocity * (1.0f - kDrag * dt);
    m_previousPosition = GetPosition();
    const float gravity = m_type ? m_type->gravity : 0.0f;
    const float windFalloff = m_type ? m_type->windFalloff : 0.0f;
    m_velocity.y -= gravity * dt;
    if (windFalloff != 0.0f)
        m_velocity = m_velocity + m_world.GetWind() * (windFalloff * dt);
    // A zero velocity has no direction, so the last valid one is kept.
    if (m_velocity.LengthSquared() > 0.0f)
        m_direction = m_velocity.Normalized();
    const CVector3f position = m_previousPosition + m_velocity * dt;
    // The look-at needs two distinct points; without movement the old orientation stays.
    if ((position - m_previousPosition).LengthSquared() > 0.0f)
    {
        CMatrix4f::SetLookAtWorld(position, m_transform, m_previousPosition, CVector3f(0.0f, 1.0f, 0.0f));
    }
    SetPosition(position);
}

bool CArrow::Update(float dt)
{
    // An inactive arrow is frozen, not finished: it reports true without ageing or moving.
    if (!m_active)
        return true;
    if (!m_alive || dt == 0.0f)
        return false;
    m_age += dt;
    // m_velocity took its length from m_speed at launch, so this lowers the speed value without
    // slowing the flight.
    if (GetPosition().y < kSlowdownHeight)
        m_speed = std::max(0.0f, m_speed - kSlowdownRate * dt);
    if (m_flying)
    {
        Integrate(dt);
        Step();
    }
    else
    {
        // Following comes before fading because it can end the arrow, and Fade does nothing once
        // m_alive is false.
        FollowAttachment();
        Fade(dt);
    }
    // Runs after the movement so that the model is drawn at this frame's place.
    UpdateModel();
    // An arrow in an animal stays until the animal goes.
    if (m_age > kFadeStartAge && !m_inAnimal && m_alive && m_fade == 0.0f)
        m_fade = 1.0f;
    return true;
}

void CArrow::UpdateModel()
{
    if (!m_model)
        return;
    CVector3f camera(0.0f, 0.0f, 0.0f);
    if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        camera = cameras->GetActiveCamera().world.GetTranslation();
    // The render matrix gets a translation relative to the camera. Without a camera manager the
    // origin stands in, which leaves the world position unchanged.
    m_model->WriteRenderMatrix(m_transform, m_transform.GetTranslation() - camera);
}

void CArrow::PlayArrowImpactEffect(const SEffectInteractionKey& key, const CVector3f& normal,
                                   IProjectileWorld::TargetList targets, IProjectileWorld::DecalRecordList decals)
{
    if (!m_world.HasEffects())
        return;
    m_world.PlayEffect(m_impactEffectId, &key, CBullet::BuildImpactFrame(GetPosition(), normal), nullptr, targets,
                       &normal, decals);
}

void CArrow::OnGroundHit(const SProjectileHit& hit)
{
    m_flying = false;
    const int32_t materialIndex = m_world.GetTerrainMaterialIndex(GetPosition());
    const SGameMaterial& material = m_world.GetMaterial(static_cast<uint32_t>(materialIndex));
    // Both numbers are drawn up front, so a ground hit takes two draws whatever the material's
    // factors are. A bulletCollideFactor of 0.25 stops roughly a quarter of the hits.
    const float stopDraw = RandomUnitFloat();
    const float effectDraw = RandomUnitFloat();
    const bool stop = stopDraw <= material.bulletCollideFactor;
    if (effectDraw <= material.playEffectFactor)
        PlayArrowImpactEffect(SEffectInteractionKey{SEffectInteractionKey::kMaterial, materialIndex}, hit.normal);
    if (!stop)
    {
        // The arrow is set down beyond the hit point along its direction, and flight resumes from
        // there.
        SetPosition(hit.position + m_direction * kPassThroughStep);
        m_flying = true;
    }
    // It stays in the ground, alive.
    NotifyMiss();
}

void CArrow::OnWaterHit(const SProjectileHit& hit)
{
    // m_flying is left alone, so the arrow continues under water from one unit past the surface.
    SetPosition(hit.position + m_direction);
    // Only the speed value halves: the flight keeps its velocity.
    m_speed *= 0.5f;
    PlayArrowImpactEffect(SEffectInteractionKey{SEffectInteractionKey::kWater, 1}, CVector3f(0.0f, 1.0f, 0.0f));
}

void CArrow::OnHit(const SProjectileHit& hit, SPfxRayResult& result, CRaycastFilter& filter)
{
    (void)filter;
    m_flying = false;
    // Only the masked bits index the material table, while the effect key further down takes the
    // whole word.
    const uint32_t word = m_world.GetMaterialWord(result);
    const SGameMaterial& material = m_world.GetMaterial(word & kMaterialIndexMask);
    auto* object = dynamic_cast<CPhysicsGameObject*>(result.object);
    const bool effect = RandomUnitFloat() <= material.playEffectFactor;
    std::vector<std::weak_ptr<CGameObject>> targets;
    if (object)
        if (std::shared_ptr<CGameObject> self = object->GetSelfPointer())
            targets.push_back(self);
    std::vector<SGameModelInstance*> decals;
    CBullet::CollectDecalTargets(object, GetPosition(), m_world, decals);

    // Sticking precedes the object's own hit handling and the penetration step, which shifts the
    // m_local set here. It may also replace result.normal with the skin's normal, which the impact
    // effect then uses.
    Stick(object, result);
    bool handled = false;
    // A false return from the object ends the handling here: no penetration, miss, effect or
    // impact score follows.
    if (object && !object->OnProjectileHit(*this, result, handled))
        return;
    if (HasAnimalTakenHit())
    {
        // Row 2 is the shaft's z axis, which LimitTilt keeps near the outward normal, so a
        // negative step goes deeper into the body. Only m_local changes; the next FollowAttachment
        // brings it into the world matrix.
        if (IsPenetrating())
            m_local.SetTranslation(m_local.GetTranslation() + m_local.GetRow(2) * -kPenetrationDepth);
    }
    else
    {
        NotifyMiss();
        m_world.SendEvent(kArrowMissEvent);
    }
    if (!handled && effect)
        PlayArrowImpactEffect(SEffectInteractionKey{SEffectInteractionKey::kMaterial, static_cast<int32_t>(word)},
                              result.normal, targets, decals);
    m_world.ScoreImpact(hit.position);
}

void CArrow::LimitTilt(CMatrix4f& matrix, const CVector3f& normal)
{
    const CVector3f z = matrix.GetRow(2);
    // Rounding can push the dot product of unit vectors slightly past 1, where acos gives NaN,
    // hence the clamp.
    const float angle = std::acos(std::clamp(CVector3f::Dot(z, normal), -1.0f, 1.0f));
    if (angle <= kMaxTilt)
        return;
    const CVector3f axis = CVector3f::Cross(normal, z);
    // Exactly opposite vectors define no turning axis, so the matrix is left as it is.
    if (axis.LengthSquared() == 0.0f)
        return;
    const CVector3f k = axis.Normalized();
    // Turning about normal x z by a negative angle moves z toward the normal.
    const float turn = -(angle - kMaxTilt);
    // Only the three axis rows turn, so the arrow pivots about its own origin. The limit is 63
    // degrees: a shaft at 80 is turned by 17.
    for (int row = 0; row < 3; ++row)
        matrix.SetRow(row, RotateAboutAxis(matrix.GetRow(row), k, turn), 0.0f);
}

void CArrow::StickInAnimal(CPopulationAnimal* record, const std::shared_ptr<CGameObject>& body,
                           const CVector3f& normal)
{
    CMatrix4f world;
    if (!record || !body || !body->GetTransform(world))
        return;
    m_animal = record->GetWeakRecord();
    m_animalBody = body;
    m_inAnimal = true;
    m_onSkin = false;
    // The tilt has to be limited before m_local is derived, or the arrow would follow the body at
    // the uncorrected angle.
    LimitTilt(m_transform, normal);
    m_local = RelativeTo(m_transform, world);
}

bool CArrow::StickInSkin(CAnimalCharacter& animal, SPfxRayResult& result)
{
    CPopulationAnimal* record = animal.GetPopulationEntry();
    const std::shared_ptr<CGameObject> body = animal.GetSelfPointer();
    NAnimalSkin::SStruckSkin skin;
    NAnimalSkin::SSkinPlacement placement;
    // The order matters: PlaceOnSkin reads the skin that GetStruckSkin fills. No member is written
    // until every check has passed, so the caller can still fall back to StickInAnimal.
    if (!record || !body || !animal.GetStruckSkin(result, skin) ||
        !NAnimalSkin::PlaceOnSkin(skin, m_transform, placement) || !placement.found)
        return false;
    const NAnimalSkin::SSkinVertex& vertex = placement.vertex;
    CMatrix4f skinned;
    if (!NAnimalSkin::SkinToWorld(skin.pose, vertex.bones, vertex.weights, skinned))
        return false;
    m_animal = record->GetWeakRecord();
    m_animalBody = body;
    m_inAnimal = true;
    m_onSkin = true;
    std::copy(std::begin(vertex.bones), std::end(vertex.bones), m_bones);
    std::copy(std::begin(vertex.weights), std::end(vertex.weights), m_weights);
    m_skinPoint = vertex.position;
    // The tilt is measured in the bone's space, where the vertex normal is.
    m_local = placement.local;
    LimitTilt(m_local, vertex.normal);
    // The world matrix is rebuilt from the tilted local one, so the arrow already sits this frame
    // where FollowAnimal will put it.
    m_transform = m_local * skinned;
    result.normal = NAnimalSkin::SkinNormal(vertex.normal, skinned);
    return true;
}

void CArrow::Stick(CGameObject* object, SPfxRayResult& result)
{
    static const CRtti::TClassId animalClass("CAnimalCharacter");
    static const CRtti::TClassId blindClass("CGroundBlindObject");
    const bool namesBody = result.hitBody || result.hitShape;
    if (object && object->IsKindOf(animalClass) && namesBody)
    {
        auto* animal = static_cast<CAnimalCharacter*>(object);
        // Without a skinned mesh the struck shape's normal stands in for the
        // skin's, and the arrow follows the body as a whole.
        if (!StickInSkin(*animal, result))
            StickInAnimal(animal->GetPopulationEntry(), animal->GetSelfPointer(), result.normal);
        return;
    }
    if (object && object->IsKindOf(blindClass) && namesBody)
    {
        // The blind takes the arrow over. Neither m_inAnimal nor m_vegetation is set, so
        // FollowAttachment leaves the transform alone.
        static_cast<CGroundBlindObject*>(object)->AddArrow(*this);
        return;
    }
    // A tree is looked up only when the ray named no object and gave a valid shape key. Anything
    // else leaves the arrow where it stopped, attached to nothing.
    if (object || result.shapeKey < 0)
        return;
    CVegetationModel* tree = m_world.FindVegetation(GetPosition(), result.shapeKey);
    if (!tree)
        return;
    SetVegetation(tree);
    m_local = RelativeTo(m_transform, tree->GetTransform());
}

void CArrow::SetVegetation(CVegetationModel* model)
{
    // Keeps the registration paired with the pointer: setting the same tree twice must not add the
    // handler twice.
    if (m_vegetation == model)
        return;
    if (m_vegetation)
        m_vegetation->RemoveHandler(this);
    m_vegetation = model;
    if (m_vegetation)
        m_vegetation->AddHandler(this);
}

void CArrow::FollowAnimal(const CGameObject& body)
{
    const auto* animal = dynamic_cast<const CAnimalCharacter*>(&body);
    // If the pose can't be read this frame, the last transform stays.
    if (m_onSkin)
    {
        NAnimalSkin::SSkinPose pose;
        CMatrix4f skinned;
        if (animal && animal->GetSkinPose(pose) &&
            NAnimalSkin::SkinToWorld(pose, m_bones, m_weights, skinned))
            m_transform = m_local * skinned;
    }
    else if (CMatrix4f world; body.GetTransform(world))
        m_transform = m_local * world;
    // The arrow fades with a fading corpse, a little ahead of it.
    if (animal && m_fade == 0.0f)
    {
        // Squaring puts the arrow ahead of the corpse: a fade byte of 128 gives about 0.25, so an
        // alpha of 64. Once the arrow's own fade runs, that one sets the alpha instead.
        const float alpha = float(animal->GetFade()) / 255.0f;
        SetAlpha(static_cast<uint8_t>(alpha * alpha * 255.0f));
    }
}

void CArrow::FollowAttachment()
{
    if (m_inAnimal)
    {
        // A record the population rebuilt away ends the arrow as a removed
        // animal does.
        const std::shared_ptr<CPopulationAnimal*> record = m_animal.lock();
        const std::shared_ptr<CGameObject> body = m_animalBody.lock();
        if (record && (*record)->character && body)
        {
            FollowAnimal(*body);
            return;
        }
        // A record that still exists but has no character or body, and isn't in the removed state,
        // falls past this test: the arrow waits in place and can follow again later.
        if (!record || (*record)->stateRecord.state == kAnimalRemovedState)
        {
            m_inAnimal = false;
            m_onSkin = false;
            m_animal.reset();
            m_animalBody.reset();
            m_alive = false;
        }
        return;
    }
    if (m_vegetation)
        m_transform = m_local * m_vegetation->GetTransform();
}

void CArrow::SetAlpha(uint8_t alpha)
{
    m_alpha = alpha;
    if (m_model)
        m_model->SetFade(alpha);
}

void CArrow::Fade(float dt)
{
    if (!m_alive || m_fade == 0.0f)
        return;
    // m_fade is both the remaining time and the opacity: it starts at 1 and runs out after one
    // unit of dt, with alpha 127 at 0.5. Zero means no fade is running.
    m_fade -= dt;
    if (m_fade <= 0.0f)
    {
        // Clamped before the conversion below, since a negative float doesn't convert to a byte in
        // a defined way.
        m_fade = 0.0f;
        SetVegetation(nullptr);
        m_alive = false;
    }
    SetAlpha(static_cast<uint8_t>(m_fade * 255.0f));
}

void CArrow::OnVegetationModelReleased(CVegetationModel& model)
{
    // Only the release of the tree currently held ends the arrow.
    if (&model != m_vegetation)
        return;
    SetVegetation(nullptr);
    m_alive = false;
}
