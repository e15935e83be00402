#pragma once
// One appearance drawn from a paper-doll type by a seed: the base-model
// layers, the worn props with their tint and blend, the bone scales.
#include "Base/Lcg.h"
#include "Base/Quaternion.h"
#include "Base/Vector.h"
#include "Graphics/CharacterPDType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NModelSystem
{
class CMetaPaperDoll;
}

namespace NPaperDoll
{
struct SPaperDollVariant;

struct SBoneTransform
{
    // The bone's key; 0 stands for the whole body.
    uint32_t key = 0;
    CVector3f scale = CVector3f(1.0f, 1.0f, 1.0f);
    CVector3f translation;
    CQuaternion rotation;

    bool operator==(const SBoneTransform&) const = default;
};

// Not built while its type cannot be read: it then has no props and a
// plain instance.
class CCharacterPDVariant
{
public:
    std::vector<SBoneTransform> boneTransforms;
    bool built = false;
    std::shared_ptr<const CCharacterPDType> type;
    std::string typeName;
    std::string baseModelName;
    // Owned by the base model's instance; set when that instance is made.
    NModelSystem::CMetaPaperDoll* baseMetaData = nullptr;
    std::vector<SSkinnedProp> props;
    std::map<std::string, SMaterialLayer> baseLayers;
    // The type's ragdoll group: the key of its group name, 0 without one.
    uint32_t ragdollGroupKey = 0;
    int32_t seed = 0;
};

// The draw's generator: x = x * 214013 + 2531011, rand = (x >> 16) & 0x7fff.
// Each variant has its own, so no other draw of the frame shifts it.
class CPaperDollRandom
{
public:
    explicit CPaperDollRandom(int32_t seed) : m_state(uint32_t(seed)) {}
    int32_t Next()
    {
        return int32_t(LcgDraw(m_state));
    }
    float NextUnit() { return float(Next()) * kUnit; }
    int32_t GetState() const { return int32_t(m_state); }

    static constexpr float kUnit = float(1.0 / 32767.0);

private:
    uint32_t m_state;
};

// The first value after the seed, the one every weighted pick uses.
int32_t FirstRand(int32_t seed);

std::shared_ptr<CCharacterPDVariant> BuildCharacterVariant(const std::shared_ptr<const CCharacterPDType>& type,
                                                           int32_t seed);
std::shared_ptr<CCharacterPDVariant>
BuildSpecifiedCharacterVariant(const std::shared_ptr<const CCharacterPDType>& type,
                               const SPaperDollVariant& request, int32_t seed);

// One layer per replaced texture: the requested one when the request
// names a layer the texture has, else a random alternative.
void SelectBaseMaterialLayers(const std::vector<SReplacedMaterialLayer>& entries,
                              std::map<std::string, SMaterialLayer>& out, int32_t seed,
                              const SPaperDollVariant* request);
// The requested layer name of the texture; empty when none is picked.
std::string PickSpecifiedMaterialLayer(const SPaperDollVariant& request, const std::string& texture,
                                       int32_t seed);
std::string PickSpecifiedProp(const SPaperDollVariant& request, const std::string& category,
                              int32_t seed);
// Every layer gets the palette's colour at c (white without colours) and
// the blend on all three channels.
void ApplyColourAndBlend(std::map<std::string, SMaterialLayer>& layers, const std::vector<CVector4f>& colours,
                         float c, float blend);
} // namespace NPaperDoll
