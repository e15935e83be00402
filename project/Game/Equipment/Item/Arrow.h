#pragma once
#include "Game/Equipment/Item/Ammunition.h"
#include "System/Landscape/VegetationModel.h"

#include <memory>

class CAnimalCharacter;
class CGameObject;
class CItemModelInstance;
class CPopulationAnimal;

// The bow's projectile. It flies step by step under drag, gravity and wind,
// drawn as a model, and stays where it stops: in the ground, in an animal
// (following it), in a ground blind or in a tree, fading out a while later.
// It has no range: it flies until it meets something.
class CArrow : public CAmmunition, public CVegetationModel::SHandler
{
public:
    static constexpr const char* kModelName = "CompoundBow01_LOD1-Arrow.rbm";
    static constexpr float kLookAhead = 0.3f;
    static constexpr float kDrag = 0.4f;
    static constexpr float kFadeStartAge = 60.0f;
    static constexpr float kSlowdownHeight = 200.0f;
    static constexpr float kSlowdownRate = 200.0f;
    static constexpr float kPenetrationDepth = 0.15f;
    // The steepest the shaft may lie against an animal's skin normal.
    static constexpr float kMaxTilt = 0.7f * 1.5707963f;
    static constexpr int32_t kDamageKind = 9;
    static constexpr int32_t kAnimalRemovedState = 9;

    CArrow(const SConstruction& values, IProjectileWorld& world);
    ~CArrow() override;

    void Launch(const CMatrix4f& muzzle) override;
    bool Update(float dt) override;
    void OnGroundHit(const SProjectileHit& hit) override;
    void OnHit(const SProjectileHit& hit, SPfxRayResult& result, CRaycastFilter& filter) override;
    void OnWaterHit(const SProjectileHit& hit) override;
    void Integrate(float dt) override;

    void OnVegetationModelReleased(CVegetationModel& model) override;

    // Sticks the arrow into what it hit: an animal, a ground blind or a tree.
    void Stick(CGameObject* object, SPfxRayResult& result);
    void FollowAttachment();
    void Fade(float dt);
    // Sticks at the skin vertex nearest to the hit, on that vertex's bones;
    // false (nothing changed) when the body offers no skinned mesh.
    bool StickInSkin(CAnimalCharacter& animal, SPfxRayResult& result);
    // Sticks into an animal's record and body at the given normal, following
    // the body's world matrix.
    void StickInAnimal(CPopulationAnimal* record, const std::shared_ptr<CGameObject>& body,
                       const CVector3f& normal);
    // Ends the arrow where it is (a blind taken down, an animal removed).
    void End() { m_alive = false; }

    // Turns the shaft (the matrix's z axis) toward the normal until the two
    // are at most kMaxTilt apart.
    static void LimitTilt(CMatrix4f& matrix, const CVector3f& normal);

    // A weak handle for who holds the arrow without owning it.
    std::weak_ptr<CArrow* const> GetHandle() const { return m_handle; }
    bool IsFlying() const { return m_flying; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    float GetFade() const { return m_fade; }
    const CVector3f& GetVelocity() const { return m_velocity; }
    const CMatrix4f& GetLocalMatrix() const { return m_local; }
    CVegetationModel* GetVegetationAttachment() const { return m_vegetation; }
    bool IsInAnimal() const { return m_inAnimal; }
    // On skin bones (not the body's world matrix), with their weights.
    bool IsOnSkin() const { return m_onSkin; }
    const int32_t* GetBones() const { return m_bones; }
    const float* GetBoneWeights() const { return m_weights; }
    // The model's alpha byte, kept also without a model.
    uint8_t GetAlpha() const { return m_alpha; }
    CItemModelInstance* GetModel() const { return m_model.get(); }

private:
    void PlayArrowImpactEffect(const SEffectInteractionKey& key, const CVector3f& normal,
                               IProjectileWorld::TargetList targets = {},
                               IProjectileWorld::DecalRecordList decals = {});
    void SetVegetation(CVegetationModel* model);
    void UpdateModel();
    void SetAlpha(uint8_t alpha);
    void FollowAnimal(const CGameObject& body);

    std::shared_ptr<CArrow* const> m_handle;
    bool m_flying = false;
    bool m_active = true;
    float m_fade = 0.0f;
    CVector3f m_velocity;
    std::unique_ptr<CItemModelInstance> m_model;
    bool m_inAnimal = false;
    std::weak_ptr<CPopulationAnimal*> m_animal;
    std::weak_ptr<CGameObject> m_animalBody;
    CVegetationModel* m_vegetation = nullptr;
    CMatrix4f m_local;
    bool m_onSkin = false;
    int32_t m_bones[4] = {-1, -1, -1, -1};
    float m_weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t m_alpha = 255;
};
