#pragma once

#include "Kernel/VRKernelSTL.h"

#include <cstdint>

namespace Vireo
{
class CBoundingBox;
class CElement;
class CElementHub;

// Boxes of a presentation's visible content: models (from their buffer's
// vertices), text blocks (from their laid-out size) and whole subtrees. Each
// call extends the box it is given; the results say whether anything was
// found. A model buffer's box is computed once and kept on the buffer in
// "boxmin" and "boxmax".

// The element's box, with its descendants' when asked, in its parent's space.
bool CalculateBoundingBox(CElement* element, bool includeDescendants, CElementHub* hub, CBoundingBox& box);
// The element's own content only (models and texts), in its parent's space.
bool GetElementBoundingBox(CElement* element, CElementHub* hub, CBoundingBox& box);
// In the model's own space; computes the buffer's corners on first use.
bool GetModelBoundingBox(CElement* model, CElementHub* hub, CBoundingBox& box);
// In the text's own space; always true (a text without a laid-out size is a point).
bool GetTextBoundingBox(CElement* text, CElementHub* hub, CBoundingBox& box);
void AddTextBoxCorners(uint8_t horzAlign, uint8_t vertAlign, float width, float height, CBoundingBox& box);

// Computes and stores the corners of the model's buffer from its packed or
// textual vertex data.
bool CalculateModelBufferBox(CElement* model, CElementHub* hub);
// Packed vertex data of byte length "bytes": a 32-bit count, then 32-byte
// records. Only complete records are read; a negative count reads none.
// False, and nothing written, when not even the count is there.
bool ModelUtilsCalculateBBox(CElement* buffer, const uint8_t* data, int32_t bytes);
// Textual vertex data: a count, then eight numbers per vertex. Only complete
// groups are read. False, and nothing written, for a text without tokens.
bool ModelUtilsCalculateBBoxFromString(CElement* buffer, const TString& text);
} // namespace Vireo
