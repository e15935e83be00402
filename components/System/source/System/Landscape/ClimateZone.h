#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/Resources/ResourceHandler.h"
#include "System/Landscape/VegetationSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVector3f;
class CStreamQueueItem;
namespace NGraphicsEngine
{
class ITextureBase;
}

// A zone map packed one nibble per texel, two texels a byte, rows of
// width / 2 bytes; the even texel is the high nibble.
struct SZoneMap
{
    std::vector<uint8_t> packed;
    int32_t texelsPerPatchX = 0;
    int32_t texelsPerPatchZ = 0;
    float texelsPerPatchXf = 0.0f;
    float texelsPerPatchZf = 0.0f;
    int32_t width = 0;
    int32_t height = 0;

    // The zone (0..7) at a world position; outside the world the edge texel.
    // 0 while nothing is packed.
    int GetZone(float x, float z) const;
    // Packs the low 3 bits of each level-0 texel's red byte. A map narrower
    // than 2 texels or not of 32-bit texels reads as zone 0 everywhere.
    void Pack(NGraphicsEngine::ITextureBase* texture);
    // Packs texels given as 32-bit words (red in bits 16..23), row after row.
    void PackWords(const uint32_t* texels, int32_t mapWidth, int32_t mapHeight, int32_t pitchWords);
};

// The climate and texture zones of the world: which zone lies where, the
// climate zone around the camera told to the game, the detail atlases of the
// texture zone under the camera streamed in, and the meta-material tables
// of the terrain shaders.
class CClimateZone : public CSingle<CClimateZone>, public IResourceHandler
{
public:
    using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;

    static constexpr int kZoneCount = 8;
    static constexpr int kMetaIndexCount = 16;
    static constexpr int kMaxSlopeSlots = 16;
    // What the streamer takes in one item; a larger atlas comes in two.
    static constexpr uint32_t kChunkSize = 3145728;
    static constexpr uint32_t kDdsHeaderSize = 128;
    static constexpr int kStreamPriority = 1;

    enum EAtlas : int
    {
        E_ATLAS_DIFFUSE = 0,
        E_ATLAS_NORMAL,
        E_ATLAS_GRASS,
        E_ATLAS_COUNT
    };

    // The fixed layout every atlas of one kind has.
    struct SAtlasLayout
    {
        uint32_t width;
        uint32_t height;
        uint32_t format;
        uint32_t levels;
        uint32_t flags;
    };
    static const SAtlasLayout& GetAtlasLayout(int atlas);
    // Bytes of one level of an atlas layout.
    static uint32_t GetLevelSize(const SAtlasLayout& layout, uint32_t level);

    // What the game does as the camera moves between climate zones.
    class IClimateZoneCallback
    {
    public:
        virtual ~IClimateZoneCallback() = default;
        virtual void LoadZone(int zone) = 0;
        virtual void ReleaseZone(int zone) = 0;
        virtual void ReleaseAll() = 0;
        virtual void Update() = 0;
    };

    struct SMetaMaterial
    {
        bool defined = false;
        std::vector<float> slopes; // four per slope slot
        std::vector<int32_t> textureZones;
        int32_t zoneIndex = 0;
        int32_t metaIndex = 0;
        int32_t globalIndex = 0;
    };
    struct SZone
    {
        std::string name;
        std::vector<int32_t> textureZones;
    };
    struct STextureZone
    {
        std::string name;
        std::vector<int32_t> materials; // global meta-material indices
    };

    CClimateZone();
    ~CClimateZone() override;
    CClimateZone(const CClimateZone&) = delete;
    CClimateZone& operator=(const CClimateZone&) = delete;

    // Not owned; null for none.
    void SetCallback(IClimateZoneCallback* callback) { m_callback = callback; }
    IClimateZoneCallback* GetCallback() const { return m_callback; }

    // The zone's vegetation set; the empty default set outside 0..7.
    CVegetationSet* GetVegetationSet(int zone);

    void Init();
    // Once a frame with the camera position.
    void Update(const CVector3f& camera);

    int GetClimateZone(const CVector3f& position) const;
    int GetTextureZone(const CVector3f& position) const;
    int GetClimateZone(float x, float z) const { return m_climateMap.GetZone(x, z); }
    int GetTextureZone(float x, float z) const { return m_textureMap.GetZone(x, z); }

    // The zone to enter, or -1.
    int UpdateClimateZone(const CVector3f& camera);
    // The texture zone to request, or -1.
    int UpdateTextureZone(const CVector3f& camera);
    // Queues the three atlases of texture zone t.
    void RequestZone(int zone);

    int ReadZoneCount();
    void ReadMetaMaterials();
    void LoadZoneTextures();
    void CreateMetaMaterialTextures();

    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceCanceled() override;
    void ResourceFailed() override { ResourceCanceled(); }

    // The atlases of the loaded texture zone; empty before one is loaded.
    TexturePtr GetDiffuseAtlas() const { return LoadedAtlas(E_ATLAS_DIFFUSE); }
    TexturePtr GetNormalAtlas() const { return LoadedAtlas(E_ATLAS_NORMAL); }
    TexturePtr GetGrassAtlas() const { return LoadedAtlas(E_ATLAS_GRASS); }
    const TexturePtr& GetAtlas(int atlas, int zone) const { return m_atlases[atlas][zone]; }

    int GetCurrentClimateZone() const { return m_currentZone; }
    int GetLoadedTextureZone() const { return m_loadedTextureZone; }
    int GetLoadingZone() const { return m_loadingZone; }
    int GetZoneCount() const { return m_zoneCount; }
    bool IsChunkDone(int item) const { return m_chunkDone[item]; }
    // The file size of an atlas of the zone requested last.
    int32_t GetAtlasFileSize(int atlas) const { return m_atlasSizes[atlas]; }

    const std::vector<SMetaMaterial>& GetMaterials() const { return m_materials; }
    const std::vector<SZone>& GetZones() const { return m_zones; }
    const std::vector<STextureZone>& GetTextureZones() const { return m_textureZones; }
    // The meta index of a global meta material; 0 for one not defined.
    int32_t GetMetaIndex(int32_t globalIndex) const;

    SZoneMap& GetClimateMap() { return m_climateMap; }
    SZoneMap& GetTextureMap() { return m_textureMap; }

    // The baked tables, 16 x 128 texels of four bytes, rows texture zone x 16
    // + meta index, columns slope slots.
    static constexpr int kBakeWidth = 16;
    static constexpr int kBakeHeight = kZoneCount * kMetaIndexCount;
    const std::vector<uint32_t>& GetMetaIndexTexels() const { return m_metaIndexTexels; }
    const std::vector<uint32_t>& GetMetaColourTexels() const { return m_metaColourTexels; }

protected:
    // The empty atlas a first chunk is copied into.
    virtual TexturePtr CreateAtlasTexture(const SAtlasLayout& layout, const std::string& name);
    // A whole small atlas file.
    virtual TexturePtr CreateAtlasFromImage(const void* data, uint32_t size, const std::string& name);

private:
    TexturePtr LoadedAtlas(int atlas) const;
    std::string AtlasPath(int atlas, int zone) const;
    void FailAtlas(int atlas);
    void OnFirstChunk(int atlas, const uint8_t* data, uint32_t size);
    void OnSecondChunk(int atlas, const uint8_t* data, uint32_t size);
    void OnSingleChunk(int atlas, const uint8_t* data, uint32_t size);
    // Rebuilds the loading zone's atlas without its top levels.
    void DropLevels(int atlas, int drop);
    void ReleaseItem(int item);
    void BakeColours(std::vector<uint32_t>& colours) const;

    IClimateZoneCallback* m_callback = nullptr;

    std::vector<SMetaMaterial> m_materials;
    std::vector<SZone> m_zones;
    std::vector<STextureZone> m_textureZones;
    std::string m_zoneName = "(Invalid Zone)";
    SZoneMap m_climateMap;
    SZoneMap m_textureMap;
    int32_t m_lastClimateCellX = 2147483647;
    int32_t m_lastClimateCellZ = 2147483647;
    int32_t m_lastTextureCellX = 2147483647;
    int32_t m_lastTextureCellZ = 2147483647;
    std::array<std::shared_ptr<CStreamQueueItem>, 2 * E_ATLAS_COUNT> m_items;
    int32_t m_loadingZone = -1;
    std::array<bool, 2 * E_ATLAS_COUNT> m_chunkDone{};
    std::array<int32_t, E_ATLAS_COUNT> m_atlasSizes{};
    std::array<bool, E_ATLAS_COUNT> m_twoChunks{};
    int m_levelDrop = 0; // the texture manager's, while a chunk is copied
    TexturePtr m_colourPixelMap;

    TexturePtr m_climateMapTexture;
    TexturePtr m_textureMapTexture;
    TexturePtr m_displacementAtlas;
    TexturePtr m_metaIndexTexture;
    TexturePtr m_metaColourTexture;
    std::array<std::array<TexturePtr, kZoneCount>, E_ATLAS_COUNT> m_atlases;
    std::vector<uint32_t> m_metaIndexTexels;
    std::vector<uint32_t> m_metaColourTexels;
    int32_t m_currentZone = -1;
    int32_t m_loadedTextureZone = -1;
    bool m_firstUpdate = false;
    int32_t m_zoneCount = 4;
};
