#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IResource;

namespace NModelSystem
{
class CModel;
class CModelInstance;

// Obtains models by name: mesh models from ".rbm" files, LOD models from
// ".lod" lists of up to five of them. Everything it made stays in a weak
// cache while somebody holds it; what cannot be loaded is drawn as a pink box.
class CModelManager : public IAppSystem, public CSingle<CModelManager>
{
public:
    // GetModel flags.
    static constexpr int32_t FLAG_LOAD = 1;        // a list's steps may be read from disk
    static constexpr int32_t FLAG_SHARED_LODS = 2; // a new LOD model keeps its steps alive
    static constexpr int kLodSteps = 5;

    CModelManager();
    ~CModelManager() override;
    CModelManager(const CModelManager&) = delete;
    CModelManager& operator=(const CModelManager&) = delete;

    const char* GetName() const override { return "CModelManager"; }
    // The empty model, the pink and green boxes; every LOD step enabled.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // The model of that name: from the cache, from the bytes given, or read
    // from its file. Empty (with a diagnostic) when it cannot be made.
    std::shared_ptr<CModel> GetModel(const std::string& name, const void* data, uint32_t size, int32_t flags);
    // An instance of the model, or of the pink box when there is none.
    std::unique_ptr<CModelInstance> GetModelInstance(const std::string& name, int32_t flags);
    // A cache look-up without loading: the models, then the substitutes.
    std::shared_ptr<CModel> FindModel(const std::string& name) const;

    const std::shared_ptr<CModel>& GetPinkBox() const { return builtIn[0]; }
    const std::shared_ptr<CModel>& GetGreenBox() const { return builtIn[1]; }
    const std::shared_ptr<CModel>& GetEmptyModel() const { return emptyModel; }

    // Entry 0 the pink box, entry 1 the green box.
    std::shared_ptr<CModel> builtIn[2];
    std::shared_ptr<CModel> emptyModel;
    uint8_t lodEnabled[kLodSteps] = {1, 1, 1, 1, 1};
    // Every instance chooses LOD 0.
    uint8_t forceLod0 = 0;
    // Instances skip the distance cull.
    uint8_t noDistanceCulling = 0;

private:
    // Entries sorted by key, then by the file name kept beside it, so two
    // names of one hash stay two models.
    struct SEntry
    {
        uint32_t key;
        std::string file;
        std::weak_ptr<CModel> model;
    };
    using TCache = std::vector<SEntry>;

    static std::shared_ptr<CModel> Lookup(const TCache& cache, const std::string& file);
    static void Insert(TCache& cache, const std::string& file, const std::shared_ptr<CModel>& model);

    std::shared_ptr<CModel> LoadMesh(const std::string& path, const std::string& file, const void* data,
                                     uint32_t size);
    std::shared_ptr<CModel> LoadLodList(const std::string& name, const std::string& path,
                                        const std::string& file, std::shared_ptr<CModel> cached,
                                        const void* data, uint32_t size, int32_t flags);
    void SetLodStep(CModel& lod, int step, const std::string& token, const std::string& name, int32_t flags);

    TCache m_models;
    TCache m_substitutes;
    // The lists whose steps are being loaded, innermost last.
    std::vector<std::string> m_loadingLists;
};

// The tokens of a ".lod" text: separated by LF, CR, space, TAB and VT, the
// first five prefixed with "Models\".
std::vector<std::string> ParseLodList(const char* text, size_t size);
} // namespace NModelSystem
