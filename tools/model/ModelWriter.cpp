#include "ModelWriter.h"

#include "Base/Key.h"

#include <cstring>

namespace NModelTool
{
void CByteWriter::U16(uint16_t value)
{
    if (m_bigEndian)
        value = uint16_t(value << 8 | value >> 8);
    Raw(&value, 2);
}

void CByteWriter::U32(uint32_t value)
{
    if (m_bigEndian)
        value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
    Raw(&value, 4);
}

void CByteWriter::F32(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    U32(word);
}

void CByteWriter::Text(const std::string& text)
{
    U32(uint32_t(text.size()));
    Raw(text.data(), text.size());
}

void CByteWriter::Raw(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

std::vector<uint8_t> WriteModelFile(const SModelHeader& header, const std::vector<SBlockRecord>& blocks,
                                    bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.Text(header.tag);
    out.U32(header.major);
    out.U32(header.minor);
    out.U32(header.revision);
    for (float v : header.boundsMin)
        out.F32(v);
    for (float v : header.boundsMax)
        out.F32(v);
    out.U32(uint32_t(blocks.size()));
    for (const SBlockRecord& block : blocks)
    {
        out.U32(block.hash);
        out.Raw(block.body.data(), block.body.size());
        out.U32(block.check);
    }
    return std::move(out.Bytes());
}

std::vector<uint8_t> WriteMeshBody(const SMeshBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    const uint32_t words = body.stride / 4;
    out.U32(words ? uint32_t(body.vertexWords.size() / words) : 0);
    for (float word : body.vertexWords)
        out.F32(word);
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

SMeshBody MakeMeshBody(uint32_t vertexCount)
{
    SMeshBody body;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const float p = float(i);
        const float vertex[10] = {p, p, p, 0, 1, 0, 0.5f, 0.5f, 1, 1};
        body.vertexWords.insert(body.vertexWords.end(), vertex, vertex + 10);
    }
    for (uint32_t i = 0; i + 2 < vertexCount; i += 3)
        body.indices.insert(body.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    return body;
}

uint32_t MeshKindHash() { return MakeKeyFromString(std::string(kMeshKindName)); }
} // namespace NModelTool
