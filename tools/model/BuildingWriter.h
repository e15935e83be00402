#pragma once
// Bodies of the vehicle and building kinds (CarPaint, CarPaintSimple, Facade,
// Window) and the sample models made of them.
#include "ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NModelTool
{
// The ten values of the car-paint kinds' paint record.
struct SPaintRecord
{
    float colour1[3] = {0.784f, 0.784f, 0.784f};
    float colour2[3] = {0.651f, 0.729f, 0.8275f};
    float paintValueZ = 64.0f;
    float depthOffset = 0.0f;
    float paintValueY = 0.5f;
    uint32_t flags = 0;
};

// 52 bytes: position with the packed normal in w, the deformation group,
// the dent, u and v with a spare.
struct SCarPaintVertex
{
    float position[4] = {0, 0, 0, 0};
    int16_t group[4] = {0, 0, 0, 0};
    float dent[4] = {0, 0, 0, 0};
    float uv[3] = {0, 0, 0};
};
struct SCarPaintBody
{
    uint8_t version = 0;
    SPaintRecord paint;
    std::string textures[8];
    uint32_t sortKey = 0;
    std::vector<SCarPaintVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t table[256];
    SCarPaintBody();
};
std::vector<uint8_t> WriteCarPaintBody(const SCarPaintBody& body, bool bigEndian = false);
// A box of 24 vertices around centre; each face is its own deformation
// group (0..5), its dent pushing it inwards by depth; table entry j names
// weight j for the six groups.
SCarPaintBody MakeCarPaintBox(const float centre[3], const float half[3], float depth);

// CarPaintSimple: the paint record, one spare word and 32-byte vertices
// (position with the packed normal in w; u, v and two spare words).
std::vector<uint8_t> WriteCarPaintSimpleBody(const SPaintRecord& paint, const SMeshBody& mesh,
                                             bool bigEndian = false);
SMeshBody MakeCarPaintSimpleBox(const float centre[3], const float half[3]);

// The Facade kind's parameter record after the mesh.
struct SFacadeRecord
{
    float colourA[4] = {1, 1, 1, 0};
    float colourB[3] = {1, 1, 1};
    float colourC[3] = {1.8f, 1.8f, 1.6f};
    float depthOffset = 0.0f;
    float value = 16.0f;
    uint32_t flags = 0;
};
std::vector<uint8_t> WriteFacadeBody(const SFacadeRecord& record, const SMeshBody& mesh, bool bigEndian = false);
// A wall of width x height standing on y = 0 in the xy plane, facing +z:
// 44-byte vertices (position, both UV pairs, the packed normal and three
// spare words).
SMeshBody MakeFacadeWall(float width, float height);

// The Window kind: window value and flags after the version, then the mesh
// of 40-byte General vertices.
std::vector<uint8_t> WriteWindowBody(float windowValue, uint32_t flags, const SMeshBody& mesh,
                                     bool bigEndian = false);
// A pane of width x height centred on (0, centreY, 0) in the xy plane,
// facing +z.
SMeshBody MakeWindowGlass(float width, float height, float centreY);

// The sample vehicle: a CarPaint body (its table naming weights 0..5) with
// a CarPaintSimple roof, "car_body.dds" white; the sample facade: a 4 x 3 m
// wall with "facade.dds" (kFacadeColour) and flags 0x40; the sample window:
// a 1 x 1 m pane at alpha "glass.dds" (kGlassColour); the window
// reflection "Textures\windowref.dds".
constexpr const char* kVehicleModel = "Models\\Sample\\vehicle.rbm";
constexpr const char* kFacadeModel = "Models\\Sample\\facade.rbm";
constexpr const char* kWindowModel = "Models\\Sample\\window.rbm";
constexpr uint32_t kFacadeColour = 0xFFB08060;
constexpr uint32_t kGlassColour = 0xFF80C0E0;
bool WriteSampleBuildingModels(const std::string& folder, std::string& error);
} // namespace NModelTool
