/*
 * Loads model files into lists of render blocks and keeps the bounds those blocks are drawn and
 * culled by. CModel::ReadLod parses an "RBMDL" stream: each block is made by the render block
 * factory from a hash, reads its own data and is followed by a check word.
 * CGenericModel::ReadObject parses a "GENMDL" stream instead, and its GetBlocks feeds
 * CModel::Init, which converts the generic blocks through the same factory. Both routes fill a
 * CMeshModel, which owns the resulting blocks and hands them out as a borrowed array until its
 * destructor releases them.
 */
#include "Graphics/Model.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NModelSystem
{
using NGraphicsEngine::CRenderBlockFactory;
using NGraphicsEngine::IRenderBlock;

namespace
{
// GetName returns a reference, so the empty name has to be an object that outlives the call.
const std::string& SharedEmptyName()
{
    static const std::string empty;
    return empty;
}

// ReadInt32 answers with the number of bytes it read, so anything but 4 means the stream ended
// inside the word.
bool ReadWord(NLibrary::CStream& stream, uint32_t& value) { return NLibrary::ReadInt32(stream, value) == 4; }

// The tag: a length and that many bytes, read as the stream layer reads texts.
std::string ReadTag(NLibrary::CStream& stream)
{
    std::string tag;
    NLibrary::ReadString(stream, tag);
    return tag;
}

// Blocks come from the factory and go back to it; plain delete is only the fallback when no
// factory exists.
void DestroyBlock(CRenderBlockFactory* factory, IRenderBlock* block)
{
    if (factory)
        factory->DestroyRenderBlock(block);
    else
        delete block;
}
} // namespace

const std::string& CModel::GetName(int) const { return SharedEmptyName(); }

// Tries all eight corners, bits 0, 1 and 2 of the counter choosing max over min for x, y and z.
// With min (-1, -2, 0) and max (3, 1, 2) the farthest is corner 5, (3, -2, 2), giving sqrt(17),
// about 4.12. Call it again after changing the bounds, as nothing else here refreshes radius.
void CModel::ComputeRadius()
{
    float largest = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        const float x = (corner & 1) ? boundsMax[0] : boundsMin[0];
        const float y = (corner & 2) ? boundsMax[1] : boundsMin[1];
        const float z = (corner & 4) ? boundsMax[2] : boundsMin[2];
        largest = std::max(largest, std::sqrt(x * x + y * y + z * z));
    }
    radius = largest;
}

void CModel::InflateBounds(const float factor[3])
{
    // The flag keeps a second call from growing a box that is already grown.
    if (boundsInflated)
        return;
    const float dx = boundsMax[0] - boundsMin[0];
    const float dy = boundsMax[1] - boundsMin[1];
    const float dz = boundsMax[2] - boundsMin[2];
    // The diagonal is taken before any side moves, so all three axes grow from the same length. A
    // 3 by 4 by 12 box has a diagonal of 13, so a factor of 0.2 moves each side of that axis out
    // by 1.3.
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    for (int i = 0; i < 3; ++i)
    {
        boundsMin[i] -= 0.5f * factor[i] * d;
        boundsMax[i] += 0.5f * factor[i] * d;
    }
    boundsInflated = 1;
}

int CModel::ReadLod(CMeshModel& model, NLibrary::CStream& stream, std::vector<std::string>* kinds)
{
    const std::string tag = ReadTag(stream);
    if (tag != "RBMDL")
    {
        DebugPrintf("Wrong model format: %s\n", tag.c_str());
        return 0;
    }
    // Major and minor must match exactly; the revision is read to step over it and to be printed,
    // but is never compared.
    uint32_t major = 0, minor = 0, revision = 0;
    const bool versionRead = ReadWord(stream, major) && ReadWord(stream, minor) && ReadWord(stream, revision);
    if (!versionRead || major != kModelMajorVersion || minor != kModelMinorVersion)
    {
        DebugPrintf("%s: Wrong model version: (%d.%d.%d) engine uses (%d.%d.%d)\n", stream.GetName().c_str(),
                    int(major), int(minor), int(revision), int(kModelMajorVersion), int(kModelMinorVersion),
                    0);
        return 0;
    }
    float bounds[6] = {};
    uint32_t count = 0;
    if (NLibrary::ReadFloatArray(stream, bounds, 6) != sizeof(bounds) || !ReadWord(stream, count))
    {
        DebugPrintf("%s: model header cut short\n", stream.GetName().c_str());
        return 0;
    }
    // The six floats are the minimum corner followed by the maximum corner, 12 bytes each.
    std::memcpy(model.boundsMin, bounds, 12);
    std::memcpy(model.boundsMax, bounds + 3, 12);
    model.ComputeRadius();

    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    // Static, so the name is hashed on the first call only.
    static const uint32_t skinnedHash = MakeKeyFromString(std::string("SkinnedGeneral"));
    for (uint32_t i = 0; i < count; ++i)
    {
        PROFILE_SCOPE("CModel::ReadLod", "MODEL");
        uint32_t hash = 0;
        const bool hashRead = ReadWord(stream, hash);
        IRenderBlock* block = hashRead && factory ? factory->CreateRenderBlock(hash, "") : nullptr;
        // modelIndex is the block's position in the file, not in model.blocks. If block 1 of three
        // turns out invalid and is dropped, block 2 keeps modelIndex 2 but sits at blocks[1]. It
        // is set before Read, so the block already has it while reading.
        if (block && hash == skinnedHash)
            if (auto* skinned = dynamic_cast<NGraphicsEngine::CRenderBlockSkinnedGeneral*>(block))
                skinned->modelIndex = i;
        if (!block)
        {
            DebugPrintf("Error creating renderblock with hash: %d\n", int(hash));
            model.Reset();
            return 0;
        }
        // Until it is pushed into model.blocks the block belongs to this loop, so every failure
        // exit from here on has to destroy it.
        if (!block->Read(stream))
        {
            DebugPrintf("ReadObject failed\n");
            DestroyBlock(factory, block);
            model.Reset();
            return 0;
        }
        uint32_t check = 0;
        // Blocks carry no length, so this word is what shows that Read consumed exactly its own
        // data. A block that reads too little or too much would otherwise have the next hash taken
        // from the wrong place.
        if (!ReadWord(stream, check) || check != kBlockCheckWord)
        {
            DebugPrintf("Renderblock with hash: %d is corrupted. \n", int(hash));
            DestroyBlock(factory, block);
            model.Reset();
            return 0;
        }
        if (kinds && block->GetType())
            kinds->push_back(block->GetType()->GetName());
        // An invalid block is not an error: it is dropped and reading goes on, so the model may
        // end with fewer blocks than the header's count.
        if (block->IsValid())
            model.blocks.push_back(block);
        else
            DestroyBlock(factory, block);
    }
    return 1;
}

bool CModel::Init(CMeshModel& model, const std::vector<NGraphicsEngine::CGenericRenderBlock*>& generic)
{
    model.Reset();
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    for (const NGraphicsEngine::CGenericRenderBlock* source : generic)
    {
        PROFILE_SCOPE("CModel::Init", "MODEL");
        // A null source or a missing factory ends the build at once; the radius is computed only
        // when every source has been converted.
        if (!source || !factory)
            return false;
        IRenderBlock* block = factory->CreateRenderBlock(MakeKeyFromString(source->kindName));
        if (!block)
            return false;
        if (!block->CreateFromGeneric(*source))
        {
            DestroyBlock(factory, block);
            return false;
        }
        // Grows the bounds over every vertex, which relies on them starting inverted at FLT_MAX
        // and -FLT_MAX. The first vertex then sets both ends: x values 1 and -2 end as min -2 and
        // max 1.
        for (const NGraphicsEngine::SGenericVertex& vertex : source->vertices)
            for (int axis = 0; axis < 3; ++axis)
            {
                model.boundsMin[axis] = std::min(model.boundsMin[axis], vertex.position[axis]);
                model.boundsMax[axis] = std::max(model.boundsMax[axis], vertex.position[axis]);
            }
        model.blocks.push_back(block);
    }
    model.ComputeRadius();
    return true;
}

bool CGenericModel::ReadObject(NLibrary::CStream& stream)
{
    PROFILE_SCOPE("CGenericModel::ReadObject", "MODEL");
    if (ReadTag(stream) != "GENMDL")
        return false;
    uint32_t count = 0;
    if (!ReadWord(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Held by a unique_ptr from the start, so the early return below frees a block that failed
        // to read. Blocks read before it stay in the list.
        auto block = std::make_unique<NGraphicsEngine::CGenericRenderBlock>();
        if (!block->Read(stream))
        {
            DebugPrintf("%s: generic render block %u cannot be read\n", stream.GetName().c_str(), i);
            return false;
        }
        blocks.push_back(std::move(block));
    }
    return true;
}

// Defined here rather than in the header because destroying the unique_ptrs needs the full
// CGenericRenderBlock type, which the header only declares.
CGenericModel::CGenericModel() = default;
CGenericModel::~CGenericModel() = default;

// The pointers are borrowed: they are valid only while this model lives and keeps its blocks.
std::vector<NGraphicsEngine::CGenericRenderBlock*> CGenericModel::GetBlocks() const
{
    std::vector<NGraphicsEngine::CGenericRenderBlock*> list;
    for (const auto& block : blocks)
        list.push_back(block.get());
    return list;
}

std::shared_ptr<IResource> CModel::CreateResource(const std::string& name, const void* data, uint32_t size,
                                                  int32_t flags)
{
    CModelManager* manager = CModelManager::GetInstance();
    if (!manager)
        return {};
    return manager->GetModel(name, data, size, flags);
}

// The vector holds raw owning pointers, so arrays obtained from GetRenderBlocks must not be used
// after this.
CMeshModel::~CMeshModel()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (IRenderBlock* block : blocks)
    {
        if (engine)
            engine->QueueRenderBlockRelease(block);
        else
            DestroyBlock(CRenderBlockFactory::GetInstance(), block);
    }
    blocks.clear();
}

// The level index is ignored, as a mesh model has just one. With no blocks, out is left untouched,
// so callers must set it beforehand or go by the returned count.
int CMeshModel::GetRenderBlocks(int, IRenderBlock* const*& out) const
{
    if (blocks.empty())
        return 0;
    out = blocks.data();
    return int(blocks.size());
}

int CMeshModel::GetRenderBlocksInSlot(int slot, IRenderBlock* const*& out) const
{
    // Slot 0 is the only slot; any other one clears out as well as returning 0.
    if (slot != 0)
    {
        out = nullptr;
        return 0;
    }
    return GetRenderBlocks(0, out);
}

const std::string& CMeshModel::GetName(int slot) const { return slot == 0 ? name : CModel::GetName(slot); }

void CMeshModel::AddFileNames(uint32_t flags, std::set<std::string>& names) const
{
    names.insert(GetPlatformFileName(name, flags));
}

// Cuts at the first ".rbm" and drops everything from there on. "car.rbm" becomes "car.rbx360" with
// flags 4 and "car.rb3" with flags 8; with both bits set, 4 wins. A name without ".rbm", such as
// "car.lod", comes back unchanged.
std::string GetPlatformFileName(const std::string& name, uint32_t flags)
{
    const size_t at = name.find(".rbm");
    if (at == std::string::npos)
        return name;
    if (flags & 4)
        return name.substr(0, at) + ".rbx360";
    if (flags & 8)
        return name.substr(0, at) + ".rb3";
    return name;
}

void DeclareModelResources() { DeclareResourceClass("CModel", &MakeResourceCreator<CModel>); }
} // namespace NModelSystem
