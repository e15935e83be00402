/*
 * Computes axis-aligned boxes for an element tree, reading vertex positions from model buffers and
 * laid-out sizes from text elements. CalculateBoundingBox walks the tree and asks
 * GetElementBoundingBox for each element's own content, which comes from the model or the text
 * path and is then moved by the element's local transform. A model's corners are stored as
 * attributes on its buffer element and computed only when a read finds them missing. Results are
 * added to the caller's box, so callers start with a fresh one unless they want a union.
 */
#include "Kernel/VRModelUtils.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRBoundingBox.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRModelVertex.h"
#include "Kernel/VRNodeState.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace Vireo
{
namespace
{
// Fixed attribute indices of the classes read here.
constexpr int32_t kModelUtilsActive = 1;     // every class
constexpr int32_t kModelUtilsBufRef = 21;    // "model": "modelbufref"
constexpr int32_t kModelUtilsBufferData = 2; // "modelbuffer": "bufferdata"
constexpr int32_t kModelUtilsModelData = 5;  // "modelbuffer": "modeldata"
constexpr int32_t kModelUtilsBoxMax = 6;     // "modelbuffer"
constexpr int32_t kModelUtilsBoxMin = 7;     // "modelbuffer"
constexpr int32_t kModelUtilsVertAlign = 25; // "text"
constexpr int32_t kModelUtilsHorzAlign = 37; // "text"
// Stride of the binary vertex records: changing the layout of SModelVertex changes how stored
// buffer data is read.
constexpr int32_t kModelUtilsRecordBytes = int32_t(sizeof(SModelVertex));
constexpr int32_t kModelUtilsTokensPerVertex = 8;

// Laid-out text size, written by whoever lays the text out.
constexpr SAttributeMapId kModelUtilsTextWidth{"__AKTextBBWidth"};
constexpr SAttributeMapId kModelUtilsTextHeight{"__AKTextBBHeight"};

// Max corner first: an empty box then adds (-1,-1,-1) and (1,1,1).
void ModelUtilsExtendByBox(CBoundingBox& box, const CBoundingBox& other)
{
    box.Extend(other.max);
    box.Extend(other.min);
}

uint32_t ModelUtilsRead32(const uint8_t* bytes)
{
    // Assembled byte by byte, so the result depends on neither the host's byte order nor the
    // alignment of the data: 01 02 00 00 gives 1 + 512 = 513.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float ModelUtilsReadFloat(const uint8_t* bytes) { return std::bit_cast<float>(ModelUtilsRead32(bytes)); }

// The referenced model buffer; a reference to an element of any other class
// counts as none, so that the corners can always be written where they are read.
CElement* ModelBufferOf(const CElement* model, CElementHub* hub)
{
    uint32_t reference = 0;
    if (!hub || !model->GetLong(kModelUtilsBufRef, &reference, 1, nullptr))
        return nullptr;
    CElement* buffer = hub->GetElement(reference);
    // The class check matters because StoreBufferCorners later writes attributes 6 and 7, which
    // are box corners only on this class.
    if (!buffer || buffer->GetClassRecord()->key != NClassName::k_modelbuffer)
        return nullptr;
    return buffer;
}

void StoreBufferCorners(CElement* buffer, const CBoundingBox& box)
{
    float stored[4];
    box.min.ToStored(stored);
    buffer->SetVector4(kModelUtilsBoxMin, stored);
    box.max.ToStored(stored);
    buffer->SetVector4(kModelUtilsBoxMax, stored);
}

const char* ModelUtilsSkipSpace(const char* first, const char* last)
{
    // The cast is needed because isspace is undefined for negative char values.
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    return first;
}

// Leading white space, an optional sign and the digits after it; 0 without digits.
int32_t ModelUtilsParseInt(const TString& token)
{
    const char* first = ModelUtilsSkipSpace(token.data(), token.data() + token.size());
    const long value = std::strtol(first, nullptr, 10);
    // long may be 64 bits wide, so the value is clamped before narrowing: "5000000000" gives
    // 2147483647.
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The longest decimal number at the start of the token; 0 when there is none.
float ModelUtilsParseFloat(const TString& token)
{
    const char* last = token.data() + token.size();
    const char* first = ModelUtilsSkipSpace(token.data(), last);
    // from_chars accepts a minus sign but no plus sign, so "+1.5" would otherwise parse as 0.
    if (first != last && *first == '+')
        ++first;
    float value = 0.0f;
    // A number out of float range also lands here and gives 0.
    if (std::from_chars(first, last, value).ec != std::errc())
        return 0.0f;
    return value;
}
} // namespace

// The box comes back in the space of the element's parent. Returns true when the element or a
// visited descendant supplied content. An inactive element adds nothing itself, but its children
// are still visited.
bool CalculateBoundingBox(CElement* element, bool includeDescendants, CElementHub* hub, CBoundingBox& box)
{
    bool result = GetElementBoundingBox(element, hub, box);
    CBoundingBox children;
    if (includeDescendants)
    {
        for (CElement::CChildIterator it(element); it.Current();)
        {
            CBoundingBox childBox;
            const bool found = CalculateBoundingBox(it.Next(), includeDescendants, hub, childBox);
            // Without this test an empty child box would add its corner points and grow the
            // result.
            if (!childBox.IsEmpty())
                ModelUtilsExtendByBox(children, childBox);
            result = result || found;
        }
    }
    if (!children.IsEmpty())
    {
        // Each child box is already in this element's space, so one transform moves their union to
        // the parent's. The element's own box was transformed in GetElementBoundingBox and must
        // not be moved again.
        children.Transform(*GetLocalTransform(element));
        ModelUtilsExtendByBox(box, children);
    }
    return result;
}

bool GetElementBoundingBox(CElement* element, CElementHub* hub, CBoundingBox& box)
{
    // An element without the attribute counts as active.
    uint8_t active = 1;
    if (element->GetByte(kModelUtilsActive, &active, 1, nullptr) && !active)
        return false;
    const uint32_t classKey = element->GetClassRecord()->key;
    // Kept apart from box so that the transform below moves only this element's content, not what
    // the caller had gathered before.
    CBoundingBox content;
    if (classKey == NClassName::k_model)
    {
        if (!GetModelBoundingBox(element, hub, content))
            return false;
    }
    else if (classKey != NClassName::k_text || !GetTextBoundingBox(element, hub, content))
        return false;
    // A copy: the matrix lives in the element and the box call may not keep it.
    const CMatrix local = *GetLocalTransform(element);
    content.Transform(local);
    ModelUtilsExtendByBox(box, content);
    return true;
}

bool GetModelBoundingBox(CElement* model, CElementHub* hub, CBoundingBox& box)
{
    // At most one computation: the corners then exist or never will.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const CElement* buffer = ModelBufferOf(model, hub);
        if (!buffer)
            return false;
        float min[4];
        float max[4];
        // Both corners must be present. Once they are, they are used as stored, so code that
        // changes the vertex data has to call CalculateModelBufferBox to refresh them.
        if (buffer->GetVector4(kModelUtilsBoxMin, min, 1, nullptr) &&
            buffer->GetVector4(kModelUtilsBoxMax, max, 1, nullptr))
        {
            box.Extend(CVector3::FromStored(min));
            box.Extend(CVector3::FromStored(max));
            return true;
        }
        if (attempt > 0 || !CalculateModelBufferBox(model, hub))
            return false;
    }
    return false;
}

bool GetTextBoundingBox(CElement* text, CElementHub* /*hub*/, CBoundingBox& box)
{
    // The reads below ignore their results, so these defaults stand for missing attributes: zero
    // size, centred vertically, starting at x = 0.
    uint32_t width = 0;
    uint32_t height = 0;
    text->GetLong(kModelUtilsTextWidth.AsKey(), &width, 1, nullptr);
    text->GetLong(kModelUtilsTextHeight.AsKey(), &height, 1, nullptr);
    uint8_t vertAlign = 1;
    uint8_t horzAlign = 0;
    text->GetByte(kModelUtilsVertAlign, &vertAlign, 1, nullptr);
    text->GetByte(kModelUtilsHorzAlign, &horzAlign, 1, nullptr);

    CBoundingBox block;
    AddTextBoxCorners(horzAlign, vertAlign, float(int32_t(width)), float(int32_t(height)), block);
    ModelUtilsExtendByBox(box, block);
    return true;
}

// The alignments place the origin relative to the block. A 200 by 40 text with both set to 1 spans
// (-100, -20) to (100, 20); with horizontal 2 and vertical 0 it spans (-200, -40) to (0, 0).
void AddTextBoxCorners(uint8_t horzAlign, uint8_t vertAlign, float width, float height, CBoundingBox& box)
{
    float x0 = 0.0f;
    if (horzAlign == 1)
        x0 = -width * 0.5f;
    else if (horzAlign == 2)
        x0 = -width;
    float y0 = 0.0f;
    if (vertAlign == 0)
        y0 = -height;
    else if (vertAlign == 1)
        y0 = -height * 0.5f;
    box.Extend(CVector3(x0, y0, 0.0f));
    box.Extend(CVector3(x0 + width, y0 + height, 0.0f));
}

bool CalculateModelBufferBox(CElement* model, CElementHub* hub)
{
    CElement* buffer = ModelBufferOf(model, hub);
    if (!buffer)
        return false;
    void* data = nullptr;
    int32_t bytes = 0;
    // Binary data takes precedence: if it is present but too short, the result is false and the
    // text form is not tried.
    if (buffer->GetArrayBytes(kModelUtilsBufferData, &data, &bytes, 1, nullptr))
        return ModelUtilsCalculateBBox(buffer, static_cast<const uint8_t*>(data), bytes);
    const TString* text = buffer->GetStringPtr(kModelUtilsModelData, nullptr, 1);
    if (text)
        return ModelUtilsCalculateBBoxFromString(buffer, *text);
    return false;
}

// Expects a 4-byte little-endian count, then records that each begin with x, y and z as floats.
// With a count of 0 it still stores the corners of an empty box and returns true.
bool ModelUtilsCalculateBBox(CElement* buffer, const uint8_t* data, int32_t bytes)
{
    if (!data || bytes < 4)
        return false;
    const int32_t stated = int32_t(ModelUtilsRead32(data));
    const int32_t present = (bytes - 4) / kModelUtilsRecordBytes;
    // Limits reading to whole records actually present: a stated 10 with room for 2 reads 2, and a
    // negative count reads none.
    const int32_t count = std::clamp(stated, 0, present);

    CBoundingBox box;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* record = data + 4 + size_t(i) * kModelUtilsRecordBytes;
        box.Extend(CVector3(ModelUtilsReadFloat(record), ModelUtilsReadFloat(record + 4),
                            ModelUtilsReadFloat(record + 8)));
    }
    StoreBufferCorners(buffer, box);
    return true;
}

bool ModelUtilsCalculateBBoxFromString(CElement* buffer, const TString& text)
{
    TStringVector tokens;
    SplitString(text, TString(" "), tokens);
    if (tokens.empty())
        return false;

    // The first token is the vertex count, hence the minus one: 17 tokens hold (17 - 1) / 8 = 2
    // vertices, starting at tokens 1 and 9. An incomplete last vertex is dropped.
    const int64_t present = int64_t(tokens.size() - 1) / kModelUtilsTokensPerVertex;
    const int64_t count = std::clamp<int64_t>(ModelUtilsParseInt(tokens[0]), 0, present);
    CBoundingBox box;
    for (int64_t i = 0; i < count; ++i)
    {
        const size_t first = 1 + size_t(i) * kModelUtilsTokensPerVertex;
        box.Extend(CVector3(ModelUtilsParseFloat(tokens[first]), ModelUtilsParseFloat(tokens[first + 1]),
                            ModelUtilsParseFloat(tokens[first + 2])));
    }
    StoreBufferCorners(buffer, box);
    return true;
}
} // namespace Vireo
