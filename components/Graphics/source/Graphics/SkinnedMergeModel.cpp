/*
 * Turns the bytes of a skinned merge model into an object and keeps it in a map under a key made
 * from its name. CreateResource wraps the bytes in a stream and lets Read take the header, the
 * bounds, the pieces and two name lists in file order. Counts and lengths are checked against the
 * bytes left before memory is sized from them. An object that fails to read is dropped, so a
 * lookup finds complete ones alone. The map has no lock of its own.
 */
#include "Graphics/SkinnedMergeModel.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"

#include <map>

namespace NGraphicsEngine
{
namespace
{
constexpr uint32_t kMaxNameLength = 1024;
constexpr uint32_t kStreamAWords = 10;
constexpr uint32_t kStreamBWords = 8;

std::map<uint32_t, std::unique_ptr<CSkinnedMergeModelResource>>& MergeRegistry()
{
    // A function-local static is built on first use, so registering does not depend on the order
    // in which other statics are set up.
    static std::map<uint32_t, std::unique_ptr<CSkinnedMergeModelResource>> registry;
    return registry;
}

bool ReadU32(NLibrary::CStream& stream, uint32_t& value) { return NLibrary::ReadInt32(stream, value) == 4; }

// A u32 length and that many bytes, the length checked against the bytes left.
bool ReadMergeName(NLibrary::CStream& stream, std::string& text)
{
    uint32_t length = 0;
    // The length is checked before the resize, so a damaged count cannot ask for a huge string.
    if (!ReadU32(stream, length) || length > kMaxNameLength || !FitsInStream(stream, length))
        return false;
    text.resize(length);
    size_t got = 0;
    stream.Read(text.data(), 1, length, &got);
    return got == length;
}

bool ReadMergeMaterial(NLibrary::CStream& stream, CMaterial& material)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    for (int slot = 0; slot < CMaterial::kSlotCount; ++slot)
    {
        std::string name;
        if (!ReadMergeName(stream, name))
            return false;
        // The name is read from the stream even without a texture manager, because the next field
        // starts right after it. An empty name leaves the slot as it was.
        if (!name.empty() && manager)
            material.SetTexture(slot, manager->GetTexture(name, 0, 0));
    }
    return true;
}

bool ReadPiece(NLibrary::CStream& stream, SSkinnedMergePiece& piece)
{
    if (!ReadU32(stream, piece.vertexCount) || !ReadU32(stream, piece.indexCount))
        return false;
    // The sum is done in 64 bits because 32-bit counts times 72 bytes a vertex could wrap. For
    // example, 100 vertices and 300 indices need 7200 + 600 = 7800 bytes.
    const uint64_t bytes =
        uint64_t(piece.vertexCount) * 4 * (kStreamAWords + kStreamBWords) + uint64_t(piece.indexCount) * 2;
    if (!FitsInStream(stream, bytes))
        return false;
    piece.streamA.resize(size_t(piece.vertexCount) * kStreamAWords);
    piece.streamB.resize(size_t(piece.vertexCount) * kStreamBWords);
    piece.indices.resize(piece.indexCount);
    const size_t aBytes = piece.streamA.size() * 4;
    const size_t bBytes = piece.streamB.size() * 4;
    // The arrays follow each other as stream A, stream B, indices, and the || chain keeps that
    // order and stops at the first short read.
    if (NLibrary::ReadWords32(stream, piece.streamA.data(), piece.vertexCount, kStreamAWords) != aBytes ||
        NLibrary::ReadWords32(stream, piece.streamB.data(), piece.vertexCount, kStreamBWords) != bBytes ||
        NLibrary::ReadUInt16Array(stream, piece.indices.data(), piece.indexCount) !=
            size_t(piece.indexCount) * 2)
        return false;
    return ReadMergeMaterial(stream, piece.material);
}

// A signed count; zero or below reads nothing. Each entry is at least a
// length and a value.
bool ReadMergeList(NLibrary::CStream& stream, std::vector<std::pair<std::string, uint32_t>>& list)
{
    int32_t count = 0;
    if (NLibrary::ReadInt32(stream, count) != 4)
        return false;
    if (count <= 0)
        return true;
    // Eight bytes is an entry with an empty name: the length word and the value word.
    if (!FitsInStream(stream, uint64_t(count) * 8))
        return false;
    list.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        std::pair<std::string, uint32_t> entry;
        if (!ReadMergeName(stream, entry.first) || !ReadU32(stream, entry.second))
            return false;
        list.push_back(std::move(entry));
    }
    return true;
}
} // namespace

bool CSkinnedMergeModelResource::Read(NLibrary::CStream& stream)
{
    uint32_t header[3] = {};
    for (uint32_t& word : header)
        if (!ReadU32(stream, word))
        {
            DebugPrintf("%s: skinned merge model header cut short\n", stream.GetName().c_str());
            return false;
        }
    if (header[0] != kVersion || header[1] != kMagic)
    {
        DebugPrintf("%s: not a skinned merge model (version %u, magic 0x%08X)\n", stream.GetName().c_str(),
                    header[0], header[1]);
        return false;
    }
    const uint32_t pieceCount = header[2];
    // Three floats of minimum, three of maximum, then the single value.
    float bounds[7] = {};
    // The smallest piece: two counts and eight empty names.
    const bool fits = NLibrary::ReadFloatArray(stream, bounds, 7) == sizeof(bounds) &&
                      FitsInStream(stream, uint64_t(pieceCount) * (8 + 8 * 4));
    // The piece vector is sized after the check of 40 bytes a piece, so 3 pieces need at least 120
    // bytes left.
    if (fits)
    {
        std::copy(bounds, bounds + 3, boundsMin);
        std::copy(bounds + 3, bounds + 6, boundsMax);
        value = bounds[6];
        pieces.resize(pieceCount);
    }
    bool ok = fits;
    // The loop stops at the first failed piece, since the position of the next one is then
    // unknown. Pieces read so far stay in the object, and the caller has to discard it.
    for (uint32_t i = 0; ok && i < pieceCount; ++i)
        ok = ReadPiece(stream, pieces[i]);
    // List A comes first in the file, although the class declares list B first.
    ok = ok && ReadMergeList(stream, listA) && ReadMergeList(stream, listB);
    if (!ok)
        DebugPrintf("%s: skinned merge model cut short or damaged\n", stream.GetName().c_str());
    return ok;
}

std::shared_ptr<IResource> CSkinnedMergeModelResource::CreateResource(const std::string& name,
                                                                      const void* data, uint32_t size)
{
    NLibrary::CRamStream stream(data, data ? size : 0, name);
    auto object = std::make_unique<CSkinnedMergeModelResource>();
    if (!data || !object->Read(stream))
    {
        DebugPrintf("Skinned merge model %s is not registered\n", name.c_str());
        return {};
    }
    // The earlier object of a name stays; the newcomer goes.
    const size_t pieces = object->pieces.size();
    // When the key is taken, try_emplace does not move from the pointer, so the newcomer is freed
    // on return. The piece count was copied earlier because a successful insert empties the
    // pointer.
    if (MergeRegistry().try_emplace(MakeKeyFromString(name), std::move(object)).second)
        DebugPrintf("CSkinnedMergeModelResource: \"%s\" registered, %zu pieces\n", name.c_str(), pieces);
    return {};
}

// The registry keeps ownership; the pointer holds until ClearSkinnedMergeModels runs, as a
// registered object is not replaced.
CSkinnedMergeModelResource* FindSkinnedMergeModel(const std::string& name)
{
    const auto& registry = MergeRegistry();
    const auto found = registry.find(MakeKeyFromString(name));
    return found == registry.end() ? nullptr : found->second.get();
}

void ClearSkinnedMergeModels() { MergeRegistry().clear(); }

size_t GetSkinnedMergeModelCount() { return MergeRegistry().size(); }

void DeclareSkinnedMergeModelResources()
{
    DeclareResourceClass("CSkinnedMergeModelResource", &MakeResourceCreator<CSkinnedMergeModelResource>);
}
} // namespace NGraphicsEngine
