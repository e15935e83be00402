#pragma once
// Reads and caches paper-doll types, draws variants from them and makes
// their model instances; caches the plain paper-doll property resources.
// Main thread only.
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "Graphics/CharacterPDVariant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SGameModelInstance;

namespace NModelSystem
{
class CMetaPaperDoll;
}

namespace NPaperDoll
{
struct SPaperDollVariant;

// A property container that the paper-doll code caches whole and does not
// interpret; its users read it.
class CPaperDollContainerResource : public IResource
{
public:
    CPaperDollContainerResource();
    ~CPaperDollContainerResource() override;
    CPaperDollContainerResource(const CPaperDollContainerResource&) = delete;
    CPaperDollContainerResource& operator=(const CPaperDollContainerResource&) = delete;

    const CPropertyContainer& GetContainer() const { return *m_container; }
    CPropertyContainer& GetContainer() { return *m_container; }

private:
    std::unique_ptr<CPropertyContainer> m_container;
};

// ".vdoll" and ".mvdoll".
class CVDollResource final : public CPaperDollContainerResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);
};
// ".sst".
class CSSTemplateResource final : public CPaperDollContainerResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);
};
// ".pal".
class CPALResource final : public CPaperDollContainerResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);
};
// ".dec".
class CDecalResource final : public CPaperDollContainerResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);
};

class CPDManager : public IAppSystem, public CSingle<CPDManager>
{
public:
    const char* GetName() const override { return "CPDManager"; }

    // Cached by the lower-cased file name; empty for an empty name. A file
    // that cannot be read gives an empty, uncached type; one that does not
    // parse gives an empty handle.
    std::shared_ptr<CCharacterPDType> ReadPaperDoll(const std::string& name);
    std::shared_ptr<CCharacterPDType> CreateCharacterPDType(const std::string& name, const void* data,
                                                            uint32_t size);
    void PurgeDeadTypes();
    size_t GetTypeCacheSize() const { return m_types.size(); }

    // Unbuilt when the type cannot be read.
    std::shared_ptr<CCharacterPDVariant> CreateCharacterVariant(const std::string& name, int32_t seed);
    std::shared_ptr<CCharacterPDVariant> CreateSpecifiedCharacterVariant(const std::string& name,
                                                                         const SPaperDollVariant& request,
                                                                         int32_t seed);
    // The base model's instance with its paper-doll metadata, which the
    // variant keeps for its props; an unbuilt variant gets the plain
    // empty-name instance. Null without the model-instance manager.
    SGameModelInstance* CreatePaperDollInstance(CCharacterPDVariant& variant);
    // One instance per worn prop with a model; their hidden base textures go
    // to the base metadata. After CreatePaperDollInstance.
    void CreatePropInstances(const CCharacterPDVariant& variant, std::vector<SGameModelInstance*>& out);
    // The texture file the variant's first material draws with: the base
    // model's first block's first texture, or the diffuse of the layer the
    // variant lays over it. Empty when the model has no material to ask
    // (loads the model when nothing holds it yet).
    std::string GetFirstMaterialTexture(const CCharacterPDVariant& variant) const;
    static void AddMaterialLayers(const std::map<std::string, SMaterialLayer>& layers,
                                  NModelSystem::CMetaPaperDoll& metaData);

    std::shared_ptr<CVDollResource> CreateVDollResource(uint32_t key, const void* data, uint32_t size);
    std::shared_ptr<CSSTemplateResource> CreateSSTemplateResource(uint32_t key, const void* data, uint32_t size);
    std::shared_ptr<CPALResource> CreatePALResource(uint32_t key, const void* data, uint32_t size);
    std::shared_ptr<CDecalResource> CreateDecalResource(uint32_t key, const void* data, uint32_t size);

    // The type cache's name: the file name after its folders, lower-cased.
    static std::string MakeCacheName(const std::string& name);

private:
    template <class T>
    std::shared_ptr<T> CreateContainerResource(std::map<uint32_t, std::weak_ptr<T>>& cache, uint32_t key,
                                               const void* data, uint32_t size);

    std::map<uint32_t, std::weak_ptr<CCharacterPDType>> m_types;
    std::map<uint32_t, std::weak_ptr<CVDollResource>> m_vdolls;
    std::map<uint32_t, std::weak_ptr<CSSTemplateResource>> m_templates;
    std::map<uint32_t, std::weak_ptr<CPALResource>> m_palettes;
    std::map<uint32_t, std::weak_ptr<CDecalResource>> m_decals;
};

// The five resource classes, for the resource factory.
void DeclarePaperDollResources();
} // namespace NPaperDoll
