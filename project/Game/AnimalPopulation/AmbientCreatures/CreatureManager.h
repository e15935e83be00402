#pragma once
// Small wildlife around the camera that needs no AI: birds and insects drawn
// as sprites in one buffer, fish and rats as model instances. Everything is
// preallocated at start-up; spawning only flips states and counters.
#include "Base/AppSystem.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureCommon.h"

#include <cstdint>
#include <memory>
#include <vector>

class IProjectileSource;
class ICreatureWorld;
class CCreatureInstanceBird;
class CCreatureInstanceInsect;
class CCreatureInstanceFish;
class CCreatureInstanceRat;
class CCreatureTypeBird;
class CCreatureTypeInsect;
class CCreatureTypeFish;
class CCreatureTypeRat;
struct SGameModelInstance;

namespace NGraphicsEngine
{
class CCreatureRenderBlock;
class IRenderBlockType;
class CRenderBlockInstance;
struct SCreatureVertex;
struct SRenderInstanceData;
class ITextureBase;
} // namespace NGraphicsEngine

class CCreatureManager : public IAppSystem, public CSingle<CCreatureManager>
{
public:
    enum EKind : int32_t
    {
        E_BIRDS = 0,
        E_FISH = 1,
        E_INSECTS = 2,
        E_RATS = 3,
        E_KIND_COUNT = 4
    };
    static constexpr const char* kDefaultSettingsFile = "settings\\creatures.bin";
    static constexpr const char* kTexture = "Creatures\\creatures_dif.dds";
    // More records than this of one kind is a slip of the data.
    static constexpr int32_t kMaxAmount = 4096;
    static constexpr uint32_t kCounterWrap = 1000;

    // Null: the game's world.
    explicit CCreatureManager(ICreatureWorld* world = nullptr);
    ~CCreatureManager() override;
    CCreatureManager(const CCreatureManager&) = delete;
    CCreatureManager& operator=(const CCreatureManager&) = delete;

    const char* GetName() const override { return "CCreatureManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // The types and pools from a settings root, and the drawing; once.
    void Setup(const CPropertyContainer& root);

    // Once per RUN frame.
    void Update();
    // A projectile's ground hit, tested against every rat in use.
    void HitTest(const CVector3f& position, int32_t shotId, IProjectileSource* weapon);

    CCreatureInstanceBird* FindFreeBird();
    CCreatureInstanceInsect* FindFreeInsect();
    CCreatureInstanceFish* FindFreeFish();
    CCreatureInstanceRat* FindFreeRat();

    // Records leave and return their pool through these.
    void TakeRecord(EKind kind) { --m_free[kind]; }
    void ReturnRecord(EKind kind) { ++m_free[kind]; }

    int32_t GetCapacity(EKind kind) const { return m_capacity[kind]; }
    int32_t GetFree(EKind kind) const { return m_free[kind]; }
    int32_t GetInUse(EKind kind) const { return m_capacity[kind] - m_free[kind]; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    void SetFrameCounter(uint32_t counter) { m_frameCounter = counter % kCounterWrap; }
    // The kind whose types were tried last frame; -1 when its gate was shut.
    int32_t GetLastSpawnKind() const { return m_lastSpawnKind; }
    // The creature block's triangles this frame, and how often the block
    // went to the render list since start.
    uint32_t GetPrimitiveCount() const { return m_primitiveCount; }
    uint32_t GetBlockSubmits() const { return m_blockSubmits; }
    const NGraphicsEngine::SCreatureVertex* GetVertices() const { return m_vertices.get(); }
    // The block and its instance record; null without a render engine.
    NGraphicsEngine::CCreatureRenderBlock* GetBlock() const { return m_block.get(); }
    NGraphicsEngine::SRenderInstanceData* GetInstanceData() const { return m_instanceData.get(); }
    int32_t GetVertexCount() const { return m_vertexCount; }
    ICreatureWorld& GetWorld() const { return *m_world; }

    std::vector<CCreatureInstanceBird>& GetBirds() { return m_birds; }
    std::vector<CCreatureInstanceInsect>& GetInsects() { return m_insects; }
    std::vector<CCreatureInstanceFish>& GetFish() { return m_fish; }
    std::vector<CCreatureInstanceRat>& GetRats() { return m_rats; }

private:
    struct SThresholds
    {
        float severity = 0.0f;
        float precipitation = 0.0f;
    };

    void ReadSection(const CPropertyContainer& root, const char* name, EKind kind);
    void CreateDrawing();
    void ReleaseDrawing();
    SCreatureFrame BeginFrame();
    void Spawn(EKind kind, const SCreatureFrame& frame, float severity, float precipitation);
    void UpdateFish(const SCreatureFrame& frame);
    void UpdateRats(const SCreatureFrame& frame);
    void UpdateFlying(const SCreatureFrame& frame);
    void HoldModels();
    void Report(float dt);

    ICreatureWorld* m_world = nullptr;
    bool m_set = false;
    int32_t m_free[E_KIND_COUNT] = {};
    int32_t m_capacity[E_KIND_COUNT] = {};
    SThresholds m_thresholds[E_KIND_COUNT];
    CVector3f m_lastCamera;
    bool m_cameraKnown = false;
    uint32_t m_frameCounter = 0;
    int32_t m_lastSpawnKind = -1;
    int32_t m_vertexCount = 0;
    uint32_t m_primitiveCount = 0;
    uint32_t m_blockSubmits = 0;
    // Game seconds since the last report; the first frame reports.
    float m_sinceReport = 1.0f;

    std::vector<std::unique_ptr<CCreatureTypeBird>> m_birdTypes;
    std::vector<std::unique_ptr<CCreatureTypeInsect>> m_insectTypes;
    std::vector<std::unique_ptr<CCreatureTypeFish>> m_fishTypes;
    std::vector<std::unique_ptr<CCreatureTypeRat>> m_ratTypes;
    // Sized once by Setup; never grown.
    std::vector<CCreatureInstanceBird> m_birds;
    std::vector<CCreatureInstanceInsect> m_insects;
    std::vector<CCreatureInstanceFish> m_fish;
    std::vector<CCreatureInstanceRat> m_rats;
    // One instance of every fish and rat model, made at start-up: the model
    // cache keeps a model only while an instance holds it, and the running
    // game reads nothing from disk.
    std::vector<SGameModelInstance*> m_heldModels;
    std::unique_ptr<NGraphicsEngine::SCreatureVertex[]> m_vertices;
    int32_t m_vertexCapacity = 0;

    // The kind this manager registered; unregistered (and so freed) with it.
    NGraphicsEngine::IRenderBlockType* m_type = nullptr;
    std::unique_ptr<NGraphicsEngine::CCreatureRenderBlock> m_block;
    std::unique_ptr<NGraphicsEngine::SRenderInstanceData> m_instanceData;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
};
