#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IResource;

namespace NModelSystem
{
class CModel;

// Loads and caches models; the cache holds them weakly.
class CModelManager : public IAppSystem, public CSingle<CModelManager>
{
public:
    const char* GetName() const override { return "CModelManager"; }

    // The model of that file name, read from the bytes of an ".rbm" file with
    // the model's folder searched first for its textures. Empty when the
    // bytes are not a model.
    std::shared_ptr<IResource> GetModel(const std::string& name, const void* data, uint32_t size,
                                        int32_t flags);

    // Every instance chooses LOD 0.
    uint8_t forceLod0 = 0;
    // Instances skip the distance cull.
    uint8_t noDistanceCulling = 0;

private:
    std::map<std::string, std::weak_ptr<CModel>> m_models;
};
} // namespace NModelSystem
