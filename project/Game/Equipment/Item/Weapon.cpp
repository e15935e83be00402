/*
 * Keeps a weapon's models, attached ammunition, scope, laser spot and own animation in step with
 * the character who holds it. Setup reads the parameters and creates the animation control, then
 * PostLoad builds models, laser and state machine from them. Each frame Update advances trigger,
 * requests and animation, FollowHolder works out where the parts are, and PostUpdate writes those
 * matrices out for drawing, so PostUpdate relies on the results of FollowHolder. Render resources
 * and the animation control are handed over for later release, because other work may still be
 * reading them.
 */
#include "Game/Equipment/Item/Weapon.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/WeaponNames.h"
#include "Game/Equipment/Item/WeaponRules.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/Gui/VireoGui.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/DecalUtils.h"
#include "Graphics/RenderBlockDecalSimple.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "platform/System/Random.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace
{
uint32_t WeaponSettingsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Bow zoom: overlay, lowest and highest factor, factor change per second.
constexpr const char* kBowOverlay = "apa";
constexpr float kBowZoomMinimum = 1.0f;
constexpr float kBowZoomMaximum = 8.0f;
constexpr float kBowZoomSpeed = 3.0f;
// Long enough to reach the lowest zoom from any factor.
constexpr float kBowZoomReset = 1000.0f;
// The laser spot is a simple decal with its own texture.
constexpr const char* kLaserBlockKind = "DecalSimple";
constexpr const char* kLaserTexture = "Decal_Laser.dds";
// How far the beam reaches, and the spot's width where it lands.
constexpr float kLaserRange = 200.0f;
constexpr float kLaserSpotSize = 0.08f;
// Lifted off the surface towards the weapon, so the surface never hides it.
constexpr float kLaserSpotLift = 0.01f;
// With the transparent models, after the sun.
constexpr int32_t kLaserPassId = 53;

// The laser pass of the render engine that exists, made on first use.
NGraphicsEngine::CRenderPass* LaserSpotPass()
{
    struct SLaserPass
    {
        NGraphicsEngine::IRenderEngine* engine = nullptr;
        NGraphicsEngine::CRenderPass* pass = nullptr;
    };
    static SLaserPass held;
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // No engine means no pass, and UpdateLaserSpot then draws no spot this frame.
    if (!engine)
        return nullptr;
    // The pass is remembered together with its engine, since a pointer from an earlier engine
    // would dangle. On the first call the held engine is null, so the first test alone decides and
    // HasPass isn't asked about a null pass.
    if (held.engine != engine || !engine->HasPass(held.pass))
    {
        held.engine = engine;
        held.pass = engine->CreateRenderPass(kLaserPassId, true);
        held.pass->SetEnabled(true);
    }
    return held.pass;
}

// The spot's square faces back along the beam, at the point it lands.
CMatrix4f LaserSpotMatrix(const CVector3f& hit, const CVector3f& direction)
{
    const CVector3f back = direction * -1.0f;
    // A cross product with a nearly parallel up vector is close to zero and can't be normalized.
    // For a beam straight down, back is (0, 1, 0), so the x axis serves as up instead.
    const CVector3f up = std::fabs(back.y) > 0.99f ? CVector3f(1.0f, 0.0f, 0.0f) : CVector3f(0.0f, 1.0f, 0.0f);
    const CVector3f side = CVector3f::Cross(up, back).Normalized();
    CMatrix4f spot;
    // The rows carry the scale: the unit square reaches 0.5 to each side, which times 0.08 gives
    // 0.04, so the spot is 0.08 wide.
    spot.SetRow(0, side * kLaserSpotSize, 0.0f);
    spot.SetRow(1, CVector3f::Cross(back, side) * kLaserSpotSize, 0.0f);
    spot.SetRow(2, back * kLaserSpotSize, 0.0f);
    spot.SetTranslation(hit + back * kLaserSpotLift);
    return spot;
}

void ShowInstance(CItemModelInstance* model, bool show)
{
    if (model)
        model->SetVisible(show);
}

void WriteRenderMatrix(CItemModelInstance* model, const CMatrix4f& matrix, const CVector3f& renderPosition)
{
    if (model)
        model->WriteRenderMatrix(matrix, renderPosition);
}

CVector3f ActiveCameraPosition()
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
}

// Only a CCharacter has an inventory; the kind is checked first because the static cast below
// checks nothing. Null for no holder or another kind.
CInventory* InventoryOf(CGameCharacter* holder)
{
    if (!holder || !holder->IsKindOf(CCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CCharacter*>(holder)->GetInventory();
}

int32_t ClassIdOf(int32_t itemIndex)
{
    const CItemManager* items = CItemManager::GetInstance();
    // -1 stands for an unknown class, so callers can pass on an index they haven't checked.
    if (!items || !items->IsValidIndex(itemIndex))
        return -1;
    return items->GetItemInfo(itemIndex).classId;
}
} // namespace

CWeapon::CWeapon() : m_parameters(GetWeaponAimTypeFlag())
{
    SetConsumable(true);
    Base::CClock* clock = Base::CClock::GetInstance();
    m_seed = clock ? clock->GetTimeMs() : 0u;
    // A start between 0 and 4, so that weapons created together don't all place their sounds in
    // the same frame; see UpdateSoundPlacement.
    m_soundPlacementPhase = uint32_t(NPlatform::Rand()) % 5u;
}

CWeapon::~CWeapon()
{
    UnsubscribeEvents();
    ReleaseAnimationControl();
    ReleaseLaser();
}

// Instance, block and matrices go after the draws that may still read them.
void CWeapon::ReleaseLaser()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (m_laserInstance)
    {
        // The instance only points at the block, which is queued separately below, so the link is
        // cut before either goes.
        m_laserInstance->SetRenderBlock(nullptr);
        NGraphicsEngine::QueueInstanceRelease(m_laserInstance.release());
    }
    if (m_laserBlock && engine)
        engine->QueueRenderBlockRelease(m_laserBlock.release());
    // Without an engine there is no queue, and the block is freed right here. After a queued
    // release the pointer is already null and this does nothing.
    m_laserBlock.reset();
    if (m_laserData && engine)
    {
        // Moved out first, so the member no longer shares ownership and the queue decides when the
        // matrices go.
        std::shared_ptr<void> held = std::move(m_laserData);
        engine->QueueSharedRelease(held);
    }
    m_laserData.reset();
}

void CWeapon::ReleaseAnimationControl()
{
    // Sampling jobs may still read it until the next character update.
    if (m_animation)
        NCharacterSystem::DeferAnimationControlDeletion(std::move(m_animation));
}

void CWeapon::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    // Back to defaults before reading, so a repeated Setup doesn't keep values that the new
    // settings leave out.
    m_parameters = SWeaponParameters(GetWeaponAimTypeFlag());
    ReadWeaponParameters(settings);
    ReadBoneNameList(settings.GetChild(WeaponSettingsKey("bone_index_map")), m_boneMap);
    ReleaseAnimationControl();
    // Must exist before PostLoad: CreateStateMachine, called from there, initialises this control
    // and gives up on the animation when it is null.
    m_animation = std::make_unique<NCharacterSystem::CAnimationControl>();
    PostLoad();
    SubscribeEvents();
    DebugPrintf("CWeapon: \"%s\" set up: type %d, fire mode %d, magazine %d, %zu cartridge bones, %.1f kg\n",
                m_parameters.name.c_str(), m_parameters.weaponType, m_parameters.fireMode,
                m_parameters.magazineSize, m_parameters.cartridgeBones.size(), double(m_parameters.weight));
}

void CWeapon::ReadWeaponParameters(const CPropertyContainer& settings)
{
    ::ReadWeaponParameters(settings.GetChild(WeaponSettingsKey("weapon_parameters")), GetWeaponAimTypeFlag(),
                           m_parameters);
}

uint32_t CWeapon::GetLookModeOverride(uint32_t lookMode) const
{
    const auto found = m_parameters.lookModeOverrides.find(lookMode);
    // 0 means that no override is set for this look mode.
    return found == m_parameters.lookModeOverrides.end() ? 0u : found->second;
}

void CWeapon::CreateModelInstance(std::unique_ptr<CItemModelInstance>& model, const std::string& name)
{
    model = CItemModelInstance::Create(name, Transform());
}

void CWeapon::PostLoad()
{
    CItem::PostLoad();
    m_aimMatrix.SetIdentity();
    m_secondAimMatrix.SetIdentity();
    m_muzzleMatrix.SetIdentity();
    SetHolder(nullptr);
    // The first shot is never held back by the fire rate.
    m_timeSinceLastShot = FLT_MAX;
    m_timeSinceTrigger = FLT_MAX;
    // The checks for an existing model let PostLoad run again without creating the parts twice.
    if (!m_parameters.model.empty() && !GetItemModel())
        CreateModel(m_parameters.model);
    // The second model shares the weapon model's skinning, so it moves with
    // the weapon's skeleton.
    if (!m_parameters.pipeModel.empty() && !m_secondModel)
        CreateModelInstance(m_secondModel, m_parameters.pipeModel);
    if (GetItemModel() && !m_parameters.propModel.empty() && !m_propModel)
        CreateModelInstance(m_propModel, m_parameters.propModel);
    if (m_parameters.laserAim && !m_laserBlock)
        CreateLaser();
    if (IsBow())
        m_bowZoom.SetZoom({}, kBowZoomMinimum, kBowZoomMaximum, kBowZoomSpeed, kBowOverlay);
    CreateStateMachine();
}

namespace
{
// The spot's unit square in the XY plane of its matrix, two triangles; the
// buffer is written once, the matrix moves it each frame.
void FillLaserSquare(NGraphicsEngine::CRenderBlockDecalSimple& block)
{
    // Each row is x, y, u, v. The texture's v runs against y: the lower edge at y -0.5 has v 1,
    // the upper edge at 0.5 has v 0. The two triangles share the diagonal from the first corner to
    // the third.
    static constexpr float kCorners[6][4] = {{-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 1.0f, 1.0f},
                                             {0.5f, 0.5f, 1.0f, 0.0f},   {-0.5f, -0.5f, 0.0f, 1.0f},
                                             {0.5f, 0.5f, 1.0f, 0.0f},   {-0.5f, 0.5f, 0.0f, 0.0f}};
    // Stays 0 until the vertices are written, so after a failed lock the block doesn't claim
    // triangles that were never filled in.
    block.triangleCount = 0;
    block.EnsureVertexBuffer(6);
    auto* out = static_cast<NGraphicsEngine::SStaticDecalVertex*>(block.LockVertexBuffer());
    if (!out)
        return;
    const uint8_t white[4] = {255, 255, 255, 255};
    for (size_t i = 0; i < 6; ++i)
        out[i] = NGraphicsEngine::BuildStaticDecalVertex(CVector3f(kCorners[i][0], kCorners[i][1], 0.0f), white,
                                                         kCorners[i][2], kCorners[i][3], CVector3f(0.0f, 0.0f, 1.0f));
    block.UnlockVertexBuffer();
    block.triangleCount = 2;
}
} // namespace

void CWeapon::CreateLaser()
{
    for (CMatrix4f& matrix : m_laserMatrices)
        matrix.SetIdentity();
    NGraphicsEngine::CRenderBlockFactory* factory = NGraphicsEngine::CRenderBlockFactory::GetInstance();
    if (!factory)
        return;
    std::unique_ptr<NGraphicsEngine::IRenderBlock> block(factory->CreateRenderBlockByName(kLaserBlockKind));
    // A typed view of the same object; block keeps ownership and frees it on the early return. The
    // pointer stays good after the move into m_laserBlock below.
    auto* laser = dynamic_cast<NGraphicsEngine::CRenderBlockDecalSimple*>(block.get());
    if (!laser)
    {
        DebugPrintf("CWeapon: \"%s\" has no laser spot: no %s blocks\n", m_parameters.name.c_str(),
                    kLaserBlockKind);
        return;
    }
    if (NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance())
    {
        // Weapons are set up as the inventory's queue streams them in, while
        // synchronous reads are locked; the small texture is read at once.
        const bool syncLoadLock = NLibrary::g_syncLoadLock;
        NLibrary::g_syncLoadLock = false;
        laser->GetMaterial().SetTexture(0, textures->GetTexture(kLaserTexture));
        NLibrary::g_syncLoadLock = syncLoadLock;
    }
    FillLaserSquare(*laser);
    m_laserBlock = std::move(block);
    m_laserInstance.reset(NGraphicsEngine::CRenderBlockInstance::Create());
    // Without an instance the block is kept but never drawn, because UpdateLaserSpot returns at
    // once on a null instance.
    if (!m_laserInstance)
        return;
    m_laserData = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    // The instance gets raw pointers to the block and the matrices. The weapon owns both and must
    // keep them alive as long as the instance is in use.
    m_laserInstance->SetRenderBlock(m_laserBlock.get());
    m_laserInstance->SetRenderData(m_laserData.get());
    DebugPrintf("CWeapon: \"%s\" aims with a laser spot (%s, \"%s\")\n", m_parameters.name.c_str(),
                kLaserBlockKind, kLaserTexture);
}

void CWeapon::SetProperties(const CPropertyContainer& node)
{
    // The old model goes first, so the test after the base call tells whether the node brought a
    // model of its own; if it didn't, the one from the parameters is used.
    ReleaseModel();
    CItem::SetProperties(node);
    if (!GetItemModel() && !m_parameters.model.empty())
        CreateModel(m_parameters.model);
    CSendEvent::LoadAndSubscribe(m_fireEvent, "fire_event", "", node, this);
    SetTransform(Transform());
}

void CWeapon::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    CGameCharacter* holder = GetHolder();
    if (!holder)
        m_reloading = false;
    SetAttachPoint(attachPoint);
    m_raiseHeld = false;
    SetEnabled(true);
    SetModelVisible(true);
    // The laser's ray is cast with this list, so the beam doesn't land on the hunter himself. The
    // search keeps a repeated Equip from adding him twice.
    if (holder && std::find(m_ignoreList.begin(), m_ignoreList.end(), holder) == m_ignoreList.end())
        m_ignoreList.push_back(holder);
    // Only weapons that need cocking are touched here: one that is cocked on being taken up starts
    // ready, another has to be cocked first.
    if (m_parameters.requiresCocking)
        m_needsCocking = !m_parameters.autoCockedOnStartWielding;
    const CModelInstanceManager* models = CModelInstanceManager::GetInstance();
    if (models && GetItemModel() && GetItemModel()->GetRecord())
        DebugPrintf("CWeapon: \"%s\" equipped, its model \"%s\" drawn among %zu model records\n",
                    m_parameters.name.c_str(), GetItemModel()->GetModelName().c_str(), models->GetLiveCount());
}

void CWeapon::Unequip(int32_t attachPoint)
{
    CItem::Unequip(attachPoint);
    SetAttachPoint(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
    if (IsBow())
    {
        m_bowZooming = false;
        m_bowZoom.ZoomOut(kBowZoomReset);
    }
    // Takes back the entry Equip made. It finds it by the current holder, so the holder must still
    // be the same one at this point.
    std::erase(m_ignoreList, static_cast<const CGameObject*>(GetHolder()));
    m_reloading = false;
    m_bowZooming = false;
}

void CWeapon::SetEnabled(bool on)
{
    CItem::SetEnabled(on);
    // The scope follows the weapon, but a scope hidden by HideScope stays off when the weapon is
    // enabled again.
    if (m_scope)
        m_scope->SetEnabled(on && m_scopeShown);
}

void CWeapon::SetAttachedVisible(bool cartridges, bool cases)
{
    for (SAttachedAmmunition& entry : m_attached)
    {
        ShowInstance(entry.cartridge.get(), cartridges);
        ShowInstance(entry.spentCase.get(), cases);
    }
}

void CWeapon::SetModelVisible(bool show)
{
    // Through the scope the weapon stays out of the view.
    if (show && m_scope && g_bScopeView)
        return;
    CItem::SetModelVisible(show);
    ShowInstance(m_secondModel.get(), show);
    ShowInstance(m_propModel.get(), show);
    // Showing returns the ammunition to its starting state from the settings, not to what was
    // visible before the weapon was hidden.
    if (show)
        SetAttachedVisible(m_parameters.ammoVisibleFromStart, m_parameters.usedAmmoVisibleFromStart);
    else
        SetAttachedVisible(false, false);
    if (m_scope)
        m_scope->SetModelVisible(show && m_scopeShown);
}

bool CWeapon::UpdateHeldItem(float dt, bool show)
{
    if (!IsEnabled())
    {
        // For a weapon that isn't in use the caller decides, and all parts follow. The base
        // version is called directly, because CWeapon::SetModelVisible refuses to show while the
        // scope view is on and would reset the ammunition.
        CItem::SetModelVisible(show);
        ShowInstance(m_secondModel.get(), show);
        ShowInstance(m_propModel.get(), show);
        if (m_scope)
            m_scope->SetModelVisible(show);
        SetAttachedVisible(show, show);
    }
    // Returns at once for a disabled weapon, so a stowed one is neither animated nor fired.
    Update(dt);
    return true;
}

// The order matters: trigger and requests come before the animation, so what they start can
// already shape this frame's pose, and finished animations are looked at only after the tracks
// have advanced. The muzzle matrix is renewed before the live effects are updated.
bool CWeapon::Update(float dt)
{
    if (!IsEnabled())
        return true;
    UpdateAimInaccuracy();
    UpdateTrigger(dt);
    ProcessRequests();
    UpdateModifiers();
    // The control exists after Setup but stays uninitialised when the weapon has no state machine
    // or skeleton; such a weapon still runs all the other steps.
    if (m_animation && m_animation->IsInitialised())
    {
        m_animation->UpdateLayers(dt);
        m_animation->ProcessTrackEvents(dt);
        m_animation->UpdatePose(dt);
        m_animation->ApplyPoseModifiers();
    }
    OnAnimationFinished();
    if (m_rules)
        m_rules->FireUpdateAct();
    UpdateFall(dt);
    m_muzzleMatrix = GetMuzzleMatrix();
    UpdateLiveEffects();
    UpdateSoundPlacement();
    return true;
}

void CWeapon::UpdateSoundPlacement()
{
    const IWeaponUser* user = GetUser();
    const bool primary = user && user->IsPlayer();
    const uint32_t frame = m_soundPlacementFrame++;
    // The player's weapon is placed every frame, others every fifth to save work. With phase 3 the
    // turns fall on frames 2, 7 and 12, as 2 + 3, 7 + 3 and 12 + 3 divide by 5.
    if (primary || (frame + m_soundPlacementPhase) % 5u == 0u)
        GetServices().PlaceWeaponSounds(*this);
}

void CWeapon::CreateStateMachine()
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (m_parameters.stateMachine.empty() || !animations)
        return;
    std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance =
        animations->CreateStateMachineInstance(m_parameters.stateMachine);
    if (!instance)
    {
        DebugPrintf("CWeapon: \"%s\" has no state machine \"%s\"\n", m_parameters.name.c_str(),
                    m_parameters.stateMachine.c_str());
        return;
    }
    // The owner has to be set before the instance is moved into the rules, since the local pointer
    // is empty after that.
    instance->SetOwner(static_cast<CRtti*>(this));
    m_rules = std::make_shared<CWeaponRules>(std::move(instance));
    m_rules->SetActs(NWeaponNames::WPN_ACT_UPDATE, NWeaponNames::WPN_ACT_NONE);
    // The rules stay in place even without a skeleton, so Update can still fire the update act for
    // a weapon that has no animated bones.
    if (!m_animation || m_parameters.skeleton.empty())
        return;
    std::shared_ptr<const NAnimationSystem::CAnimationSet> set;
    NAnimationSystem::CAnimationSetManager* setManager =
        NAnimationSystem::CAnimationSetManager::GetInstance();
    std::string directory;
    if (const CPathManager* paths = CPathManager::GetInstance())
        directory = paths->GetDirectory(CPathManager::KeyOf("AnimationDirectory"));
    if (setManager && !m_parameters.animationSet.empty())
        set = setManager->GetAnimationSetFromFile(directory + m_parameters.animationSet);
    // The set may be null here, when the settings name none or the manager couldn't supply one; it
    // is still passed on as a list of one.
    const std::shared_ptr<const NAnimationSystem::CAnimationSet> sets[] = {set};
    const std::shared_ptr<NCharacterSystem::CRuleSystem> rules[] = {m_rules};
    // The weapon's models are item records without palette slots of their own.
    m_animation->Init(nullptr, m_parameters.skeleton, 1, sets, rules);
}

CMatrix4f CWeapon::OwnBoneTransform(int32_t bone) const
{
    CMatrix4f transform;
    if (m_animation && m_animation->IsInitialised())
        m_animation->GetBoneModelTransform(bone, transform);
    return transform;
}

int32_t CWeapon::FindOwnBone(const std::string& name) const
{
    const auto& skeleton = m_animation ? m_animation->GetSkeleton() : nullptr;
    const int bone = skeleton ? skeleton->FindBoneIndex(name) : -1;
    // An unknown name, or a weapon without a skeleton, falls back to bone 0, so callers always get
    // an index that isn't negative.
    return bone < 0 ? 0 : bone;
}

void CWeapon::PlaceAttachment(int32_t bone, CMatrix4f& matrix, CVector3f& renderPosition,
                              const CVector3f& cameraPosition) const
{
    // The bone is relative to the weapon, so its matrix comes first and the weapon's world
    // transform after it; swapped, the part would not turn with the weapon.
    matrix = OwnBoneTransform(bone) * Transform();
    // Kept relative to the camera. FollowHolder reads the camera once and uses that position for
    // every part, so they can't drift apart within a frame.
    renderPosition = matrix.GetTranslation() - cameraPosition;
}

void CWeapon::FollowHolder()
{
    CGameCharacter* holder = GetHolder();
    // A weapon without a character is placed by whoever carries it.
    if (!holder)
        return;
    const CVector3f camera = ActiveCameraPosition();
    FollowHolderAttachBone(camera);
    const CMatrix4f& weapon = Transform();
    if (m_scope)
    {
        // A negative bone means the scope has no mount of its own and sits at the weapon's origin.
        const CMatrix4f scope = m_scopeBone >= 0 ? OwnBoneTransform(m_scopeBone) * weapon : weapon;
        m_scope->SetRenderPosition(scope.GetTranslation() - camera);
        m_scope->SetTransform(scope);
    }
    for (SAttachedAmmunition& entry : m_attached)
    {
        if (!entry.cartridge)
            continue;
        PlaceAttachment(entry.cartridgeBone, entry.cartridgeMatrix, entry.cartridgePosition, camera);
        PlaceAttachment(entry.caseBone, entry.caseMatrix, entry.casePosition, camera);
    }
    // A bow's prop doesn't hang on the bow but on the character's hand: the hand bone is in his
    // space, and his world transform carries it into the world.
    if (m_propModel && IsBow())
    {
        CMatrix4f hand;
        holder->GetAttachBoneMatrix(kDefaultAttachPoint, hand);
        const CMatrix4f prop = hand * holder->GetBase().GetWorldTransform();
        m_propModel->WriteRenderMatrices(prop, prop.GetTranslation() - camera);
    }
}

void CWeapon::PostUpdate(float dt)
{
    CItem::PostUpdate(dt);
    WriteRenderMatrix(m_secondModel.get(), Transform(), GetRenderPosition());
    // Repeated each frame after the matrix is written, so the second model bends with the current
    // pose of the weapon model.
    if (m_secondModel && GetItemModel())
        m_secondModel->ShareSkinning(*GetItemModel());
    for (SAttachedAmmunition& entry : m_attached)
    {
        WriteRenderMatrix(entry.cartridge.get(), entry.cartridgeMatrix, entry.cartridgePosition);
        WriteRenderMatrix(entry.spentCase.get(), entry.caseMatrix, entry.casePosition);
    }
    UpdateLaserSpot();
}

void CWeapon::UpdateLaserSpot()
{
    // Cleared first, so every early return below leaves the spot marked as not shown.
    m_laserSpotShown = false;
    if (!m_laserInstance || !m_laserData || !IsEnabled() || !IsModelVisible())
        return;
    // The beam runs along the barrel, from the weapon's origin through its
    // muzzle point (down the -z row for a weapon without one), and leaves
    // from the laser's own start or else the muzzle.
    const CVector3f origin = Transform().GetTranslation();
    const CVector3f muzzle = GetMuzzlePosition();
    CVector3f direction = muzzle - origin;
    // The limit is on the squared length, so points closer than 0.001 count as the same and give
    // no usable direction to normalize.
    if (direction.LengthSquared() < 1e-6f)
        direction = Transform().GetRow(2) * -1.0f;
    direction.Normalize();
    // A start of zero length counts as not set. Otherwise it is given in the weapon's space and
    // carried into the world here.
    const CVector3f from = m_parameters.laserAimStart.LengthSquared() > 0.0f
                               ? CVector3f::TransformCoord(m_parameters.laserAimStart, Transform())
                               : muzzle;
    CVector3f hit;
    if (!GetServices().CastRay(from, from + direction * kLaserRange, GetIgnoreList(), hit))
        return;
    NGraphicsEngine::CRenderPass* pass = LaserSpotPass();
    if (!pass)
        return;
    // The render data has two slots used in turn: frame 6 writes slot 0, frame 7 slot 1. The slot
    // written for the frame before is left alone, as it may still be drawn from.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    // The matrix about to be replaced is kept in the third place, so this line must come before
    // the next one overwrites it.
    m_laserMatrices[2] = m_laserMatrices[parity];
    m_laserMatrices[parity] = LaserSpotMatrix(hit, direction);
    m_laserData->world[parity] = m_laserMatrices[parity];
    pass->AddInstanceToPass(m_laserInstance.get());
    m_laserSpotShown = true;
}

CMatrix4f& CWeapon::GetItemSpaceTransform(CMatrix4f& out) const
{
    out = m_parameters.leftHandTarget * Transform();
    return out;
}

float CWeapon::GetWeight() const
{
    // A shown scope must always be an attached one, as it is used here without a null check.
    // DetachScope keeps to this by hiding the scope before letting go of it.
    return m_parameters.weight + (IsScopeShown() ? m_scope->GetWeight() : 0.0f);
}

CMatrix4f CWeapon::GetMuzzleMatrix() const
{
    CMatrix4f turn;
    turn.SetRotationY(-std::numbers::pi_v<float> / 2.0f);
    // The quarter turn is applied in the weapon's own space and moves nothing, so the result still
    // sits at the weapon's origin. The point of the muzzle comes from GetMuzzlePosition.
    return turn * Transform();
}

CVector3f CWeapon::GetMuzzlePosition() const
{
    return CVector3f::TransformCoord(m_parameters.fireEffectPosition, Transform());
}

bool CWeapon::IsZooming(bool& scoped) const
{
    const CGameCharacter* holder = GetHolder();
    // A bow zooms while it is drawn or while its own zoom is on, and never counts as scoped. Both
    // paths set scoped, so callers can read it even when the result is false.
    if (IsBow())
    {
        scoped = false;
        return (holder && holder->IsDrawingBow()) || m_bowZooming;
    }
    scoped = IsScopeShown();
    if (!holder || !holder->IsUsingOptics())
        return false;
    // Work on the weapon takes the eye from the sight. With 2 rounds loaded and cocking due, the
    // view stays zoomed at 0.4 after the shot and is left at 1.2. With no rounds loaded, cocking
    // alone doesn't break it.
    const bool busy = (m_needsCocking && m_rounds.loaded > 0 && m_timeSinceLastShot > 1.0f) ||
                      m_rounds.reloadCycles > 0 || m_wantCock;
    // The fire latch wins over all of these, so the zoom holds while it is set.
    return m_fireLatch || !busy;
}

float CWeapon::GetZoomFactor() const
{
    if (IsBow())
    {
        const CGameCharacter* holder = GetHolder();
        const bool zooming = (holder && holder->IsDrawingBow()) || m_bowZooming;
        return zooming ? m_bowZoom.GetCurrentZoom() : 1.0f;
    }
    // A shown scope reports its magnification even when nobody looks through it; whether the zoom
    // is in use is for IsZooming to say. 1 means no magnification.
    return IsScopeShown() ? m_scope->GetMagnification() : 1.0f;
}

std::string CWeapon::GetZoomOverlay() const
{
    if (IsBow())
        return m_bowZoom.GetOverlayId();
    return IsScopeShown() ? m_scope->GetProperties().reticle.GetText() : std::string();
}

void CWeapon::AttachScope(const std::shared_ptr<CItem>& scope)
{
    if (!scope || !scope->IsKindOf(CWeaponScope::StaticClassId()))
        return;
    // Looked up once here and used by FollowHolder every frame, so a changed bone map needs the
    // scope to be attached again.
    m_scopeBone = FindBoneName(m_boneMap, m_parameters.attachScopeBone);
    m_scope = std::static_pointer_cast<CWeaponScope>(scope);
    ShowScope();
}

void CWeapon::ShowScope()
{
    if (!m_scope)
        return;
    m_scopeShown = true;
    // The scope takes over the weapon's present state, so one attached to a stowed weapon isn't
    // switched on before the weapon is.
    m_scope->SetEnabled(IsEnabled());
    m_scope->SetModelVisible(IsModelVisible());
}

void CWeapon::HideScope()
{
    if (!m_scope)
        return;
    m_scopeShown = false;
    m_scope->SetEnabled(false);
    m_scope->SetModelVisible(false);
}

void CWeapon::DetachScope()
{
    if (!m_scope)
        return;
    HideScope();
    m_scope.reset();
}

int32_t CWeapon::FindWeaponSlot() const
{
    const CInventory* inventory = InventoryOf(GetHolder());
    if (!inventory)
        return -1;
    // The two weapon slots are inventory slots 1 and 2, but the result counts from 0: a weapon in
    // slot 2 gives 1. Weapon ammunition is asked for with this smaller number.
    for (int32_t weapon = 0; weapon < 2; ++weapon)
        if (inventory->GetSlotItem(1 + weapon) == this)
            return weapon;
    return -1;
}

bool CWeapon::GetHolderPosition(CVector3f& out) const
{
    CMatrix4f transform;
    const CGameCharacter* holder = GetHolder();
    // On failure out is left as it was, so the result must be checked before the position is used.
    if (!holder || !holder->GetTransform(transform))
        return false;
    out = transform.GetTranslation();
    return true;
}

int32_t CWeapon::GetWeaponAmmoIndex() const
{
    const int32_t slot = FindWeaponSlot();
    // A slot of 0 or more was found through the same inventory, so the pointer can't be null here.
    return slot < 0 ? -1 : InventoryOf(GetHolder())->GetWeaponAmmo(slot);
}

int32_t CWeapon::GetWeaponAmmoTypeId() const
{
    const int32_t index = GetWeaponAmmoIndex();
    return index < 0 ? -1 : ClassIdOf(index);
}

// Goes by whether a scope is attached, not shown, so a hidden scope is still reported.
int32_t CWeapon::GetWeaponScopeTypeId() const { return m_scope ? ClassIdOf(m_scope->GetItemIndex()) : -1; }

void CWeapon::GetReportIds(int32_t& itemId, int32_t& ammunitionTypeId, int32_t& scopeTypeId) const
{
    itemId = ClassIdOf(GetItemIndex());
    ammunitionTypeId = GetWeaponAmmoTypeId();
    scopeTypeId = GetWeaponScopeTypeId();
}

void CWeapon::BuildAttachedAmmunition()
{
    const CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance();
    const int32_t typeId = GetWeaponAmmoTypeId();
    const size_t type = ammunition && typeId >= 0 ? ammunition->FindType(typeId) : 0;
    // An index at or past the type count means the type isn't known. The overload then gets null
    // and leaves the attached models as they are.
    const bool found = ammunition && typeId >= 0 && type < ammunition->GetTypeCount();
    BuildAttachedAmmunition(found ? &ammunition->GetType(type) : nullptr);
}

void CWeapon::BuildAttachedAmmunition(const SAmmunitionType* ammunition)
{
    // The count starts over even when there is no ammunition type to build from.
    m_rounds.shotsSinceReload = 0;
    if (!ammunition)
        return;
    m_attached.clear();
    const std::vector<std::string>& cartridges = m_parameters.cartridgeBones;
    const std::vector<std::string>& cases = m_parameters.caseBones;
    for (size_t index = 0; index < cartridges.size(); ++index)
    {
        SAttachedAmmunition entry;
        entry.cartridgeBone = FindOwnBone(cartridges[index]);
        if (!ammunition->model.empty())
        {
            CreateModelInstance(entry.cartridge, ammunition->model);
            ShowInstance(entry.cartridge.get(), m_parameters.ammoVisibleFromStart);
        }
        // A shorter case list leaves the later cartridges without a case.
        if (index < cases.size())
        {
            entry.caseBone = FindOwnBone(cases[index]);
            if (!ammunition->usedModel.empty())
            {
                CreateModelInstance(entry.spentCase, ammunition->usedModel);
                ShowInstance(entry.spentCase.get(), m_parameters.usedAmmoVisibleFromStart);
            }
        }
        // A bone without any model gets no entry, so places in m_attached can differ from those in
        // the bone lists. The reload methods count by entries.
        if (entry.cartridge || entry.spentCase)
            m_attached.push_back(std::move(entry));
    }
}

void CWeapon::ShowAmmunitionForReloadStart()
{
    if (!m_parameters.showAndHideAmmoWhenReloading)
        return;
    SetAttachedVisible(false, false);
    const size_t used = size_t(std::max(m_rounds.shotsSinceReload, 0));
    // Fired rounds come first, then the live ones: with 5 loaded and 2 fired, entries 0 and 1 show
    // cases, 2 to 4 cartridges, and later ones nothing. The subtraction is done in 64 bits and
    // stops at 0 if more were fired than loaded.
    const size_t left =
        size_t(std::max<int64_t>(int64_t(m_rounds.loadedThisReload) - m_rounds.shotsSinceReload, 0));
    for (size_t index = 0; index < m_attached.size(); ++index)
    {
        if (index < used)
            ShowInstance(m_attached[index].spentCase.get(), true);
        else if (index < used + left)
            ShowInstance(m_attached[index].cartridge.get(), true);
    }
}

void CWeapon::ShowAmmunitionForSwitch(int32_t toShow)
{
    if (!m_parameters.showAndHideAmmoWhenReloading)
        return;
    // With 3 loaded and 2 to show, entries 0 to 4 get a cartridge. The sum is 64 bits wide so it
    // can't overflow, and a negative one hides them all.
    const int64_t shown = int64_t(m_rounds.loaded) + toShow;
    for (size_t index = 0; index < m_attached.size(); ++index)
    {
        ShowInstance(m_attached[index].spentCase.get(), false);
        ShowInstance(m_attached[index].cartridge.get(), int64_t(index) < shown);
    }
}

void CWeapon::ShowAmmunitionForReloadFinish()
{
    if (!m_parameters.showAndHideAmmoWhenReloading)
        return;
    // The settings say what to hide, while the call takes what to show, hence the negations.
    SetAttachedVisible(!m_parameters.hideAmmoAfterReload, !m_parameters.hideUsedAmmoAfterReload);
}

void CWeapon::ShowAttachedCartridges(bool show)
{
    for (SAttachedAmmunition& entry : m_attached)
        ShowInstance(entry.cartridge.get(), show);
}

NCharacterSystem::ICharacterAnimationSource* CWeapon::GetAnimationSource() const
{
    // A source set from elsewhere goes before the weapon's own control. The result is a plain
    // pointer the caller doesn't own, and it is null when there is neither.
    if (m_animationSource)
        return m_animationSource;
    return m_animation.get();
}
