/*
 * Runs the small creatures out of fixed pools that are sized once from the settings. Setup reads
 * the types and capacities, then makes the records, the vertex array and the drawing objects;
 * Update then takes one snapshot of the frame, tries to spawn a single kind, and moves and draws
 * what lives. Fish and rats submit their own models, while birds and insects append triangles to
 * one shared array that is copied into one render block. The free counters tie it together: the
 * searches, the spawn gate and the early exits all trust them, so a record's state and its counter
 * must change together.
 */
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFish.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFlying.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureRat.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Graphics/RenderBlockCreature.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cstring>

namespace
{
// Every type of a section, one per child container, in the order read.
template <class TType, class... TArgs>
void ReadTypes(const CPropertyContainer& section, std::vector<std::unique_ptr<TType>>& out, TArgs... args)
{
    for (auto at = section.FirstChild(); at != section.End(); at = section.NextChild(at))
    {
        // Each type has its own heap block, so its address stays the same when the vector grows;
        // Spawn later reaches the types by pointer through CCollection.
        out.push_back(std::make_unique<TType>());
        out.back()->Read(section.ChildAt(at), args...);
    }
}

// Gives the free record with the lowest index, and skips the scan when the counter says the pool
// is used up. Finding does not take: until the record is marked as used, the next call returns the
// same one, and the counter only drops through TakeRecord.
template <class TRecord> TRecord* FirstFree(std::vector<TRecord>& records, int32_t free)
{
    if (free == 0)
        return nullptr;
    for (TRecord& record : records)
        if (record.IsFree())
            return &record;
    return nullptr;
}
} // namespace

// The world is borrowed, not owned, and must outlive the manager, whose destructor still calls it.
CCreatureManager::CCreatureManager(ICreatureWorld* world) : m_world(world ? world : &GetGameCreatureWorld()) {}

CCreatureManager::~CCreatureManager()
{
    ReleaseDrawing();
    // Set only when this manager registered the kind itself; one that was there before stays
    // registered.
    if (m_type)
        if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
            engine->UnregisterRenderBlockType(m_type);
    // Rats hold death bodies and every kind its models: hand them back.
    const SCreatureFrame frame = BeginFrame();
    for (CCreatureInstanceFish& fish : m_fish)
        if (fish.active)
            fish.Release(frame);
    for (CCreatureInstanceRat& rat : m_rats)
        if (!rat.IsFree())
            rat.Release(frame);
    // Last, after the fish and rats have let go of theirs. The list has one entry per successful
    // CreateModel, so a file used by two types is released twice, as it was made twice.
    for (SGameModelInstance* model : m_heldModels)
        m_world->ReleaseModel(model);
}

bool CCreatureManager::InitializeSystem(const CPropertyContainer* settings)
{
    std::string file = kDefaultSettingsFile;
    if (settings)
        settings->GetString(NCreatures::Key("settings_file"), file);
    CPropertyContainer root;
    // A failed load is reported but does not stop the start-up: Setup still runs, and a section it
    // cannot find leaves its pool empty.
    if (!NPopulationFiles::LoadFile(NPopulationFiles::DataPath(file), root))
        DebugPrintf("CCreatureManager: no creature settings in \"%s\"; no creatures\n", file.c_str());
    Setup(root);
    return true;
}

void CCreatureManager::Setup(const CPropertyContainer& root)
{
    // A second run would append the types again and resize pools whose records may be in use.
    if (m_set)
        return;
    m_set = true;
    ReadSection(root, "Birds", E_BIRDS);
    ReadSection(root, "Insects", E_INSECTS);
    ReadSection(root, "Fishes", E_FISH);
    ReadSection(root, "Rats", E_RATS);
    m_birds.resize(size_t(m_capacity[E_BIRDS]));
    m_insects.resize(size_t(m_capacity[E_INSECTS]));
    m_fish.resize(size_t(m_capacity[E_FISH]));
    m_rats.resize(size_t(m_capacity[E_RATS]));
    // Room for every bird and insect at once, so UpdateFlying need not check for space as long as
    // each writes at most kVerticesPerCreature. Fish and rats are left out because they are drawn
    // as models.
    m_vertexCapacity =
        (m_capacity[E_BIRDS] + m_capacity[E_INSECTS]) * CCreatureInstanceFlying::kVerticesPerCreature;
    m_vertices = std::make_unique<NGraphicsEngine::SCreatureVertex[]>(size_t(m_vertexCapacity));
    HoldModels();
    CreateDrawing();
    DebugPrintf("CCreatureManager: %zu bird, %zu insect, %zu fish and %zu rat types; room for %d birds, %d "
                "insects, %d fish and %d rats\n",
                m_birdTypes.size(), m_insectTypes.size(), m_fishTypes.size(), m_ratTypes.size(),
                m_capacity[E_BIRDS], m_capacity[E_INSECTS], m_capacity[E_FISH], m_capacity[E_RATS]);
}

void CCreatureManager::ReadSection(const CPropertyContainer& root, const char* name, EKind kind)
{
    const CPropertyContainer* section = nullptr;
    // Capacity, free count and thresholds then stay zero, and the zero free count keeps Spawn shut
    // for this kind.
    if (root.FindByPath(name, section) != 0 || !section)
        return;
    const uint32_t now = m_world->GetTimeMs();
    switch (kind)
    {
    case E_BIRDS:
        ReadTypes(*section, m_birdTypes);
        break;
    case E_INSECTS:
        ReadTypes(*section, m_insectTypes);
        break;
    case E_FISH:
        ReadTypes(*section, m_fishTypes, now);
        break;
    case E_RATS:
        ReadTypes(*section, m_ratTypes, now);
        break;
    default:
        break;
    }
    section->GetFloat(NCreatures::Key("WeatherSeverityThreshold"), m_thresholds[kind].severity);
    section->GetFloat(NCreatures::Key("PrecipitationThreshold"), m_thresholds[kind].precipitation);
    int32_t amount = 0;
    section->GetInt(NCreatures::Key("MaxAmount"), amount);
    if (amount > kMaxAmount)
    {
        DebugPrintf("CCreatureManager: \"MaxAmount\" %d of \"%s\" is more than %d; %d kept\n", amount, name,
                    kMaxAmount, kMaxAmount);
        amount = kMaxAmount;
    }
    // Negative amounts become 0: Setup casts the capacity to size_t, where -3 would ask for an
    // enormous pool. With the cap above, 5000 ends as 4096.
    m_capacity[kind] = std::max(0, amount);
    m_free[kind] = m_capacity[kind];
}

void CCreatureManager::HoldModels()
{
    std::vector<const std::string*> names;
    for (const auto& type : m_fishTypes)
        names.push_back(&type->modelName);
    for (const auto& type : m_ratTypes)
    {
        names.push_back(&type->modelName);
        names.push_back(&type->legModelName);
    }
    // The pointers lead into the types themselves, which stay put during this call.
    for (const std::string* name : names)
        if (!name->empty())
            if (SGameModelInstance* model = m_world->CreateModel(*name, CMatrix4f()))
                m_heldModels.push_back(model);
}

void CCreatureManager::CreateDrawing()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // Block and instance then stay null, which UpdateFlying tests before using either.
    if (!engine || m_vertexCapacity == 0)
        return;
    if (!NGraphicsEngine::GetCreatureRenderBlockType())
    {
        std::unique_ptr<NGraphicsEngine::IRenderBlockType> type = NGraphicsEngine::MakeCreatureRenderBlockType();
        // Taken before the move below empties the owning pointer.
        NGraphicsEngine::IRenderBlockType* made = type.get();
        if (engine->RegisterRenderBlockType(std::move(type)))
        {
            m_type = made;
            DebugPrintf("CCreatureManager: render-block kind \"%s\" registered, type index %d\n", made->GetName(),
                        made->GetIndex());
        }
        else
            DebugPrintf("CCreatureManager: no render-block factory takes the kind \"Creatures\"; no creatures drawn\n");
    }
    m_block = std::make_unique<NGraphicsEngine::CCreatureRenderBlock>();
    m_instanceData = std::make_unique<NGraphicsEngine::SRenderInstanceData>();
    // The vertices are in world space: identity transforms.
    if (NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance())
        m_texture = textures->GetTexture(kTexture);
    m_block->GetMaterial().SetTexture(0, m_texture);
    // Same capacity as m_vertices, so the copy in UpdateFlying always fits.
    m_block->CreateVertexBuffer(uint32_t(m_vertexCapacity));
    m_block->primitiveCount = 0;
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        // The instance gets bare pointers; the data and the block remain owned by the manager.
        m_instance->SetRenderData(m_instanceData.get());
        m_instance->SetRenderBlock(m_block.get());
    }
}

void CCreatureManager::ReleaseDrawing()
{
    // The instance can outlive the manager by part of a frame, so it must stop pointing at data
    // that dies with the manager. Clearing the member makes a second call do nothing.
    if (m_instance)
    {
        // The frame end frees it once no draw list names it.
        m_instance->SetRenderData(nullptr);
        NGraphicsEngine::QueueInstanceRelease(m_instance);
        m_instance = nullptr;
    }
}

CCreatureInstanceBird* CCreatureManager::FindFreeBird() { return FirstFree(m_birds, m_free[E_BIRDS]); }
CCreatureInstanceInsect* CCreatureManager::FindFreeInsect() { return FirstFree(m_insects, m_free[E_INSECTS]); }
CCreatureInstanceRat* CCreatureManager::FindFreeRat() { return FirstFree(m_rats, m_free[E_RATS]); }

// Written out instead of using FirstFree because a fish shows its state by its active flag, not
// through IsFree.
CCreatureInstanceFish* CCreatureManager::FindFreeFish()
{
    if (m_free[E_FISH] == 0)
        return nullptr;
    for (CCreatureInstanceFish& fish : m_fish)
        if (!fish.active)
            return &fish;
    return nullptr;
}

SCreatureFrame CCreatureManager::BeginFrame()
{
    SCreatureFrame frame;
    frame.world = m_world;
    frame.manager = this;
    const bool paused = m_world->IsClockPaused();
    // A paused clock gets fixed values for step and rate in place of the measured ones.
    frame.dt = paused ? Base::kPausedFrameTime : m_world->GetFrameTime();
    frame.fps = paused ? NCreatures::kPausedFrameRate : m_world->GetFrameRate();
    frame.timeMs = m_world->GetTimeMs();
    if (m_world->GetCamera(frame.camera))
        frame.cameraPosition = frame.camera.GetTranslation();
    else
        frame.cameraPosition = m_lastCamera;
    // Without a camera the last position is used again and the movement is zero. Before the first
    // Update there is no last position, and without the flag the first real one would count as a
    // huge jump.
    const CVector3f movement = m_cameraKnown ? frame.cameraPosition - m_lastCamera : CVector3f();
    frame.moved = movement.Length();
    // Split into distance and unit direction: a move of (3, 0, 4) gives 5 and (0.6, 0, 0.8). A
    // camera at rest keeps a zero direction, which avoids dividing by zero.
    frame.cameraMovement = frame.moved > 0.0f ? movement / frame.moved : CVector3f();
    return frame;
}

void CCreatureManager::Update()
{
    const SCreatureFrame frame = BeginFrame();
    float severity = 0.0f;
    float precipitation = 0.0f;
    m_world->GetWeather(severity, precipitation);
    // One kind a frame, in turn: birds, fish, insects, rats. The counter wraps at 1000, a multiple
    // of 4, so the turn runs on unbroken: 999 is rats and the 0 after it is birds.
    Spawn(EKind(m_frameCounter % E_KIND_COUNT), frame, severity, precipitation);
    UpdateFish(frame);
    UpdateRats(frame);
    UpdateFlying(frame);
    // Stored only after every kind has used the frame, as the start point of the next frame's
    // movement.
    m_lastCamera = frame.cameraPosition;
    m_cameraKnown = true;
    m_frameCounter = (m_frameCounter + 1) % kCounterWrap;
    Report(frame.dt);
}

void CCreatureManager::Spawn(EKind kind, const SCreatureFrame& frame, float severity, float precipitation)
{
    m_lastSpawnKind = -1;
    // Weather exactly at a threshold still lets the kind through; only a greater value shuts it.
    if (m_free[kind] == 0 || severity > m_thresholds[kind].severity ||
        precipitation > m_thresholds[kind].precipitation)
        return;
    m_lastSpawnKind = kind;
    switch (kind)
    {
    case E_BIRDS:
        // The first type that fails to spawn ends the walk, so the types after it are not tried in
        // this turn.
        for (CCreatureTypeBird* type = CCollection<CCreatureTypeBird>::GetFirst(); type; type = type->GetNext())
            if (!type->TrySpawn(frame))
                break;
        break;
    case E_INSECTS:
        for (CCreatureTypeInsect* type = CCollection<CCreatureTypeInsect>::GetFirst(); type;
             type = type->GetNext())
            if (!type->TrySpawn(frame))
                break;
        break;
    case E_FISH:
        for (CCreatureTypeFish* type = CCollection<CCreatureTypeFish>::GetFirst(); type; type = type->GetNext())
            if (frame.timeMs >= type->nextSpawnMs && !type->TrySpawn(frame))
                break;
        break;
    case E_RATS:
        for (CCreatureTypeRat* type = CCollection<CCreatureTypeRat>::GetFirst(); type; type = type->GetNext())
            if (frame.timeMs >= type->nextSpawnMs && !type->TrySpawn(frame))
                break;
        break;
    default:
        break;
    }
}

void CCreatureManager::UpdateFish(const SCreatureFrame& frame)
{
    if (GetInUse(E_FISH) == 0)
        return;
    for (CCreatureInstanceFish& fish : m_fish)
        if (fish.active && fish.Update(frame))
            fish.Submit(frame);
}

void CCreatureManager::UpdateRats(const SCreatureFrame& frame)
{
    // Also guards the modulo below: an empty pool has none in use, so the size cannot be zero
    // there.
    if (GetInUse(E_RATS) == 0)
        return;
    // One obstacle ray a frame, round robin.
    const size_t turn = m_frameCounter % m_rats.size();
    for (size_t i = 0; i < m_rats.size(); ++i)
    {
        CCreatureInstanceRat& rat = m_rats[i];
        // If the turn falls on a free record, no rat gets the ray this frame. With 7 rats, counter
        // 9 gives the turn to index 2.
        if (!rat.IsFree() && rat.Update(frame, i == turn))
            rat.Submit(frame);
    }
}

void CCreatureManager::UpdateFlying(const SCreatureFrame& frame)
{
    // The block goes on the pass before it is filled; its vertices and triangle count follow
    // further down in this same call.
    if (m_instance)
        if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
            if (NGraphicsEngine::IRenderPass* pass = engine->GetDefaultRenderPass())
            {
                pass->AddInstance(m_instance, false, false);
                ++m_blockSubmits;
            }
    // Starts the shared array afresh. The count is the running write position, so insects continue
    // where the birds ended, and a creature whose Update returns false leaves no gap.
    m_vertexCount = 0;
    NGraphicsEngine::SCreatureVertex* vertices = m_vertices.get();
    for (CCreatureInstanceBird& bird : m_birds)
        if (!bird.IsFree() && bird.Update(frame))
            bird.WriteVertices(vertices, frame, m_vertexCount);
    for (CCreatureInstanceInsect& insect : m_insects)
        if (!insect.IsFree() && insect.Update(frame))
            insect.WriteVertices(vertices, frame, m_vertexCount);
    // Three vertices make one triangle: 12 give 4. Set before the block is tested, so the count is
    // right without a render engine too.
    m_primitiveCount = uint32_t(m_vertexCount / 3);
    if (!m_block)
        return;
    // One discarding lock a frame; the draw in flight keeps its buffer.
    if (NGraphicsEngine::SCreatureVertex* locked = m_block->LockVertices())
    {
        std::memcpy(static_cast<void*>(locked), vertices, size_t(m_vertexCount) * sizeof(*vertices));
        m_block->UnlockVertices();
        m_block->primitiveCount = m_primitiveCount;
    }
    else
        m_block->primitiveCount = 0;
}

void CCreatureManager::HitTest(const CVector3f& position, int32_t shotId, IProjectileSource* weapon)
{
    if (GetInUse(E_RATS) == 0)
        return;
    // BeginFrame does not store the camera position, so a shot between two updates leaves the
    // movement seen by the next Update unchanged.
    const SCreatureFrame frame = BeginFrame();
    for (CCreatureInstanceRat& rat : m_rats)
        rat.OnShot(position, frame, shotId, weapon);
}

void CCreatureManager::Report(float dt)
{
    m_sinceReport += dt;
    if (m_sinceReport < 1.0f)
        return;
    // Set to zero, not reduced by one, so the overshoot is lost: with steps of 0.3 the sum reaches
    // 1.2 on the fourth frame, reports, and starts again from 0.
    m_sinceReport = 0.0f;
    DebugPrintf("CCreatureManager: %d birds, %d insects, %d fish, %d rats living; creature block %u triangles\n",
                GetInUse(E_BIRDS), GetInUse(E_INSECTS), GetInUse(E_FISH), GetInUse(E_RATS), m_primitiveCount);
}
