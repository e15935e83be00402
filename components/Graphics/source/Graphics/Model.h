#pragma once
#include "GameSystem/Resources/InstanceCollection.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class IRenderBlock;
class CGenericRenderBlock;
} // namespace NGraphicsEngine

namespace NModelSystem
{
// Model kind bits.
constexpr uint16_t kModelMesh = 1;
constexpr uint16_t kModelLod = 2;

// The check word after every block of a model file.
constexpr uint32_t kBlockCheckWord = 0x89ABCDEF;
constexpr uint32_t kModelMajorVersion = 1;
constexpr uint32_t kModelMinorVersion = 13;

// The drawable description of an object: render blocks per level of detail
// and the bounds. Every live model is on the collection's list.
class CModel : public CCollection<CModel>, public IResource
{
public:
    CModel() = default;
    ~CModel() override = default;

    virtual void SetLod(int index, const std::shared_ptr<CModel>& model)
    {
        (void)index;
        (void)model;
    }
    virtual int GetLodCount() const { return 0; }
    virtual int GetRenderBlocks(int lod, NGraphicsEngine::IRenderBlock* const*& out) const
    {
        (void)lod;
        (void)out;
        return 0;
    }
    virtual int GetRenderBlocksInSlot(int slot, NGraphicsEngine::IRenderBlock* const*& out) const
    {
        (void)slot;
        (void)out;
        return 0;
    }
    virtual int GetRenderBlockCountInSlot(int slot) const
    {
        (void)slot;
        return 0;
    }
    virtual void Reset() {}
    virtual void UpdateBounds() {}
    virtual const std::string& GetName(int slot) const;
    virtual bool QueryFlag(int flag) const
    {
        (void)flag;
        return false;
    }
    virtual void AddFileNames(uint32_t flags, std::set<std::string>& names) const
    {
        (void)flags;
        (void)names;
    }
    virtual void CollectExtra(void* a, void* b) const
    {
        (void)a;
        (void)b;
    }

    // Reads one "RBMDL" file into a mesh model: 1, or 0 with a message (the
    // blocks read before the failure stay).
    // kinds, when given, gets the kind name of each block read, in file
    // order, kept or not.
    static int ReadLod(class CMeshModel& model, NLibrary::CStream& stream,
                       std::vector<std::string>* kinds = nullptr);
    // Builds the model's blocks from generic blocks (the built-in models):
    // false when a kind is unknown or a block refuses its generic form.
    static bool Init(class CMeshModel& model,
                     const std::vector<NGraphicsEngine::CGenericRenderBlock*>& generic);
    // The resource hook: the model manager's answer, or empty without one.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size,
                                                     int32_t flags);
    // Once per model: grows the bounds by half the factor times the diagonal.
    void InflateBounds(const float factor[3]);
    // The largest distance of a bounds corner from the origin.
    void ComputeRadius();

    std::string name;
    float boundsMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boundsMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint8_t boundsInflated = 0;
    float radius = 0.0f;
    float lodDistanceScale = 10.0f;
    uint16_t kind = 0;
    uint16_t loadCount = 0;
    // A LOD over the instance block limit is reported once.
    bool blockLimitReported = false;
};

// One level of detail: the blocks it owns.
class CMeshModel : public CModel
{
public:
    CMeshModel() { kind = kModelMesh; }
    // Blocks go through the render engine's deferred release when there is one.
    ~CMeshModel() override;

    int GetLodCount() const override { return 1; }
    int GetRenderBlocks(int lod, NGraphicsEngine::IRenderBlock* const*& out) const override;
    int GetRenderBlocksInSlot(int slot, NGraphicsEngine::IRenderBlock* const*& out) const override;
    int GetRenderBlockCountInSlot(int) const override { return int(blocks.size()); }
    const std::string& GetName(int slot) const override;
    void AddFileNames(uint32_t flags, std::set<std::string>& names) const override;

    std::vector<NGraphicsEngine::IRenderBlock*> blocks;
};

// A "GENMDL" file's generic blocks. The model owns what it read, so a file
// read and dropped leaves nothing behind.
class CGenericModel
{
public:
    CGenericModel();
    CGenericModel(const CGenericModel&) = delete;
    CGenericModel& operator=(const CGenericModel&) = delete;
    virtual ~CGenericModel();

    virtual bool ReadObject(NLibrary::CStream& stream);
    virtual bool WriteObject(NLibrary::CStream&) { return false; }
    // The blocks in file order, as CModel::Init takes them.
    std::vector<NGraphicsEngine::CGenericRenderBlock*> GetBlocks() const;

    std::vector<std::unique_ptr<NGraphicsEngine::CGenericRenderBlock>> blocks;
};

// The same model's file name on another target: flags 4 ".rbx360", 8 ".rb3".
std::string GetPlatformFileName(const std::string& name, uint32_t flags);

// Declares the ".rbm" and ".lod" creator to the resource factory.
void DeclareModelResources();
} // namespace NModelSystem
