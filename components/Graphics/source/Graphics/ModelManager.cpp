#include "Graphics/ModelManager.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/Model.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cctype>

namespace NModelSystem
{
namespace
{
std::string ModelKey(const std::string& name)
{
    const size_t slash = name.find_last_of("\\/");
    std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

std::string FolderOf(const std::string& name)
{
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The texture manager searches the model's folder while its blocks read.
class CTextureFolderScope
{
public:
    explicit CTextureFolderScope(const std::string& folder)
        : m_manager(folder.empty() ? nullptr : NGraphicsEngine::CTextureManager::GetInstance())
    {
        if (m_manager)
            m_manager->PushFolder(folder.c_str());
    }
    ~CTextureFolderScope()
    {
        if (m_manager)
            m_manager->PopFolder();
    }
    CTextureFolderScope(const CTextureFolderScope&) = delete;
    CTextureFolderScope& operator=(const CTextureFolderScope&) = delete;

private:
    NGraphicsEngine::CTextureManager* m_manager;
};
} // namespace

std::shared_ptr<IResource> CModelManager::GetModel(const std::string& name, const void* data, uint32_t size,
                                                   int32_t)
{
    const std::string key = ModelKey(name);
    if (std::shared_ptr<CModel> cached = m_models[key].lock())
        return cached;
    if (!data || size == 0)
        return {};
    auto model = std::make_shared<CMeshModel>();
    NLibrary::CRamStream stream(data, size, name);
    int read = 0;
    {
        CTextureFolderScope folder(FolderOf(name));
        read = CModel::ReadLod(*model, stream);
    }
    if (!read)
    {
        DebugPrintf("Model %s could not be read\n", name.c_str());
        return {};
    }
    m_models[key] = model;
    return model;
}
} // namespace NModelSystem
