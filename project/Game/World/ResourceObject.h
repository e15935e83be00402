#pragma once
#include "Game/World/GameObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace NPaperDoll
{
class CCharacterPDType;
}

class CSaveContainer;

// A world object that names a resource file in its properties
// ("resource_file"); the file's extension gives its kind.
class CResourceObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CResourceObject", "CResourceObject", CGameObject)

    static constexpr int32_t kInvalidKind = -1;
    static constexpr int32_t kKindPalette = 1;
    static constexpr int32_t kKindTextTable = 2;
    static constexpr int32_t kKindPaperDoll = 8;

    // The world's resource items: two 32-bit values each.
    using TResourceItemMap = std::map<uint32_t, uint32_t>;

    void SetProperties(const CPropertyContainer& container) override;

    const std::string& GetResourceName() const { return m_resourceName; }
    int32_t GetResourceKind() const { return m_resourceKind; }
    const std::shared_ptr<NPaperDoll::CCharacterPDType>& GetPaperDollType() const { return m_paperDollType; }

    // The "ResourceItemHandler" save record. An empty map writes no record;
    // loading clears the map and takes the items that the record holds.
    static void ResourceItemSave(CSaveContainer& container, const TResourceItemMap& items);
    static void ResourceItemLoad(CSaveContainer& container, TResourceItemMap& items);
    static uint32_t GetResourceItemSaveKey();
    // Field ids are 16-bit: field 0 is the count, so this many items fit.
    static constexpr size_t kMaxSavedItems = 0xffff;

private:
    void LoadResource();

    std::string m_resourceName;
    int32_t m_resourceKind = kInvalidKind;
    // A ".cdoll" object keeps its type read while it lives.
    std::shared_ptr<NPaperDoll::CCharacterPDType> m_paperDollType;
};
