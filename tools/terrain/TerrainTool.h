#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Writes and inspects the terrain files the landscape streams: the world
// file, the patch files, the run-time displacement maps and the ground
// material table. Every height comes from one function of world position.
namespace NTerrainTool
{
// The 8 x 8 window around the world centre and one ring around it.
constexpr int kFirstPatch = 27;
constexpr int kLastPatch = 36;
// Uniform depth of every written mesh node's two trees.
constexpr int kNodeDepth = 8;

// Metres, 0..2200: fractal hills crossing the 200 m sea level.
float HeightAt(float x, float z);
// The stored 16-bit height of a position.
uint16_t HeightCodeAt(float x, float z);
// 0 shore (low), 1 grass, 2 rock (steep or high), 3 the grass of the camp's
// clearing around the world centre, where no tree or bush grows.
constexpr float kCampClearingRadius = 60.0f;
uint8_t MaterialAt(float x, float z);
// The terrain's blend textures at a position, as 0xAARRGGBB: kind 0 the
// rock amount in red (steep or high ground) and the ground's normal over
// texelSpan metres in green (x) and blue (z), 1 the two detail tiles of the
// diffuse atlas in red and green, 2 the second tile's weight in red.
constexpr int kTileGrass = 0;
constexpr int kTileMeadow = 1;
constexpr int kTileRock = 2;
constexpr int kTileSand = 3;
uint32_t TerrainTextureTexel(int kind, float x, float z, float texelSpan);
// Game zone id in bits 2..5, snow blend in bits 6..7, of cell (cx, cz).
uint8_t ZoneByte(int px, int pz, int cx, int cz);
uint8_t DisplacementTexel(int map, int u, int v);

std::vector<uint8_t> BuildPatchFile(int px, int pz);
std::vector<uint8_t> BuildWorldFile();

// Under dataFolder: Terrain\Terrain_Win32.dat, the patch files of
// kFirstPatch..kLastPatch, Textures\Landscape\RTDisplacement_0..3.raw and
// climate\terrain_materials.bin.
bool WriteTerrain(const std::string& dataFolder, std::string& error);

// The sample zone maps are 64 x 64 texels, one per patch.
constexpr int kZoneMapSide = 64;
constexpr int kSampleZoneCount = 2;
// The climate zone and the texture zone of a zone-map texel.
int SampleClimateZone(int x, int z);
int SampleTextureZone(int x, int z);
// The effects file the landscape manager's settings name.
constexpr const char* kLandscapeEffectsFile = "Settings\\landscape_effects.bin";
// The lighting bitmap the effects file names: 16 gradients x 5 colours x 2
// variants of 24 hours, 80 x 48 pixels.
constexpr const char* kLightingGradientsFile = "Textures\\Landscape\\lighting_gradients.bmp";
// The sample's lighting pixel of gradient g, colour c (ambient, sun,
// specular, two shader colours), variant v at hour h: red, green, blue.
void SampleLightingPixel(int g, int c, int v, int h, uint8_t rgb[3]);
// The landscape data texture's side (forest in green) and where the sample
// puts forest.
constexpr int kForestDataSide = 256;
bool SampleForestAt(float x, float z);
// Snow range of a game zone in the sample effects file.
float SampleMinSnow(int gameZone);
float SampleMaxSnow(int gameZone);

// Under dataFolder: climate\num_zones.bin, climate\meta_materials.bin, the
// zone maps, colour pixel map, displacement atlas, global blend textures and
// the forest's data, canopy and treeline textures under Textures\Landscape,
// texture zone 0's three atlases and the landscape effects file.
bool WriteClimate(const std::string& dataFolder, std::string& error);

// Prints a world or patch file's sections; false, with the reason, when the
// file is missing or damaged.
bool PrintInfo(const std::string& path, std::ostream& out, std::string& error);
} // namespace NTerrainTool
