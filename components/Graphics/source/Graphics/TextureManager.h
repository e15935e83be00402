#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class ITextureBase;
class CTexture;
class CCubeTexture;

// The one place textures are had by name: loads each file once while anybody
// holds it, hands out placeholders for what cannot be loaded, and keeps the
// folder context of the model files being read. Main thread only: a call
// from another thread is reported and answers the placeholder.
class CTextureManager : public IAppSystem, public CSingle<CTextureManager>
{
public:
    using TexturePtr = std::shared_ptr<ITextureBase>;
    using CubePtr = std::shared_ptr<CCubeTexture>;

    // Flag bits of CreateTexture.
    static constexpr uint32_t kCreateDynamic = 1;
    static constexpr uint32_t kCreateSystemMemory = 4;
    static constexpr uint32_t kCreateGammaCorrected = 8;

    CTextureManager();
    ~CTextureManager() override;
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    const char* GetName() const override { return "CTextureManager"; }
    // "UseMode" "OnlyTextureNames" makes a names-only manager; otherwise the
    // gamma list, the placeholders and the environment cubes.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    TexturePtr GetTexture(const std::string& name, uint32_t mipLevels = 0, uint32_t mipSkip = 0);
    TexturePtr GetModelTexture(const std::string& name, uint32_t mipLevels = 0);
    CubePtr GetCubeTexture(const std::string& name);
    TexturePtr CreateTexture(uint32_t width, uint32_t height, uint32_t format, const char* name,
                             uint32_t mipLevels, uint32_t flags, const void* initialData);
    CubePtr CreateCubeTexture(const char* name);
    TexturePtr GetTextureFromStream(NLibrary::CStream& stream, const char* name);
    TexturePtr GetTextureFromMemory(const void* data, const std::string& name, uint32_t size);
    // 4 x 4 A8R8G8B8 of one colour (0xAARRGGBB).
    TexturePtr CreateSolidTexture(const char* name, uint32_t colour);

    void PushFolder(const char* path);
    void PopFolder();
    const std::vector<std::string>& GetFolders() const { return m_folders; }
    const std::string& GetSharedFolder() const { return m_sharedFolder; }

    void ApplyGammaCorrection(const char* name, ITextureBase& texture) const;
    const std::vector<uint32_t>& GetGammaList() const { return m_gammaList; }

    // Calls the hook of every live texture the manager made.
    void ForEachLiveTexture(void (ITextureBase::*hook)());

    // The 2D cache, keyed by the cache name.
    TexturePtr FindCached(const std::string& cacheName);
    void AddToCache(const std::string& cacheName, const TexturePtr& texture);
    size_t GetCacheSize() const { return m_cache.size(); }
    // Empties the render engine's fixed sampler bindings, then every list.
    void ClearCache();

    // The name after its last slash, lower-cased.
    static std::string MakeCacheName(const std::string& name);
    // The full path the name is looked for at; empty (with a diagnostic) for
    // a name that climbs out of the data folders.
    std::string MakeTexturePath(const std::string& name) const;

    const TexturePtr& GetMissingTexture() const { return m_placeholders[0]; }
    const TexturePtr& GetGreenTexture() const { return m_placeholders[1]; }
    const CubePtr& GetMissingCubeTexture() const { return m_placeholderCubes[0]; }
    const CubePtr& GetGreenCubeTexture() const { return m_placeholderCubes[1]; }
    const CubePtr& GetGenericEnvironmentCube() const { return m_genericEnvironmentCube; }
    const CubePtr& GetGlossyEnvironmentCube() const { return m_glossyEnvironmentCube; }

    // The model mip skip: 2 - texture quality.
    void SetMipLevelSkip(int levels) { m_mipLevelSkip = levels; }
    int GetMipLevelSkip() const { return m_mipLevelSkip; }
    // 1 loads textures; 0 hands out names only.
    uint32_t GetUseMode() const { return m_useMode; }

private:
    struct SCacheEntry
    {
        uint32_t key;
        std::string name; // two names of one hash keep their own entries
        std::weak_ptr<ITextureBase> texture;
    };

    bool OffRenderThread(const char* call) const;
    size_t SearchCache(uint32_t key, const std::string& name);
    void LoadGammaList();
    void CreatePlaceholders();
    CubePtr MakeSolidCube(const char* name, uint32_t colour);
    TexturePtr Remember(const std::shared_ptr<CTexture>& texture, const std::string& name, bool cache);

    std::vector<std::weak_ptr<ITextureBase>> m_allTextures;
    std::vector<SCacheEntry> m_cache;
    bool m_lastSearchValid = false;
    size_t m_lastSearchPosition = 0;
    uint32_t m_lastSearchKey = 0;
    std::string m_lastSearchName;
    std::map<std::string, std::weak_ptr<CCubeTexture>> m_cubeCache;
    TexturePtr m_placeholders[2];
    CubePtr m_placeholderCubes[2];
    CubePtr m_genericEnvironmentCube;
    CubePtr m_glossyEnvironmentCube;
    std::vector<std::string> m_folders;
    std::string m_sharedFolder;
    std::vector<uint32_t> m_gammaList;
    int m_mipLevelSkip = 0;
    uint32_t m_useMode = 1;
};
} // namespace NGraphicsEngine
