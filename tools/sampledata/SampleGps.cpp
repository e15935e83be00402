/*
 * Writes placeholder content for the locator and the GPS device under a data folder: a small text
 * table with the settings that point to it, and flat coloured DDS tiles in place of real artwork.
 * The texture writer runs the text writer first, so one call produces both sets, while the texts
 * can also be written alone. Plain files go through one helper that creates missing folders, and
 * the settings container is saved separately as a binary property file. The first failure ends the
 * run with false and a message in the caller's error string; files written before it stay on disk.
 */
#include "SampleGps.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Graphics/TextureImage.h"
#include "platform/Render/RenderTypes.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace NSampleData
{
namespace
{
// A 16 x 16 tile of one colour (B, G, R, A) with a darker one-texel rim, so
// that the quads' edges show on the screen.
std::vector<uint8_t> MakeGpsTile(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    constexpr uint32_t kEdge = 16;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // The rim is 60 of the 256 texels, which leaves a 14 x 14 interior in the full colour.
            const bool rim = x == 0 || y == 0 || x == kEdge - 1 || y == kEdge - 1;
            const uint8_t shade = rim ? 2 : 1;
            // Bytes go in as B, G, R, A because A8R8G8B8 is a little-endian 32-bit value with
            // alpha in the top byte. Only the colour is halved on the rim: 60, 160, 60 becomes 30,
            // 80, 30 while alpha stays as given, so a tile with alpha 0 is transparent right up to
            // its edge.
            level.insert(level.end(), {uint8_t(b / shade), uint8_t(g / shade), uint8_t(r / shade), a});
        }
    // The pixels are passed as a bare pointer without a length, so the buffer has to hold exactly
    // what the header describes: 16 x 16 x 4 = 1024 bytes. Changing the edge or the format means
    // changing the loop above with it.
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// Replaces any existing file at the path. An empty vector is valid input and yields a zero-byte
// file.
bool WriteGpsFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    // The error code is not inspected here: if the folder cannot be made, the stream fails to open
    // and the check after the write reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
using CTextSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t TextKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// One row of a text table: three leading characters, the key, then one
// pair of fields per language (a tag and the text).
std::string TextRow(const char* key, const char* english)
{
    // For "[tvk_unit_feet]" and "ft" the row is three spaces followed by
    // [tvk_unit_feet]#D#en#D#ft#D# and a newline. The text is inserted unescaped, so it must not
    // contain #D# or a line break itself.
    return std::string("   ") + key + "#D#en#D#" + english + "#D#\n";
}
} // namespace

bool WriteSampleTexts(const std::filesystem::path& folder, std::string& error)
{
    // The GPS device's kill page.
    static const std::pair<const char*, const char*> kTexts[] = {
        {"[tvk_unit_meter]", "m"},
        {"[tvk_unit_feet]", "ft"},
        {"[tvk_unit_pound]", "lb"},
        {"[tvk_unit_kg]", "kg"},
        {"[tvk_gui_tervokmate_species]", "Species: "},
        {"[tvk_gui_tervokmate_weight]", "Weight:"},
        {"[tvk_gui_tervokmate_gender_male]", "Male"},
        {"[tvk_gui_tervokmate_gender_female]", "Female"},
        // The connect screen's status (the HUD's notice reads it too).
        {"[tvk_gui_reconnecting]", "Reconnecting"},
        {"[tvk_gui_reconnected]", "Reconnected"},
    };
    std::string table;
    for (const auto& [key, text] : kTexts)
        table += TextRow(key, text);
    const std::filesystem::path text = folder / "Text";
    // The chain stops at the first failed write, with the error already set by the helper. The
    // last two tables are deliberately zero bytes long; of the three, the settings below name only
    // the first two.
    if (!WriteGpsFile(text / "tervok_texts.csv", std::vector<uint8_t>(table.begin(), table.end()), error) ||
        !WriteGpsFile(text / "escapes.csv", std::vector<uint8_t>(), error) ||
        !WriteGpsFile(text / "button_icons.csv", std::vector<uint8_t>(), error))
        return false;

    CPropertyContainer root;
    // This is a reference to the child held by root, and root is what gets saved, so the entries
    // below must be set through it.
    CPropertyContainer& settings = root.CreateChild(TextKey("locator_settings"));
    // The entry in this list is keyed by the plain number 1, not by a key made from a name. Its
    // path is relative to the data folder, so it must change together with the file name written
    // above.
    settings.CreateChild(TextKey("text_files")).SetString(1u, "Text\\tervok_texts.csv");
    settings.SetString(TextKey("escape_sequence_file_pc"), "Text\\escapes.csv");
    const std::filesystem::path path = folder / "Text" / "locator_settings.bin";
    // The Text folder exists by now because the table writes above created it. The callback's
    // result reports whether the container was serialised, and since no error string is passed in,
    // the message is composed below.
    if (NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CTextSettingsFile::WriteBinaryContainer(stream, root);
        }))
        return true;
    error = "cannot write " + path.string();
    return false;
}

bool WriteSampleGps(const std::filesystem::path& folder, std::string& error)
{
    // Colours are listed as r, g, b, a, and the tile maker reorders them for the file. The name is
    // the texture's base name; the extension is added when the path is built.
    struct STile
    {
        const char* name;
        uint8_t r, g, b, a;
    };
    static const STile kTiles[] = {
        {"TervokMateButtonMap", 60, 160, 60, 255},
        {"TervokMateButtonIdentify", 60, 60, 160, 255},
        {"TervokMateButtonAccept", 60, 160, 60, 255},
        {"TervokMateButtonCancel", 160, 60, 60, 255},
        {"TervokMateButtonBack", 160, 160, 60, 255},
        {"TervokMateLowerDisplayBackground", 40, 40, 40, 255},
        {"TervokMateButtonIdentifyActive", 120, 120, 255, 255},
        {"TervokMateButtonBackActive", 255, 255, 120, 255},
        {"TervokMateMapForeground", 0, 0, 0, 0},
        {"TervokMateClueInViewIndicator", 255, 200, 0, 255},
        {"TervokMateIconPlayer", 255, 0, 0, 255},
        {"TervokMateLabelDistance", 20, 20, 20, 255},
        {"colon_inv", 20, 20, 20, 255},
        {"TervokMateIconCross", 200, 0, 0, 255},
        {"TervokMateIconMarker", 0, 0, 200, 255},
        {"TervokMateIconTargetIndicator", 200, 0, 200, 255},
        {"TervokMateIconLodge", 120, 80, 40, 255},
        {"TervokMateIconCampsite", 40, 120, 40, 255},
        // Tracking: the clue view, the new-trail question and the map's clue
        // indicators.
        {"TervokMateTrackingBackground", 30, 50, 30, 255},
        {"TervokMateIconAudioSymbol", 220, 220, 60, 255},
        {"TervokMateRoamingText", 200, 200, 200, 255},
        {"TervokMateFleeingText", 220, 80, 80, 255},
        {"TervokMateSleepingText", 80, 80, 220, 255},
        {"TervokMateTrackingTrailDot", 255, 160, 0, 255},
        {"TervokMateSpeciesText", 180, 180, 180, 255},
        {"TervokMateStateText", 180, 180, 180, 255},
        {"TervokMateGenderText", 180, 180, 180, 255},
        {"male_text", 90, 140, 220, 255},
        {"female_text", 220, 120, 160, 255},
        {"TervokMateTrackingNewTrail", 40, 80, 40, 255},
        {"TervokMateTrackingPreviousTrail", 80, 80, 40, 255},
        {"TervokMateIconDirectionalClue", 255, 255, 255, 255},
        {"TervokMateIconRangeClue", 255, 255, 255, 255},
        {"TervokMateIconRangeClueDashed", 200, 200, 200, 255},
        {"TervokMateIconArcClue", 255, 255, 255, 255},
        {"TervokMateIconArcClueDashed", 200, 200, 200, 255},
        // The deer's clue pictures and species name, and its clue types' icons.
        {"deer_clue_male", 140, 90, 50, 255},
        {"deer_clue_female", 170, 120, 70, 255},
        {"deer_species_text", 230, 230, 230, 255},
        {"deer_tracks_icon", 100, 70, 40, 255},
        {"deer_droppings_icon", 80, 60, 30, 255},
        {"deer_bed_icon", 120, 140, 60, 255},
        {"deer_blood_icon", 180, 20, 20, 255},
        {"deer_scrape_icon", 110, 90, 60, 255},
        // The minigames: start screens, backgrounds and sprites.
        {"StartGameText", 255, 255, 255, 255},
        {"TervokMateMinigameBackground", 10, 10, 30, 255},
        {"BustThroughSplash", 30, 30, 90, 255},
        {"bt_ball_dif", 240, 240, 240, 255},
        {"bt_ship_dif", 180, 180, 200, 255},
        {"bt_brick_blue_dif", 40, 60, 220, 255},
        {"bt_brick_green_dif", 40, 200, 60, 255},
        {"bt_brick_lightblue_dif", 100, 180, 240, 255},
        {"bt_brick_orange_dif", 240, 140, 30, 255},
        {"bt_brick_pink_dif", 240, 120, 200, 255},
        {"bt_brick_red_dif", 220, 40, 40, 255},
        {"LaneBanditsBackground", 70, 70, 70, 255},
        {"LaneBanditSplash", 90, 30, 30, 255},
        {"car", 230, 200, 0, 255},
        {"commuter_car", 60, 120, 220, 255},
        {"joyrider_car", 220, 60, 160, 255},
        {"elk_run1", 120, 80, 40, 255},
        {"elk_run2", 110, 70, 35, 255},
        {"police_car", 30, 30, 200, 255},
        {"police_car2", 200, 30, 30, 255},
        {"truck", 150, 150, 150, 255},
        {"explosion", 255, 200, 40, 255},
        {"explosion2", 255, 140, 20, 255},
        {"explosion3", 200, 60, 10, 255},
    };
    if (!WriteSampleTexts(folder, error))
        return false;
    const std::filesystem::path gps = folder / "Textures" / "GPS";
    for (const STile& tile : kTiles)
        if (!WriteGpsFile(gps / (std::string(tile.name) + ".dds"),
                          MakeGpsTile(tile.r, tile.g, tile.b, tile.a), error))
            return false;
    // Greys run from 100 for digit 0 to 235 for digit 9, which still fits a byte; with this base,
    // a step above 17 would wrap around at 9.
    for (int d = 0; d < 10; ++d)
    {
        // Each digit its own grey, so a read-back tells them apart.
        const uint8_t grey = uint8_t(100 + d * 15);
        // Digit 3 gives 3.dds with grey 145 and 3_inv.dds with 110. Inverted greys run from 155
        // down to 20 and never coincide with a plain one, so the interior colour alone identifies
        // both the digit and its variant.
        if (!WriteGpsFile(gps / (std::to_string(d) + ".dds"), MakeGpsTile(grey, grey, grey, 255), error) ||
            !WriteGpsFile(gps / (std::to_string(d) + "_inv.dds"),
                          MakeGpsTile(uint8_t(255 - grey), uint8_t(255 - grey), uint8_t(255 - grey), 255),
                          error))
            return false;
    }
    return true;
}
} // namespace NSampleData
