#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <memory>
#include <string>
#include <vector>

class CRoad;
namespace NLibrary
{
class CStream;
}

// Brings the roads of one file of the editor's road folder into the road
// network, placed by its own matrix. The file is read once into the road
// manager's cache; every loader holds copies of its roads.
class CRoadFileLoader : public CGameObject
{
    GAMEOBJECT_IDENTITY("CRoadFileLoader", "CRoadFileLoader", CGameObject)

    static constexpr uint32_t kCentreOnBoxKey = 0x136e7eb7u;
    static constexpr uint32_t kFileKey = 0xbf4ec4a0u;
    static constexpr const char* kRoadFolder = "Editor\\Roads\\";

    CRoadFileLoader() = default;
    ~CRoadFileLoader() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;

    void Load(const std::string& path);
    void LoadRoad(const std::string& key, NLibrary::CStream& file);
    void CenterRoads();
    void TransformRoads(const CMatrix4f& matrix);

    // The text after the last slash or backslash, lower-cased.
    static std::string FileKey(const std::string& path);

    const std::vector<std::shared_ptr<CRoad>>& GetRoads() const { return m_roads; }
    const std::string& GetPath() const { return m_path; }
    bool IsLoadedHere() const { return m_loadedHere; }

private:
    void ReleaseRoads();

    std::string m_path;
    std::vector<std::shared_ptr<CRoad>> m_roads;
    CMatrix4f m_world;
    bool m_centreOnBox = false;
    bool m_loadedHere = false;
};
