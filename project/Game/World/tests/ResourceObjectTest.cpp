/*
 * Checks how a resource object derives its kind and name from a file name, loads palettes and
 * paper doll types as it reads its properties, and stores a map of items in a save container. The
 * first fixture installs the palette and path managers and a debug sink, and its tests judge an
 * object by its kind, its name and the text printed. The second fixture writes item records, some
 * with fields of the wrong length, and loads them back into a map that already has entries, so
 * that leftovers show.
 */
#include "Game/World/ResourceObject.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/GameWorld.h"
#include "GameObjectTestSupport.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Graphics/CharacterPDType.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaletteManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The sink is a plain function with no object behind it, so the text is kept in a global. Text is
// added to it; a test that checks a later message clears it first.
std::string g_resourceDiagnostics;

void CaptureResourceDiagnostics(const char* text) { g_resourceDiagnostics += text; }
} // namespace

class ResourceObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resourceDiagnostics.clear();
        SetDebugSink(&CaptureResourceDiagnostics);
        NModelSystem::CPaletteManager::SetInstance(&m_palettes);
        CPathManager::SetInstance(&m_paths);
        m_paths.SetMasterRoot("D:\\Tervok\\");
    }
    void TearDown() override
    {
        // The managers are members of the fixture and die after this, so the global pointers to
        // them are cleared first.
        CPathManager::SetInstance(nullptr);
        NModelSystem::CPaletteManager::SetInstance(nullptr);
        SetDebugSink(nullptr);
    }

    // A null file leaves "resource_file" unset. The properties are gone once this returns, so the
    // name read later has to be the object's own copy.
    static std::unique_ptr<CResourceObject> Read(const char* file)
    {
        auto object = std::make_unique<CResourceObject>();
        CPropertyContainer properties;
        if (file)
            properties.SetString(MakeKeyFromString("resource_file"), file);
        object->SetProperties(properties);
        return object;
    }

    NModelSystem::CPaletteManager m_palettes;
    CPathManager m_paths;
};

// Only the last extension is cut off, so the dot in the folder "v.1" stays. Case is ignored, as
// "bark.DDS" shows, and two extensions share kind 3.
TEST_F(ResourceObjectTest, ExtensionGivesTheKindAndTheNameLosesIt)
{
    const struct
    {
        const char* file;
        int32_t kind;
        const char* name;
    } cases[] = {
        {"fx\\smoke.psm", 0, "fx\\smoke"},
        {"fx\\fire.pfx", 3, "fx\\fire"},
        {"fx\\fire.pfb", 3, "fx\\fire"},
        {"trees\\oak.lod", 4, "trees\\oak"},
        {"a.as", 5, "a"},
        {"deer.anim", 6, "deer"},
        {"team.aiteam", 7, "team"},
        {"mud.dec", 9, "mud"},
        {"skin.pal", 10, "skin"},
        {"bark.DDS", 11, "bark"},
        {"props.aiprop", 13, "props"},
        {"deer.afsm", 14, "deer"},
        {"rifle.item", 15, "rifle"},
        {"v.1\\map.tm", 16, "v.1\\map"},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<CResourceObject> object = Read(c.file);
        EXPECT_EQ(object->GetResourceKind(), c.kind) << c.file;
        EXPECT_EQ(object->GetResourceName(), c.name) << c.file;
    }
    EXPECT_STREQ(Read(nullptr)->GetClassName(), "CResourceObject");
    EXPECT_EQ(g_resourceDiagnostics, "");
}

TEST_F(ResourceObjectTest, UnknownOrMissingFileKeepsNoKind)
{
    EXPECT_EQ(Read(nullptr)->GetResourceKind(), CResourceObject::kInvalidKind);
    EXPECT_EQ(g_resourceDiagnostics, "") << "no resource_file is not an error";

    // A dot in a folder name or at the very end does not give an extension. The text is cleared
    // before each read and compared as a whole, so each file must give the message exactly once.
    for (const char* file : {"model.rbm", "no_extension", "folder.v2\\name", "trailing."})
    {
        g_resourceDiagnostics.clear();
        EXPECT_EQ(Read(file)->GetResourceKind(), CResourceObject::kInvalidKind) << file;
        EXPECT_EQ(g_resourceDiagnostics, "CResourceObject has an invalid resource type! \n") << file;
    }
}

// The factory creates it by class name; its palette, under the master root's
// model palettes, is read at once.
TEST_F(ResourceObjectTest, PaletteBitmapIsLoadedThroughThePaletteManager)
{
    m_paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
    CGameObjectFactory factory;
    factory.RegisterCreators();
    const std::shared_ptr<CGameObject> object =
        std::static_pointer_cast<CGameObject>(factory.CreateObject("CResourceObject"));
    ASSERT_NE(object, nullptr);
    CPropertyContainer properties;
    properties.SetString(MakeKeyFromString("resource_file"), "Sample.bmp");
    object->SetProperties(properties);

    const auto& resource = static_cast<const CResourceObject&>(*object);
    EXPECT_EQ(resource.GetResourceKind(), CResourceObject::kKindPalette);
    // The palette is filed under its name in lower case, without the extension.
    const NModelSystem::CPaletteManager::TPalette* palette = m_palettes.FindPalette("sample");
    ASSERT_NE(palette, nullptr) << g_resourceDiagnostics;
    // A wrong size ends the test here, before entries 5 and 7 are read.
    ASSERT_EQ(palette->size(), 8u);
    EXPECT_EQ((*palette)[0], SColorRGBA(1.0f, 0.0f, 0.0f, 1.0f)) << "top row first";
    EXPECT_EQ((*palette)[5].g, 128);
    EXPECT_EQ((*palette)[7].b, 30);

    // A missing palette is reported and nothing is kept.
    g_resourceDiagnostics.clear();
    // The kind follows from the extension, so it is set even though the load fails.
    EXPECT_EQ(Read("missing.bmp")->GetResourceKind(), CResourceObject::kKindPalette);
    EXPECT_EQ(m_palettes.FindPalette("missing"), nullptr);
    EXPECT_NE(g_resourceDiagnostics.find("cannot load the palette missing.bmp"), std::string::npos);
}

// The master root goes in front, the forward slash becomes a backslash and the extension is
// dropped.
TEST_F(ResourceObjectTest, TextTableIsNamedByItsFullPath)
{
    const std::unique_ptr<CResourceObject> object = Read("Text/hunting.csv");
    EXPECT_EQ(object->GetResourceKind(), CResourceObject::kKindTextTable);
    EXPECT_EQ(object->GetResourceName(), "D:\\Tervok\\Text\\hunting");
}

// The "ResourceItemHandler" record: a count, then one 8-byte field per item.
class ResourceItemRecordTest : public ::testing::Test
{
protected:
    using TItems = CResourceObject::TResourceItemMap;

    // Saves, then reads back from a copy of the whole image, as a save file
    // round trip does.
    TItems RoundTrip(const TItems& items)
    {
        m_saved.Clear();
        CResourceObject::ResourceItemSave(m_saved, items);
        m_saved.WriteTOC();
        const std::vector<uint8_t> image = m_saved.GetImage();
        CSaveContainer loaded;
        EXPECT_TRUE(loaded.LoadImage(image.data(), image.size()));
        // Starts with an entry that was not saved, so the load has to replace the map and not add
        // to it.
        TItems out{{99, 99}};
        CResourceObject::ResourceItemLoad(loaded, out);
        return out;
    }

    // Writes raw bytes, so a test can give a field any length. The place in the list is the field
    // id: 0 is the count and items start at 1.
    void WriteRecord(const std::vector<std::vector<uint8_t>>& fields)
    {
        m_saved.Clear();
        m_saved.BeginObject(CResourceObject::GetResourceItemSaveKey(), 0);
        for (size_t id = 0; id < fields.size(); ++id)
            m_saved.WriteField(uint16_t(id), fields[id].data(), uint32_t(fields[id].size()));
        m_saved.EndObject();
    }

    CSaveContainer m_saved;
};

TEST_F(ResourceItemRecordTest, ItemsSurviveASaveAndLoad)
{
    EXPECT_EQ(CResourceObject::GetResourceItemSaveKey(), HashLittle("ResourceItemHandler", 19, 0));
    // Two of the numbers lie above the signed 32-bit range, and an item with value 0 must be kept
    // like the others.
    const TItems items{{7, 1}, {0xfffffffeu, 0x80000000u}, {42, 0}};
    EXPECT_EQ(RoundTrip(items), items);
    EXPECT_TRUE(m_saved.OpenObject(CResourceObject::GetResourceItemSaveKey(), 0));
    int32_t count = 0;
    EXPECT_TRUE(m_saved.ReadInt32(0, count));
    EXPECT_EQ(count, 3);
}

// With no items there is no record at all, not one with a count of 0. The load finds nothing and
// still empties the map that RoundTrip had filled.
TEST_F(ResourceItemRecordTest, EmptyMapWritesNoRecordAndLoadsEmpty)
{
    EXPECT_EQ(RoundTrip({}), TItems{});
    EXPECT_TRUE(m_saved.GetEntries().empty());
}

TEST_F(ResourceItemRecordTest, FieldsOfTheWrongSizeAreSkipped)
{
    // An item is an id and a value of four bytes each, low byte first, so this one is id 1 with
    // value 10. The short one below has seven bytes.
    const std::vector<uint8_t> item1{1, 0, 0, 0, 10, 0, 0, 0};
    const std::vector<uint8_t> item3{3, 0, 0, 0, 30, 0, 0, 0};
    const std::vector<uint8_t> shortItem{2, 0, 0, 0, 20, 0, 0};
    TItems out;

    // A count of 5 with two usable items among fields 1 to 3; field 4 and 5
    // are absent.
    WriteRecord({{5, 0, 0, 0}, item1, shortItem, item3});
    // A field that cannot be used is passed over and does not end the reading: field 2 is too
    // short, yet field 3 still arrives.
    CResourceObject::ResourceItemLoad(m_saved, out);
    EXPECT_EQ(out, (TItems{{1, 10}, {3, 30}}));

    // A count that is not 4 bytes long is not used.
    WriteRecord({{1, 0, 0, 0, 0}, item1});
    // The map still holds two items from the step before, so an empty result shows that it is
    // cleared even when the count is unusable.
    CResourceObject::ResourceItemLoad(m_saved, out);
    EXPECT_TRUE(out.empty());

    // Items past the count are not read.
    WriteRecord({{1, 0, 0, 0}, item1, item3});
    CResourceObject::ResourceItemLoad(m_saved, out);
    EXPECT_EQ(out, (TItems{{1, 10}}));
}

// The world writes its items with its global state and reads them back,
// once the player has a character.
TEST_F(ResourceItemRecordTest, WorldSavesItsItemsWithItsGlobalState)
{
    CPlayer player;
    CPlayer::SetInstance(&player);
    const std::shared_ptr<CGameObject> character = MakeTestGameObject();
    player.SetCharacter(character);
    CGameWorld world;
    world.GetResourceItems() = {{5, 6}, {7, 8}};
    world.SaveGlobalState(m_saved);
    // Changed between save and load, so the items found afterwards can come only from the record.
    world.GetResourceItems() = {{1, 1}};
    world.LoadGlobalState(m_saved);
    EXPECT_EQ(world.GetResourceItems(), (TItems{{5, 6}, {7, 8}}));
    // The player is a local, so the global pointer to it is cleared before it goes.
    CPlayer::SetInstance(nullptr);
}

// A ".cdoll" object reads its type by the file's own name and keeps it: the
// manager's cache holds it while the object lives.
TEST_F(ResourceObjectTest, APaperDollObjectReadsAndKeepsItsType)
{
    NPaperDoll::CPDManager dolls;
    NPaperDoll::CPDManager::SetInstance(&dolls);
    CPropertyContainer root;
    root.CreateChild(MakeKeyFromString("character_paperdoll"))
        .SetString(MakeKeyFromString("base_model_name"), "Models\\hunter.rbm");
    std::vector<uint8_t> bytes(1024);
    NLibrary::CRamStream out(static_cast<void*>(bytes.data()), bytes.size());
    using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    ASSERT_TRUE(CDollFile::WriteBinaryContainer(out, root));
    // Tell gives the number of bytes written, so the unused rest of the 1024-byte buffer is not
    // passed on.
    const std::shared_ptr<NPaperDoll::CCharacterPDType> made =
        dolls.CreateCharacterPDType("Characters\\hunter.cdoll", bytes.data(), uint32_t(out.Tell()));
    ASSERT_NE(made, nullptr);
    {
        // The path differs from the one above only in case and must lead to the very same type
        // object, not to a second one.
        std::unique_ptr<CResourceObject> object = Read("Characters\\Hunter.CDOLL");
        EXPECT_EQ(object->GetPaperDollType(), made);
        EXPECT_EQ(g_resourceDiagnostics.find("Error"), std::string::npos) << g_resourceDiagnostics;
    }
    // The object's scope has closed, so it is gone before the manager is taken away.
    NPaperDoll::CPDManager::SetInstance(nullptr);
}
