#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/Effects/DecalTerrainCut.h"
#include "Game/Effects/GenerateDecalsTask.h"
#include "Game/World/DecalTarget.h"
#include "Graphics/DecalUtils.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class CRenderBlock;
class CRenderBlockDecalDeformable;
class CRenderBlockDecalSimple;
class CRenderBlockDecalSkinned;
class CRenderBlockInstance;
class CRenderPass;
class IRenderBlockType;
class ITextureBase;
struct SDeformableDecalVertex;
} // namespace NGraphicsEngine

// What a decal looks like: its textures, extent and life.
struct SDecalDescription
{
    std::string texture0;
    std::string texture1;
    std::string texture2;
    std::string outlineTexture;
    // Extent of the decal along its side, its up and its facing; callers
    // may scale these per placement.
    float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The texture rectangle the decal maps to.
    float uvMin[2] = {0.0f, 0.0f};
    float uvMax[2] = {1.0f, 1.0f};
    float lifetime = 0.0f;
    int32_t priority = 0;
    bool randomRotation = true;
    bool outlineEnabled = false;
    uint8_t outlineColor[4] = {255, 255, 255, 255};
    // Textures 0, 1, 2 and the outline texture, loaded with the description:
    // no file is read once the game runs.
    std::shared_ptr<NGraphicsEngine::ITextureBase> textures[4];
};

// Reads the keys of a decal description; missing keys keep their defaults.
// The textures are loaded through the texture manager when one runs.
bool ReadDecalDescription(const CPropertyContainer& node, SDecalDescription& out);

enum EDecalKind : int32_t
{
    DECAL_WORLD = 0,
    DECAL_DEFORMABLE = 1,
    DECAL_SKINNED = 2,
    DECAL_FREE = 3,
};

// Where world decals are cut from; the landscape's terrain map by default.
class IDecalTerrain
{
public:
    virtual ~IDecalTerrain() = default;
    virtual float GetHeight(const CVector3f& position) const = 0;
    virtual CVector3f GetNormal(const CVector3f& position) const = 0;
};

// One placed decal. A record is reused by other placements once its life
// ends, so holders keep its serial and compare it before touching it.
struct SDecalRecord
{
    CVector3f position;
    // The way the decal faces (the surface normal it is pressed onto).
    CVector3f facing;
    // The direction the caller gave; the tangent unless rotated at random.
    CVector3f direction;
    CVector3f tangent;
    float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const SDecalDescription* description = nullptr;
    std::weak_ptr<IDecalTarget> target;
    bool hasTarget = false;
    // The skinned target's block, taken when generation starts.
    NGraphicsEngine::CRenderBlockSkinnedGeneral* skinnedMesh = nullptr;
    std::vector<NGraphicsEngine::SStaticDecalVertex> vertices;
    std::vector<NGraphicsEngine::SSkinnedDecalVertex> skinnedVertices;
    int32_t slot = -1;
    uint8_t color[4] = {255, 255, 255, 255};
    // Bit 1: outline.
    uint8_t flags = 0;
    int32_t kind = DECAL_FREE;
    uint8_t framesInFlight = 0;
    uint8_t waitFrames = 0;
    uint8_t priority = 0;
    float remainingLifetime = -10.0f;
    bool permanent = false;
    uint32_t jobId = 0xffffffffu;
    // What the generation job reads and writes; the job owns nothing else.
    std::unique_ptr<SDecalJob> job;
    int32_t serial = -1;
    // The outline a clue asks for while the player is near it.
    bool highlighted = false;
    float highlightMode = 0.0f;
    uint8_t highlightColor[4] = {0, 0, 0, 0};

    uint32_t VertexCount() const
    {
        return uint32_t(kind == DECAL_SKINNED ? skinnedVertices.size() : vertices.size());
    }
};

// Keeps the world's decals: bullet holes, impact marks and clue marks.
class CDecalManager
{
public:
    static constexpr int kRecordCount = 256;
    // Records below this index form group 0, the rest group 1.
    static constexpr int kGroupSplit = 80;
    static constexpr int kSlotCount = 15;
    static constexpr uint32_t kSlotVertices = 768;
    static constexpr uint32_t kMinJobVertices = 50;
    static constexpr uint32_t kMaxJobVertices = 120;
    static constexpr int kMaxFramesInFlight = 30;
    // Where the slots draw: among the blended passes after the opaque world.
    static constexpr int32_t kDecalPassId = 51;
    static constexpr const char* kBulletHoleTextures[2][3] = {
        {"Decals/Bullet_Hole_Metal_1_DIF.dds", "Decals/Bullet_Hole_Metal_1_NRM.dds",
         "Decals/Bullet_Hole_Metal_1_SPC.dds"},
        {"Decals/Bullet_Hole_Glass_1_DIF.dds", "Decals/Bullet_Hole_Glass_1_NRM.dds",
         "Decals/Bullet_Hole_Glass_1_MPM.dds"}};

    struct STextureSet
    {
        std::shared_ptr<NGraphicsEngine::ITextureBase> textures[3];
        float uvRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    };

    // One render slot: a texture set's vertices of this frame.
    struct SSlot
    {
        SSlot();
        ~SSlot();
        SSlot(SSlot&&) noexcept;
        SSlot& operator=(SSlot&&) noexcept;

        std::unique_ptr<NGraphicsEngine::CRenderBlockDecalSimple> block;
        // Skinned slots draw through the skin batches of their target's block.
        std::unique_ptr<NGraphicsEngine::CRenderBlockDecalSkinned> skinnedBlock;
        // Deformable slots move with their target's deformation weights.
        std::unique_ptr<NGraphicsEngine::CRenderBlockDecalDeformable> deformableBlock;
        NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
        std::unique_ptr<NGraphicsEngine::SRenderInstanceData> data;
        std::vector<NGraphicsEngine::SStaticDecalVertex> staging;
        std::vector<NGraphicsEngine::SSkinnedDecalVertex> skinnedStaging;
        std::vector<NGraphicsEngine::SDeformableDecalVertex> deformableStaging;
        uint32_t vertexCount = 0;
        uint32_t uploadedTriangles = 0;
        bool dirty = false;
        float key = -10.0f;
        bool outline = false;
        // The texture names bound; they say which decals the slot takes.
        std::string bound[4];
        bool isBound = false;
        std::weak_ptr<IDecalTarget> target;
        bool hasTarget = false;
        // Held from the submission to the next flush, so the target's block
        // outlives the draw that reads it.
        std::shared_ptr<IDecalTarget> drawnTarget;
    };

    CDecalManager();
    virtual ~CDecalManager();
    CDecalManager(const CDecalManager&) = delete;
    CDecalManager& operator=(const CDecalManager&) = delete;

    // The manager the game's shots and effects place their decals with (the
    // ammunition manager's); null while none is published. A manager stops
    // being published when it goes.
    static CDecalManager* GetPublished();
    void Publish();

    void Init();
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void Update(float frameTime);

    // A world decal, or null when refused (disabled, too far from the
    // camera, below the terrain floor, no record to reuse in the group or
    // nothing cut out of the terrain).
    SDecalRecord* AddDecal(const SDecalDescription& description, const CVector3f& position,
                           const CVector3f& facing, const CVector3f& direction, int32_t group);
    // Decals on objects: cut by a worker job in a later frame.
    SDecalRecord* AddDeformableDecal(const CVector3f& position, const CVector3f& facing,
                                     const CVector3f& direction, const std::shared_ptr<IDecalTarget>& target,
                                     const SDecalDescription& description);
    SDecalRecord* AddSkinnedDecal(const CMatrix4f& targetFrame, const CVector3f& localPosition, bool flag,
                                  const CVector3f& position, const CVector3f& up, const CVector3f& direction,
                                  const std::shared_ptr<IDecalTarget>& target,
                                  const SDecalDescription& description);

    const SDecalRecord& GetRecord(int index) const { return m_records[static_cast<size_t>(index)]; }
    const SSlot& GetSlot(int kind, int index) const { return m_slots[size_t(kind)][size_t(index)]; }
    const STextureSet& GetBulletHoleSet(int index) const { return m_bulletHoles[size_t(index)]; }
    // Null: the landscape's terrain map.
    void SetTerrain(const IDecalTerrain* terrain) { m_terrain = terrain; }
    // Jobs of records reset while in flight, freed once they finish.
    size_t GetOrphanedJobCount() const { return m_orphans.size(); }

    // The bodies of the job types "GenerateDecalsTask" and
    // "GenerateSkinnedDecalsTask" (GenerateDecalsTask.cpp,
    // GenerateSkinnedDecalsTask.cpp).
    static uintptr_t GenerateDecalsTask(uintptr_t argument);
    static uintptr_t GenerateSkinnedDecalsTask(uintptr_t argument);
    // Both job types, once per process: without them the cuts run inline.
    static void RegisterJobTypes();

private:
    SDecalRecord* ChooseRecord(int32_t group);
    void ResetRecord(SDecalRecord& record);
    SDecalRecord* PlaceObjectDecal(int32_t kind, const CVector3f& position, const CVector3f& facing,
                                   const CVector3f& direction, const std::shared_ptr<IDecalTarget>& target,
                                   const SDecalDescription& description);
    void FillRecord(SDecalRecord& record, int32_t kind, const SDecalDescription& description,
                    const CVector3f& position, const CVector3f& facing, const CVector3f& direction);
    bool IsNearCamera(const CVector3f& position) const;
    int ChooseSlot(int32_t kind, const SDecalRecord& record);
    void UpdateAsync(SDecalRecord& record);
    void StartGeneration(SDecalRecord& record);
    void TakeJobResult(SDecalRecord& record);
    void AppendToSlot(SDecalRecord& record);
    void FlushSlots(float frameTime);
    bool UploadSlot(SSlot& slot);
    // The slot's target world, bone palette and deformation weights of this frame.
    std::shared_ptr<IDecalTarget> FollowTarget(SSlot& slot);
    static NGraphicsEngine::CRenderBlock* SlotBlock(const SSlot& slot);
    void FreeFinishedOrphans(bool wait);
    void ReleaseSlots();
    const IDecalTerrain& Terrain() const;

    std::array<STextureSet, 2> m_bulletHoles;
    std::array<SDecalRecord, kRecordCount> m_records;
    std::array<std::array<SSlot, kSlotCount>, 3> m_slots;
    std::unique_ptr<CDecalTerrainTables> m_tables;
    std::vector<std::pair<uint32_t, std::unique_ptr<SDecalJob>>> m_orphans;
    const IDecalTerrain* m_terrain = nullptr;
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    // The deformable decals' block type, made here while no other owner made one.
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_deformableType;
    float m_fadeTime = 1.0f;
    bool m_generationBusy = false;
    bool m_reportedDrawing = false;
    bool m_reportedSkinnedDrawing = false;
    bool m_reportedDeformableDrawing = false;
    bool m_reportedNoDeformTable = false;
    bool m_enabled = false;
};
