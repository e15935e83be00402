#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The animals' walkability patches: 512 x 512 cells of 1 m per layer, four
// layers, a blocked bit per cell. A patch file is a streamed resource file
// whose one entry "patch.aipatch" holds a 12-byte header and the four maps.
namespace NAIPatchTool
{
inline constexpr int kSize = 512;
inline constexpr int kLayers = 4;
inline constexpr size_t kMapBytes = 32768;
inline constexpr size_t kHeaderBytes = 12;
inline constexpr size_t kPatchBytes = kHeaderBytes + kLayers * kMapBytes;
inline constexpr char kEntryName[] = "patch.aipatch";

class CPatchImage
{
public:
    CPatchImage();
    // Cells x0..x1, z0..z1 (inclusive, clipped to the patch) of the layers in
    // the mask (bit n: layer n).
    void Fill(unsigned layerMask, int x0, int z0, int x1, int z1, bool blocked);
    bool IsBlocked(int layer, int x, int z) const;
    // The patch entry's bytes: "AIPT", version 1, the patch coordinates as
    // 16-bit values, then the four maps.
    std::string ToBytes(int px, int pz) const;

private:
    std::array<std::vector<uint8_t>, kLayers> m_layers;
};

// Lines of the description (blank lines and "#" comments skipped):
//   layers <mask>                  the layers the next lines change (default 15)
//   block <x0> <z0> <x1> <z1>      blocks a rectangle of cells
//   free <x0> <z0> <x1> <z1>       clears one
//   ring <cx> <cz> <r>             blocks the cells within r of a centre
// False with the line and the reason on a fault.
bool ParseDescription(const std::string& text, CPatchImage& image, std::string& error);

// The streamed resource file of one patch.
bool PackPatchFile(const std::string& patchBytes, std::string& file, std::string& error);
// The patch entry's bytes from a patch file or a bare entry.
bool ReadPatchBytes(const std::string& path, std::string& bytes, std::string& error);
// The sample reserve 1: the 3 x 3 patches around the world's centre, patch
// (32, 32) with a wall, (31, 32) with a lake, (32, 31) with a corridor, the
// rest open, under <data>/AI/pathfinding/reserve_1/patch_<x>_<z>.eez (the
// loader reads the name with "z" added).
inline constexpr int kSampleReserve = 1;
std::string SamplePatchDescription(int px, int pz);
std::string SamplePatchPath(const std::string& dataFolder, int px, int pz);
bool WriteSamplePatches(const std::string& dataFolder, std::string& error);

// Rows z1 down to z0 of cells x0..x1 of one layer: '#' blocked, '.' free.
bool PrintRegion(const std::string& bytes, int layer, int x0, int z0, int x1, int z1, std::ostream& out,
                 std::string& error);
} // namespace NAIPatchTool
