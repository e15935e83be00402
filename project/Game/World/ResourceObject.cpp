/*
 * Turns a file name from an object's properties into a resource name and a kind, and loads the
 * kinds that need work at once. SetProperties classifies the extension through a table and hands
 * over to LoadResource, which acts on the kind and name just stored. Separately, the static save
 * and load functions write a map of 32-bit pairs as one record of numbered fields and read it
 * back, using the same byte order helpers and key.
 */
#include "Game/World/ResourceObject.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaletteManager.h"

#include <algorithm>
#include <iterator>

namespace
{
// Several extensions may share a kind, as pfx and pfb do. Extensions are written in lower case,
// since the lookup lowers the name before comparing.
struct SResourceExtension
{
    const char* extension;
    int32_t kind;
};

// Kind 12 has no extension.
constexpr SResourceExtension kResourceExtensions[] = {
    {"psm", 0},
    {"bmp", CResourceObject::kKindPalette},
    {"csv", CResourceObject::kKindTextTable},
    {"pfx", 3},
    {"pfb", 3},
    {"lod", 4},
    {"as", 5},
    {"anim", 6},
    {"aiteam", 7},
    {"cdoll", CResourceObject::kKindPaperDoll},
    {"dec", 9},
    {"pal", 10},
    {"dds", 11},
    {"aiprop", 13},
    {"afsm", 14},
    {"item", 15},
    {"tm", 16},
};

// Data names come in mixed case, extensions too.
int32_t ClassifyResourceExtension(const std::string& anyCase)
{
    const std::string extension = ToLower(anyCase);
    const auto it =
        std::find_if(std::begin(kResourceExtensions), std::end(kResourceExtensions),
                     [&](const SResourceExtension& entry) { return extension == entry.extension; });
    return it == std::end(kResourceExtensions) ? CResourceObject::kInvalidKind : it->kind;
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutLittleEndian32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* in)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit when shifted by 24.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

constexpr uint16_t kItemCountField = 0;
} // namespace

void CResourceObject::SetProperties(const CPropertyContainer& container)
{
    std::string file;
    // Without the property, name and kind stay as they were and nothing is loaded.
    if (!container.GetStringByName("resource_file", file))
        return;
    // The name is kept without its extension, and LoadResource adds a lower-case one back where it
    // needs it: "a.BMP" becomes name "a" of kind 1 and is loaded as "a.bmp".
    m_resourceName = RemoveExtension(file);
    m_resourceKind = ClassifyResourceExtension(GetExtension(file));
    if (m_resourceKind == kInvalidKind)
    {
        DebugPrintf("CResourceObject has an invalid resource type! \n");
        return;
    }
    LoadResource();
}

// Palettes and paper dolls are read at once; text tables are named by their
// full path.
void CResourceObject::LoadResource()
{
    switch (m_resourceKind)
    {
    case kKindPalette:
        if (NModelSystem::CPaletteManager* palettes = NModelSystem::CPaletteManager::GetInstance())
            palettes->LoadPalette(m_resourceName + ".bmp");
        break;
    case kKindTextTable:
        // The full path replaces the short name; with no path manager the short name stays.
        if (const CPathManager* paths = CPathManager::GetInstance())
            m_resourceName = paths->GetFullPath(m_resourceName);
        break;
    case kKindPaperDoll:
        if (NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance())
            m_paperDollType = dolls->ReadPaperDoll(m_resourceName + ".cdoll");
        break;
    default:
        break;
    }
}

uint32_t CResourceObject::GetResourceItemSaveKey()
{
    // Hashed once on the first call; 19 is the length of the string. Saving and loading share this
    // key, so changing the string would leave existing records unfound.
    static const uint32_t key = HashLittle("ResourceItemHandler", 19, 0);
    return key;
}

void CResourceObject::ResourceItemSave(CSaveContainer& container, const TResourceItemMap& items)
{
    if (items.empty())
        return;
    if (items.size() > kMaxSavedItems)
        DebugPrintf("CResourceObject: %zu resource items, only the first %zu are saved\n", items.size(),
                    kMaxSavedItems);
    const uint32_t count = uint32_t(std::min(items.size(), kMaxSavedItems));
    container.BeginObject(GetResourceItemSaveKey(), 0);
    uint8_t countBytes[4];
    PutLittleEndian32(countBytes, count);
    container.WriteField(kItemCountField, countBytes, sizeof countBytes);
    // Field 0 holds the count, so items start at field 1, in ascending key order. The map {5: 7,
    // 9: 1} gives count 2, then field 1 with 5 and 7, and field 2 with 9 and 1.
    uint16_t field = 1;
    for (const auto& [first, second] : items)
    {
        if (field > count)
            break;
        uint8_t item[8];
        PutLittleEndian32(item, first);
        PutLittleEndian32(item + 4, second);
        container.WriteField(field++, item, sizeof item);
    }
    container.EndObject();
}

void CResourceObject::ResourceItemLoad(CSaveContainer& container, TResourceItemMap& items)
{
    // Cleared before the record is looked for, so a save without one leaves the map empty rather
    // than with old items.
    items.clear();
    if (!container.OpenObject(GetResourceItemSaveKey(), 0))
        return;
    CSaveContainer::SFieldInfo field;
    if (!container.FindField(kItemCountField, field) || field.size != 4)
        return;
    // The count comes from the file: field ids stop it at 0xffff.
    const uint32_t count =
        uint32_t(std::min<size_t>(GetLittleEndian32(container.GetFieldData(field)), kMaxSavedItems));
    // The counter is 32 bits wide so that it can pass 0xffff and end the loop; a 16-bit one would
    // wrap to 0 at the highest count.
    for (uint32_t id = 1; id <= count; ++id)
    {
        // A missing field or one of the wrong size skips only that item; the rest are still read.
        if (!container.FindField(uint16_t(id), field) || field.size != 8)
            continue;
        const uint8_t* item = container.GetFieldData(field);
        // insert keeps the first value if a key appears twice in the record.
        items.insert({GetLittleEndian32(item), GetLittleEndian32(item + 4)});
    }
}
