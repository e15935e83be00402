#pragma once
// A kind of character as interchangeable parts: base model and skeleton,
// proxy shapes, prop categories, bone-scale ranges, base-model material
// layers and animation layers, read from one ".cdoll" property file.
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "Graphics/ProxyShapeSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NPaperDoll
{
// One texture layer set replacing one texture of a model.
struct SMaterialLayer
{
    std::string name;
    std::string textureDiffuse1;
    std::string textureDiffuse2;
    float blendValueDiffuse1 = 0.0f;
    int32_t blendOperationDiffuse1 = 0;
    std::string textureNormalMap1;
    std::string textureNormalMap2;
    float blendValueNormalMap1 = 0.0f;
    int32_t blendOperationNormalMap1 = 0;
    std::string textureMultiPropertyMap1;
    std::string textureMultiPropertyMap2;
    float blendValueMultiPropertyMap1 = 0.0f;
    int32_t blendOperationMultiPropertyMap1 = 0;
    CVector4f tintColor = CVector4f(1.0f, 1.0f, 1.0f, 1.0f);

    bool operator==(const SMaterialLayer&) const = default;
};

struct SReplacedMaterialLayer
{
    std::string replacedTexture;
    SMaterialLayer layer;
};

struct SSkinnedProp
{
    // Empty: nothing of the category is worn.
    std::string name;
    // Empty for a prop that only changes textures.
    std::string modelName;
    std::map<std::string, SMaterialLayer> replacements;
    std::vector<std::string> baseHides;
    std::vector<CVector4f> colours;
    float minBlendRange = 0.0f;
    float maxBlendRange = 0.0f;
    int32_t billboardColorId = -1;

    bool operator==(const SSkinnedProp&) const = default;
};

struct SPropCategory
{
    std::string name;
    std::vector<SSkinnedProp> props;
};

struct SBoneScaleRange
{
    uint32_t key = 0;
    CVector3f scaleMin;
    CVector3f transMin;
    CVector3f scaleMax;
    CVector3f transMax;
};

struct SBoneScaleGroup
{
    uint32_t key = 0;
    std::vector<SBoneScaleRange> bones;
    float subrangeMin = 0.0f;
    float subrangeMax = 0.0f;
    int32_t uniformScaling = 0;
};

struct SAnimationLayer
{
    std::string animationStateMachine;
    std::vector<std::string> animationSets;
};

class CCharacterPDType : public IResource
{
public:
    CCharacterPDType() = default;
    CCharacterPDType(const CCharacterPDType&) = delete;
    CCharacterPDType& operator=(const CCharacterPDType&) = delete;
    // Purges the manager's dead cache entries.
    ~CCharacterPDType() override;

    // The resource system's creator for ".cdoll": the manager's type, so
    // both roads share one cache.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);

    // False only when the stream is not open or its container does not read.
    bool Read(NLibrary::CStream& stream);
    bool ReadProxySettings(const CPropertyContainer& doll);
    bool ReadSkinnedProps(const CPropertyContainer& doll);
    bool ReadBoneScales(const CPropertyContainer& doll);
    bool ReadBaseModelMaterialLayers(const CPropertyContainer& doll);
    bool ReadAnimationLayers(const CPropertyContainer& doll);
    static void ReadMaterialLayer(const CPropertyContainer& node, SMaterialLayer& layer);

    std::weak_ptr<CCharacterPDType> self;
    std::string name;
    float minBlendRange = 0.0f;
    float maxBlendRange = 0.0f;
    std::vector<SBoneScaleGroup> boneScaleGroups;
    std::vector<SPropCategory> propCategories;
    std::vector<SReplacedMaterialLayer> baseMaterialLayers;
    std::vector<SAnimationLayer> animationLayers;
    std::string baseModelName;
    std::string baseSkeletonName;
    float lodFactor = 0.0f;
    uint32_t ragdollGroupKey = 0;
    std::string ragdollGroupId;
    SProxyShapeSettings proxyShapeSettings;
    bool useCustomVelocity = false;
};
} // namespace NPaperDoll
