/*
 * Writes the sample area sets under a data folder: a binary settings file naming each set with its
 * colour, a paletted 64 by 64 bitmap showing where the sets lie, and one packed archive per set.
 * The table in SampleAreaSets feeds all three, so the colours in the settings and in the bitmap's
 * palette agree. A set's place in that table also fixes its palette index, which
 * SampleAreaMapIndex returns for each pixel. The steps run in that order and stop at the first
 * failure, leaving what was already written.
 */
#include "SampleAreaSets.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/SarcFile.h"
#include "SampleData.h"

#include <FreeImage.h>

namespace NSampleData
{
namespace
{
using CAreaSetsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
using CAreaObjectsFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// Keys for the settings tree only; the object tree in WriteAreaSetLocation makes its keys through
// its own container type.
uint32_t AreaKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr uint8_t kBackgroundIndex = 0;

// Palette index 0 is the background, then the sets in their order.
uint8_t SetIndex(const char* name)
{
    const std::vector<SSampleAreaSet>& sets = SampleAreaSets();
    for (size_t i = 0; i < sets.size(); ++i)
        if (std::string(sets[i].name) == name)
            return uint8_t(i + 1);
    // An unknown name is no error: a misspelt one in SampleAreaMapIndex would simply leave its
    // region unpainted.
    return kBackgroundIndex;
}

bool WriteAreaMap(const std::filesystem::path& path, std::string& error)
{
    constexpr int kSide = 64;
    FIBITMAP* image = FreeImage_Allocate(kSide, kSide, 8);
    if (!image)
    {
        error = "cannot allocate the area map";
        return false;
    }
    RGBQUAD* palette = FreeImage_GetPalette(image);
    // RGBQUAD is filled blue first, then green and red; the background is full red and blue, a
    // colour no set may share if the two are to be told apart.
    palette[kBackgroundIndex] = RGBQUAD{255, 0, 255, 0};
    const std::vector<SSampleAreaSet>& sets = SampleAreaSets();
    for (size_t i = 0; i < sets.size(); ++i)
        palette[i + 1] = RGBQUAD{sets[i].blue, sets[i].green, sets[i].red, 0};
    // The file keeps its rows in FreeImage's order, which is the reader's.
    for (int y = 0; y < kSide; ++y)
    {
        // FreeImage counts scan lines from the bottom, so y = 0 is the lowest row of the picture.
        BYTE* line = FreeImage_GetScanLine(image, y);
        for (int x = 0; x < kSide; ++x)
            line[x] = SampleAreaMapIndex(x, y);
    }
    std::error_code code;
    // The error code overload keeps a failure from throwing; a folder that could not be made shows
    // up as a failed save below.
    std::filesystem::create_directories(path.parent_path(), code);
    const bool saved = FreeImage_Save(FIF_BMP, image, path.string().c_str(), BMP_DEFAULT) != 0;
    // Freed before the result is looked at, so both outcomes release the image.
    FreeImage_Unload(image);
    if (!saved)
        error = "cannot write " + path.string();
    return saved;
}

// One message object, and the meadows' text table.
bool WriteAreaSetLocation(const std::filesystem::path& folder, const SSampleAreaSet& set, std::string& error)
{
    // The tree is world, then a single marker object named after the set, such as
    // "areaset_meadows_marker"; it goes into the archive as XML text.
    CPropertyContainerIdString root;
    CPropertyContainerIdString& objects = root.CreateChild(CPropertyContainerIdString::MakeKey("world"));
    const std::string object = std::string("areaset_") + set.name + "_marker";
    objects.CreateChild(CPropertyContainerIdString::MakeKey(object.c_str()))
        .SetString(CPropertyContainerIdString::MakeKey("_class"), "CMessageObject");
    std::string text;
    CAreaObjectsFile file;
    file.WriteXml(root, text, 0);
    CSarcWriter writer;
    if (!writer.Add("objects.blo", text, error))
        return false;
    if (std::string(set.name) == "meadows" &&
        !writer.Add("meadows.csv", std::string("   ") + kAreaSetTextKey + "#D#en#D#" + kAreaSetText + "#D#\n",
                    error))
        return false;
    std::string packed;
    // The archive is written only if compression succeeds; either step's failure returns false.
    return writer.BuildCompressed(packed, 6, error) &&
           WritePackedArchive(folder / SampleArchiveFile(std::string("Global/AreaSets/") + set.name, ".bl"), packed,
                              error);
}
} // namespace

const std::vector<SSampleAreaSet>& SampleAreaSets()
{
    // Order matters: reserve gets index 1, meadows 2 and highlands 3. Built once, so callers may
    // keep the reference.
    static const std::vector<SSampleAreaSet> sets = {
        {"reserve", 255, 255, 255, true},
        {"meadows", 200, 160, 40, false},
        {"highlands", 40, 120, 200, false},
    };
    return sets;
}

// The holes are tested first and win over the regions. No pixel gets the reserve's index, since
// only meadows and highlands are painted.
uint8_t SampleAreaMapIndex(int x, int y)
{
    // A few unpainted pixels inside each region; their neighbours two
    // pixels away on either side agree.
    static constexpr int kHoles[][2] = {{10, 12}, {20, 44}, {45, 20}, {52, 50}};
    for (const auto& hole : kHoles)
        if (hole[0] == x && hole[1] == y)
            return kBackgroundIndex;
    // World x to pixel column: 64 columns of 512 units cover -16384 to 16384, so a border at x = 0
    // would give column 32, with meadows in columns 0 to 31.
    const int border = int((kAreaSetBorderX + 16384.0f) / 512.0f);
    return SetIndex(x < border ? "meadows" : "highlands");
}

bool WriteSampleAreaSets(const std::filesystem::path& folder, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(AreaKey("Area Sets"));
    list.CreateChild(AreaKey("Texture")).SetString(AreaKey("texture_name"), kAreaMapName);
    for (const SSampleAreaSet& set : SampleAreaSets())
    {
        CPropertyContainer& node = list.CreateChild(AreaKey((std::string("set_") + set.name).c_str()));
        node.SetString(AreaKey("name"), set.name);
        node.SetString(AreaKey("folder"), (std::string("AreaSets\\") + set.name).c_str());
        node.SetInt(AreaKey("color_R"), set.red);
        node.SetInt(AreaKey("color_G"), set.green);
        node.SetInt(AreaKey("color_B"), set.blue);
        node.SetInt(AreaKey("is_general"), set.general ? 1 : 0);
    }
    const std::filesystem::path settings = folder / "Settings" / "area_sets.bin";
    std::error_code code;
    std::filesystem::create_directories(settings.parent_path(), code);
    // The lambda borrows root by reference, which is sound as root outlives this call.
    if (!NPropertyFileText::SaveReplacing(settings.string(), [&root](NLibrary::CStream& stream) {
            return CAreaSetsFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + settings.string();
        return false;
    }
    if (!WriteAreaMap(folder / "AreaSets" / kAreaMapName, error))
        return false;
    for (const SSampleAreaSet& set : SampleAreaSets())
        if (!WriteAreaSetLocation(folder, set, error))
            return false;
    return true;
}
} // namespace NSampleData
