/*
 * Keeps the models and the collision of one vegetation cell and submits what can be seen of them.
 * During Populate, PrePlace empties the cell and opens the collision list, Place and PlaceBush
 * fill the next free slot and append shapes, and PostPlace closes the list and puts one body into
 * the world. RefreshCollision can later rebuild that body from the same list. Update culls with
 * the boxes gathered while placing, first the whole cell and then each model. The two counts bound
 * the slots in use.
 */
#include "System/Landscape/VegetationModelPatch.h"

#include "Base/Clock.h"
#include "Base/Geometry.h"
#include "Base/Lcg.h"
#include "Base/Profiler.h"
#include "Graphics/Camera.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ShadowManager.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppCode.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>

namespace NVegetationModelPatchDetail
{
// The order is minimum x, y, z, then maximum x, y, z. GrowBox and the water tests index by it, so
// box[4] must stay the top.
void VegBoxOf(const CAABB& box, float out[6])
{
    out[0] = box.min.x;
    out[1] = box.min.y;
    out[2] = box.min.z;
    out[3] = box.max.x;
    out[4] = box.max.y;
    out[5] = box.max.z;
}

// An instance that is not a rigid body, or that holds no body, is left as it is.
void VegPutOnCollisionLayer(IPfxInstance& instance)
{
    auto* body = dynamic_cast<CPfxRigidBody*>(&instance);
    if (body && body->GetRigidBody())
        body->GetRigidBody()->SetFilterWord(
            hkpCustomGroupFilter::CalcFilterInfo(CVegetationModelPatch::kCollisionLayer));
}
} // namespace NVegetationModelPatchDetail

using namespace NVegetationModelPatchDetail;

// The slot arrays are allocated once and never resized, so the model pointers kept in
// m_shapeOwners stay good for as long as the patch lives.
CVegetationModelPatch::CVegetationModelPatch()
    : m_trees(std::make_unique<std::array<CVegetationModel, kMaxTrees>>()),
      m_bushes(std::make_unique<std::array<CVegetationModel, kMaxBushes>>()),
      m_treeBoxes(std::make_unique<std::array<SModelBox, kMaxTrees>>()),
      m_bushBoxes(std::make_unique<std::array<SModelBox, kMaxBushes>>())
{
    // Level 6 makes the cell 1 << 6 = 64 m wide and is also the level at which Populate walks the
    // bushes.
    level = 6;
}

CVegetationModelPatch::~CVegetationModelPatch() { Clear(); }

// The longest side is taken off the top, so a wide bush counts as under water sooner than a narrow
// one. With its top at 203 and a longest side of 4 the result is 199, below 200, and it draws
// under water.
bool CVegetationModelPatch::BushAboveWater(const float box[6])
{
    const float edge = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    return box[4] - edge >= kWaterLevel;
}

// Reads zone, which Populate sets before its first placing call. While the models are not ready
// the answer is null, and placing is refused without using up a slot.
CVegetationSet* CVegetationModelPatch::ModelsSet() const
{
    CVegetationSet& set = GetVegetationSet(zone);
    return set.AreModelsReady() ? &set : nullptr;
}

void CVegetationModelPatch::DropCollision()
{
    if (!m_collision)
        return;
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        // While the step runs the body leaves the world at the flush.
        physics->DeleteDeferred(std::move(m_collision));
        return;
    }
    // Without a physics system there is no step to wait for, so the reference is dropped at once.
    m_collision.reset();
}

void CVegetationModelPatch::Clear()
{
    // The owners point into the slots released below, so they go first.
    m_shapeOwners.clear();
    // Slots past the count need no visit: BuildModel releases a model whose build fails, and the
    // count rises only after a success.
    for (int i = 0; i < m_treeCount; ++i)
        if ((*m_treeBoxes)[size_t(i)].valid)
        {
            (*m_trees)[size_t(i)].Release();
            (*m_treeBoxes)[size_t(i)].valid = false;
        }
    for (int i = 0; i < m_bushCount; ++i)
        if ((*m_bushBoxes)[size_t(i)].valid)
        {
            (*m_bushes)[size_t(i)].Release();
            (*m_bushBoxes)[size_t(i)].valid = false;
        }
    m_treeCount = m_bushCount = 0;
    DropCollision();
}

void CVegetationModelPatch::PrePlace(const CVector3f& origin)
{
    ResetBox();
    // The last filling must be gone before the list is begun again, as the slots are reused from
    // index 0.
    Clear();
    CVector3f at = origin;
    // Populate passes a height of 0, so the list is anchored at the cell's corner on the ground.
    at.y = GetTerrainHeight(origin);
    CMatrix4f placement;
    placement.SetTranslation(at);
    m_collisionList.Begin(placement);
}

bool CVegetationModelPatch::BuildModel(CVegetationModel& model, SModelBox& box, const CVector3f& position,
                                       int32_t typeIndex, float angle)
{
    const CVegetationSet* set = ModelsSet();
    if (typeIndex < 0 || !set)
        return false;
    box.valid = model.Create(*set, position, typeIndex, angle);
    if (!box.valid)
    {
        // What Create made before it failed goes now, not with the slot's
        // next use.
        model.Release();
        return false;
    }
    CAABB world;
    model.GetWorldBounds(world);
    // The model's box serves its own culling and also widens the cell's, so the cell box encloses
    // each model built since PrePlace. Update relies on that when it rejects the whole cell by one
    // test.
    VegBoxOf(world, box.box);
    GrowBox(box.box);
    return true;
}

bool CVegetationModelPatch::Place(const CVector3f& position, int32_t typeIndex, float angle)
{
    if (m_treeCount >= kMaxTrees)
        return false;
    CVegetationModel& model = (*m_trees)[size_t(m_treeCount)];
    if (!BuildModel(model, (*m_treeBoxes)[size_t(m_treeCount)], position, typeIndex, angle))
        return false;
    int first = 0, count = 0;
    // The result is ignored on purpose of the flow: a tree whose type has no collision still
    // stands and draws. The transform comes from the finished model, so this must follow
    // BuildModel.
    PlacePhysics(typeIndex, &model.GetTransform(), &first, &count, &model);
    ++m_treeCount;
    return true;
}

bool CVegetationModelPatch::PlaceBush(const CVector3f& position, int32_t typeIndex)
{
    // These checks come before the draw, so a bush refused here does not shift the angles of the
    // bushes after it.
    if (m_bushCount >= kMaxBushes || typeIndex < 0 || !ModelsSet())
        return false;
    uint32_t state = uint32_t(seed);
    // The draw is scaled to a full turn: 16384 / 32767 * 2 * pi is about 3.1417. The advanced
    // state goes back into seed, which Populate derives from the cell's coordinates.
    const float angle = float(LcgDraw(state)) / 32767.0f * 2.0f * 3.1415927f;
    seed = int32_t(state);
    CVegetationModel& model = (*m_bushes)[size_t(m_bushCount)];
    if (!BuildModel(model, (*m_bushBoxes)[size_t(m_bushCount)], position, typeIndex, angle))
        return false;
    PlacePhysics(typeIndex, &model.GetTransform(), nullptr, nullptr, nullptr);
    ++m_bushCount;
    return true;
}

bool CVegetationModelPatch::PlacePhysics(int32_t typeIndex, const CMatrix4f* transform, int* firstShape,
                                         int* shapeCount, CVegetationModel* owner)
{
    PROFILE_SCOPE("CVegetationModelPatch::PlacePhysics", "HAVOK");
    const CVegetationSet* set = ModelsSet();
    if (!set || !transform || typeIndex < 0 || size_t(typeIndex) >= set->GetTypes().size())
        return false;
    const SVegetationType& type = set->GetTypes()[size_t(typeIndex)];
    if (!type.hasCollision || type.collision.IsEmpty())
        return false;
    const std::shared_ptr<IPfxInstance>& shared = type.collision.GetInstance();
    auto* body = shared->IsOfType(E_PFX_RIGID_BODY) ? dynamic_cast<CPfxRigidBody*>(shared.get()) : nullptr;
    if (!body)
        return false;
    // One body serves every model of its type in turn: moved, then copied
    // into the list. The body works relative to the physics origin.
    CMatrix4f relative = *transform;
    // With the origin at x = 1000, a model at x = 1010 gets its body at x = 10. Only the
    // translation changes; rotation and scale stay the model's.
    if (const CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        const CVector3f origin = physics->GetOrigin();
        const CVector3f at = transform->GetTranslation();
        relative.SetTranslation(CVector3f(at.x - origin.x, at.y - origin.y, at.z - origin.z));
    }
    body->SetPhysicsTransform(relative);
    // Starting at -1 means that no owner is recorded if AddInstance leaves first untouched.
    int first = -1, count = 0;
    m_collisionList.AddInstance(type.collision, &first, &count);
    if (firstShape && shapeCount)
    {
        *firstShape = first;
        *shapeCount = count;
    }
    if (owner && first >= 0)
    {
        // The index into the owners must equal the sub-shape's index in the list, so entries
        // skipped since the last owner are filled first. With 3 entries, first = 5 and count = 2,
        // entries 3 and 4 repeat the last owner and 5 and 6 get the new one. Populate places trees
        // before bushes, so bush shapes lie past the end.
        if (m_shapeOwners.empty())
            m_shapeOwners.assign(size_t(first), owner);
        else if (m_shapeOwners.size() < size_t(first))
            m_shapeOwners.resize(size_t(first), m_shapeOwners.back());
        m_shapeOwners.insert(m_shapeOwners.end(), size_t(count), owner);
    }
    return true;
}

void CVegetationModelPatch::AddCollisionToWorld()
{
    if (!m_collision)
        return;
    // The layer is set before the body enters the world, so it never takes part there with another
    // filter word.
    VegPutOnCollisionLayer(*m_collision);
    m_collision->AddToWorld();
}

void CVegetationModelPatch::PostPlace()
{
    // The list has to be closed before either way of creating the body below.
    m_collisionList.FinishList();
    CVegetationModelStreamPatch* patch = GetVegetationStreamPatch(x, z);
    const CPfxMoppCode* code = patch ? &GetVegetationMoppCode(*patch, x, z) : nullptr;
    collisionPending = false;
    if (code && code->GetCode())
    {
        m_collision = m_collisionList.CreateWithMoppCode(*code);
    }
    else
    {
        m_collision = m_collisionList.CreateWithoutMoppCode();
        // Pending is set only when a body exists that was made without stored code, the case
        // RefreshCollision can replace.
        collisionPending = m_collision != nullptr;
    }
    AddCollisionToWorld();
}

void CVegetationModelPatch::RefreshCollision()
{
    collisionPending = false;
    CVegetationModelStreamPatch* patch = GetVegetationStreamPatch(x, z);
    if (!patch)
        return;
    const CPfxMoppCode& code = GetVegetationMoppCode(*patch, x, z);
    if (!code.GetCode())
        return;
    // Built beside the present body, so a failure here leaves the cell with the collision it has.
    // The owners are not rebuilt, which relies on the list keeping its order of sub-shapes.
    std::shared_ptr<IPfxInstance> stored = m_collisionList.CreateWithMoppCode(code);
    if (!stored)
        return;
    if (m_collision)
    {
        // The old body leaves before the new one enters, so the same shapes are not in the world
        // twice.
        m_collision->RemoveFromWorld();
        m_collision.reset();
    }
    m_collision = std::move(stored);
    AddCollisionToWorld();
}

CVegetationModel* CVegetationModelPatch::GetModelOfShape(uint32_t shape) const
{
    return shape < m_shapeOwners.size() ? m_shapeOwners[shape] : nullptr;
}

void CVegetationModelPatch::Update(const NGraphicsEngine::CCamera& camera)
{
    if (m_treeCount == 0 && m_bushCount == 0)
        return;
    const float cellBox[6] = {boxMin[0], boxMin[1], boxMin[2], boxMax[0], boxMax[1], boxMax[2]};
    const NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    const NGraphicsEngine::CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr;
    // A cell out of view still goes on if its box reaches the shadow buffer, since its shadows may
    // fall where the camera looks.
    if (!camera.IsAABBVisible(cellBox) && !(shadows && shadows->IsBoxInShadowBuffer(cellBox, 1)))
        return;
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const float wind = (landscape ? landscape->GetWindStrength() : 0.0f) * 0.007f;
    // A game time of 4194305 masks to 1 and gives 0.001, so time climbs to about 4194.3 and then
    // starts again from 0.
    const Base::CClock* clock = Base::CClock::GetInstance();
    // The low 22 bits, so the shaders' time keeps its precision.
    const float time = float((clock ? clock->GetGameTime() : 0u) & 0x3FFFFFu) * 0.001f;
    const CVector3f eye = camera.world.GetTranslation();
    const SVegetationPasses& passes = GetVegetationPasses();
    // A cell wholly over the surface skips the test for each model. That also changes results: a
    // bush from 201 to 202 that is 4 wide would give 198 in BushAboveWater and draw as under
    // water.
    const bool allAbove = boxMin[1] >= kWaterLevel;
    const bool eyeUnder = eye.y < kWaterLevel;

    auto draw = [&](CVegetationModel& model, const SModelBox& box, bool above) {
        if (!box.valid)
            return;
        NGraphicsEngine::IRenderPass* colour = above ? passes.opaque : passes.underwater;
        NGraphicsEngine::IRenderPass* transparent = above ? passes.transparent : passes.underwaterTransparent;
        // Nothing under the surface casts a shadow seen from above it.
        const bool shadowsAllowed = above || eyeUnder;
        // Submit is told whether shadows are allowed and handles both; a model outside the view
        // has only its shadow to submit.
        if (camera.IsAABBVisible(box.box))
            model.Submit(box.box, eye, colour, transparent, wind, time, shadowsAllowed);
        else if (shadowsAllowed)
            model.SubmitShadow(box.box, true);
    };
    for (int i = 0; i < m_treeCount; ++i)
    {
        const SModelBox& box = (*m_treeBoxes)[size_t(i)];
        draw((*m_trees)[size_t(i)], box, allAbove || TreeAboveWater(box.box));
    }
    for (int i = 0; i < m_bushCount; ++i)
    {
        const SModelBox& box = (*m_bushBoxes)[size_t(i)];
        draw((*m_bushes)[size_t(i)], box, allAbove || BushAboveWater(box.box));
    }
}
