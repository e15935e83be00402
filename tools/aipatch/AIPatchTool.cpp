/*
 * Builds, packs, reads back and prints bit maps of blocked cells. On the way out, ParseDescription
 * draws text into a CPatchImage, ToBytes puts a header before its maps, and PackPatchFile wraps
 * the result in a compressed archive. On the way back, ReadPatchBytes yields the same flat bytes
 * and PrintRegion reads them directly, without an image. Fill, IsBlocked and PrintRegion share one
 * bit layout and must change together.
 */
#include "AIPatchTool.h"

#include "GameSystem/Resources/SarcFile.h"
#include "SarcTool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace NAIPatchTool
{
namespace
{
// Low byte first: 513 (0x0201) is written as 01 02. Bits above the lower 16 are dropped.
void PutLe16(std::string& out, int value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}
} // namespace

// Every layer gets its full size here, because Fill and IsBlocked index the maps without looking
// at their length.
CPatchImage::CPatchImage()
{
    for (auto& layer : m_layers)
        layer.assign(kMapBytes, 0);
}

void CPatchImage::Fill(unsigned layerMask, int x0, int z0, int x1, int z1, bool blocked)
{
    // A rectangle wholly outside becomes empty: x 600 to 700 turns into 600 to 511, and the loops
    // below do not run. Corners in the wrong order also draw nothing, so callers sort them first.
    x0 = std::max(x0, 0), z0 = std::max(z0, 0);
    x1 = std::min(x1, kSize - 1), z1 = std::min(z1, kSize - 1);
    for (int layer = 0; layer < kLayers; ++layer)
    {
        if (!(layerMask & (1u << layer)))
            continue;
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
            {
                // A row takes 64 bytes and the lowest x sits in the lowest bit. Cell (13, 2) is
                // bit 5 of byte 2 * 64 + 1 = 129.
                uint8_t& byte = m_layers[size_t(layer)][size_t(z * 64 + x / 8)];
                const uint8_t bit = uint8_t(1u << (x & 7));
                byte = blocked ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
            }
    }
}

// Unlike Fill this does not clip; the layer must be 0 to 3 and both coordinates 0 to 511.
bool CPatchImage::IsBlocked(int layer, int x, int z) const
{
    return (m_layers[size_t(layer)][size_t(z * 64 + x / 8)] >> (x & 7)) & 1;
}

std::string CPatchImage::ToBytes(int px, int pz) const
{
    std::string out = "AIPT";
    PutLe16(out, 1);
    // These two zero bytes complete the header: 4 + 2 + 2 + 2 + 2 = 12, the kHeaderBytes that
    // PrintRegion skips.
    PutLe16(out, 0);
    PutLe16(out, px);
    PutLe16(out, pz);
    for (const auto& layer : m_layers)
        out.append(layer.begin(), layer.end());
    return out;
}

// Lines take effect as they are read, on top of what the image already holds. After a failure the
// lines before the bad one stay applied.
bool ParseDescription(const std::string& text, CPatchImage& image, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    unsigned mask = 0xF;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        // The comment is cut before the words are read, so it does not count as extra words. The
        // error text therefore quotes the line without it.
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.resize(comment);
        std::istringstream words(line);
        std::string command;
        if (!(words >> command))
            continue;
        int a = 0, b = 0, c = 0, d = 0;
        bool ok = false;
        if (command == "layers")
        {
            // Mask 5 selects layers 0 and 2. Mask 0 is accepted and makes the following lines
            // change nothing.
            ok = bool(words >> a) && a >= 0 && a <= 15;
            mask = unsigned(a);
        }
        else if (command == "block" || command == "free")
        {
            ok = bool(words >> a >> b >> c >> d);
            // The corners may come in either order; sorting them here gives Fill the order it
            // needs.
            if (ok)
                image.Fill(mask, std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d),
                           command == "block");
        }
        else if (command == "ring")
        {
            // The result is a filled disc. Radius 0 blocks the centre alone; radius 1 adds its
            // four direct neighbours, since a diagonal one has 1 + 1 = 2 > 1. Cells beyond the
            // patch are clipped by Fill.
            ok = bool(words >> a >> b >> c) && c >= 0;
            for (int z = b - c; ok && z <= b + c; ++z)
                for (int x = a - c; x <= a + c; ++x)
                    if ((x - a) * (x - a) + (z - b) * (z - b) <= c * c)
                        image.Fill(mask, x, z, x, z, true);
        }
        std::string extra;
        // An unknown command arrives here with ok still false. A leftover word fails the line as
        // well, as in "block 1 2 3 4 5".
        if (!ok || (words >> extra))
        {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

bool PackPatchFile(const std::string& patchBytes, std::string& file, std::string& error)
{
    CSarcWriter writer;
    return writer.Add(kEntryName, patchBytes, error) && writer.BuildCompressed(file, 6, error);
}

bool ReadPatchBytes(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Length alone marks a bare entry: 12 + 4 * 32768 = 131084 bytes. Anything else is treated as
    // a packed file.
    if (raw.size() == kPatchBytes)
    {
        bytes = raw;
        return true;
    }
    std::string content;
    if (!NSarcTool::InflateFile(path, content, error))
        return false;
    CSarcTable table;
    if (!table.Read(reinterpret_cast<const uint8_t*>(content.data()), content.size(), path))
    {
        error = path + " is not a streamed resource file";
        return false;
    }
    // The length test comes first because size() - 8 would wrap around for a shorter name.
    for (const auto& [name, entry] : table.GetEntries())
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".aipatch") == 0)
        {
            // An entry that reaches past the inflated content ends the search and is reported as
            // no entry.
            if (size_t(entry.offset) + entry.size > content.size())
                break;
            bytes = content.substr(entry.offset, entry.size);
            return true;
        }
    error = path + " holds no .aipatch entry";
    return false;
}

bool PrintRegion(const std::string& bytes, int layer, int x0, int z0, int x1, int z1, std::ostream& out,
                 std::string& error)
{
    // ReadPatchBytes passes on an entry of whatever length it finds, so the size is checked here
    // before the maps are touched. Longer data is accepted.
    if (bytes.size() < kPatchBytes)
    {
        error = "a patch holds " + std::to_string(kPatchBytes) + " bytes, this one " +
                std::to_string(bytes.size());
        return false;
    }
    // These limits keep the largest index at 511 * 64 + 63 = 32767, the last byte of a map.
    if (layer < 0 || layer >= kLayers || x0 < 0 || z0 < 0 || x1 >= kSize || z1 >= kSize || x0 > x1 || z0 > z1)
    {
        error = "layer 0-3 and cells 0-511 with x0 <= x1 and z0 <= z1";
        return false;
    }
    // Layer 2, for example, starts at byte 12 + 2 * 32768 = 65548.
    const auto* map =
        reinterpret_cast<const uint8_t*>(bytes.data()) + kHeaderBytes + size_t(layer) * kMapBytes;
    for (int z = z1; z >= z0; --z)
    {
        for (int x = x0; x <= x1; ++x)
            out << (((map[z * 64 + x / 8] >> (x & 7)) & 1) ? '#' : '.');
        out << '\n';
    }
    return true;
}

std::string SamplePatchDescription(int px, int pz)
{
    if (px == 32 && pz == 32)
        return "# a wall 2 m thick running north from the corner\nblock 40 0 41 300\n";
    if (px == 31 && pz == 32)
        return "# a lake west of the start\nring 400 100 60\n";
    // The walls fill rows 200-201 and 206-207, which leaves the four rows 202 to 205 open.
    if (px == 32 && pz == 31)
        return "# a corridor 4 m wide running east\nblock 100 200 400 201\nblock 100 206 400 207\n";
    return "# open ground\n";
}

std::string SamplePatchPath(const std::string& dataFolder, int px, int pz)
{
    return (std::filesystem::path(dataFolder) / "AI" / "pathfinding" /
            ("reserve_" + std::to_string(kSampleReserve)) /
            ("patch_" + std::to_string(px) + "_" + std::to_string(pz) + ".eez"))
        .string();
}

// Writes four rows of five patches, 20 files, and stops at the first failure, leaving the files
// already written in place.
bool WriteSamplePatches(const std::string& dataFolder, std::string& error)
{
    // The patches follow the camera: around the start, which stands on the
    // corner of four patches (so the window steps west and south as the view
    // sways), and a kilometre east, where the run script goes.
    for (int pz = 30; pz <= 33; ++pz)
        for (int px = 30; px <= 34; ++px)
        {
            // A new image for each patch, since ParseDescription only adds to what is there.
            CPatchImage image;
            std::string file;
            if (!ParseDescription(SamplePatchDescription(px, pz), image, error) ||
                !PackPatchFile(image.ToBytes(px, pz), file, error))
                return false;
            const std::filesystem::path path = SamplePatchPath(dataFolder, px, pz);
            std::error_code code;
            // The code is not looked at; a folder that could not be made shows up as a stream that
            // fails below.
            std::filesystem::create_directories(path.parent_path(), code);
            std::ofstream out(path, std::ios::binary);
            out << file;
            if (!out)
            {
                error = "cannot write " + path.string();
                return false;
            }
        }
    return true;
}
} // namespace NAIPatchTool
