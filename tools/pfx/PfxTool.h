#pragma once
#include "Base/Matrix.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace NPfxTool
{
// The dentable pane: a fixed morph mesh of kPaneCells x kPaneCells quads,
// kPaneSize across in the xz plane, whose vertices dent kPaneDentDepth down;
// vertex for vertex the pane model's grid.
constexpr uint32_t kPaneCells = 4;
constexpr float kPaneSize = 2.0f;
constexpr float kPaneDentDepth = 0.4f;

// The sample names: "crate", "floating_crate", "prop", "rock", "bush", "glass_pane", "car", "motorbike", the
// breakable doors "door" (its panel stays on its hinge) and "door_breaking", the air vehicles "helicopter"
// and "aeroplane", and the sea vehicles "boat" and "submarine".
const std::vector<std::string>& GetSampleNames();
// A whole sample file in the given format code; false for an unknown name
// or a format without a writer.
bool BuildSample(const std::string& name, uint32_t format, std::vector<uint8_t>& out);
// Writes <name>.pfx of every sample into the folder.
bool WriteSamples(const std::string& folder, std::string& error);
// Prints the header, the variants and the objects; false, with the reason,
// for a file that does not read whole.
bool PrintInfo(const std::vector<uint8_t>& bytes, std::ostream& out, std::string& error);
bool PrintInfo(const std::string& path, std::ostream& out, std::string& error);

// One sample placed in a location.
struct SPlacedSample
{
    std::string name; // a sample name, without ".pfx"
    CMatrix4f transform;
};
// A location's static collision: the block of placed samples (by key, with
// the sizes of the sample files) and the type 18 file of the tree composed
// from them.
bool BuildStaticCollision(const std::vector<SPlacedSample>& placed, std::vector<uint8_t>& block,
                          std::vector<uint8_t>& treeFile, std::string& error);
} // namespace NPfxTool
