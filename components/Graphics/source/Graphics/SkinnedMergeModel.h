#pragma once
// Skinned mesh pieces with their materials, read from ".smm" files, that
// other code merges into a generated skinned model. The files register by
// name in one process-wide registry; the resource handle stays empty.
#include "Graphics/Material.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IResource;

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
struct SSkinnedMergePiece
{
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    std::vector<float> streamA;    // ten f32 per vertex
    std::vector<uint32_t> streamB; // four f32 (as bits) and four u32 per vertex
    std::vector<uint16_t> indices;
    CMaterial material;
};

class CSkinnedMergeModelResource
{
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMagic = 0xF6823D43;
    static constexpr float kFloatMax = 3.4028235e+38f;

    // Reads the file and registers it under the name; a file that is not an
    // ".smm" file or reads short is reported and not registered.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);
    // The whole file into this object: false (with a message) on a wrong
    // header or a short read.
    bool Read(NLibrary::CStream& stream);

    std::vector<std::pair<std::string, uint32_t>> listB;
    std::vector<std::pair<std::string, uint32_t>> listA;
    float boundsMin[3] = {kFloatMax, kFloatMax, kFloatMax};
    float boundsMax[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    float value = 0.0f;
    std::vector<SSkinnedMergePiece> pieces;
};

// The object registered under the name (exactly as given), or null.
CSkinnedMergeModelResource* FindSkinnedMergeModel(const std::string& name);
// Destroys every registered object; once at process exit.
void ClearSkinnedMergeModels();
size_t GetSkinnedMergeModelCount();
// Declares the ".smm" creator to the resource factory.
void DeclareSkinnedMergeModelResources();
} // namespace NGraphicsEngine
