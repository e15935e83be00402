/*
 * Collects coloured lines as vertex pairs, with plain and overlay lines in separate batches. Boxes
 * are broken down into plain lines, and whatever is added passes through Append. One mutex guards
 * the batches, so several threads can add, count and clear.
 */
#include "Graphics/PrimitiveRenderer.h"

#include "Base/Matrix.h"

namespace NGraphicsEngine
{
void PrimitiveRendererImpl::Append(EBatch batch, const CVector3f& a, const CVector3f& b,
                                   const float colourA[4], const float colourB[4])
{
    // One lock covers both vertices, so no other thread can split a pair. The mutex is not
    // recursive, so callers must not already hold it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_batches[batch].push_back({a, {colourA[0], colourA[1], colourA[2], colourA[3]}});
    m_batches[batch].push_back({b, {colourB[0], colourB[1], colourB[2], colourB[3]}});
}

void PrimitiveRendererImpl::AddLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                                    const float colourB[4])
{
    Append(E_LINES, a, b, colourA, colourB);
}

void PrimitiveRendererImpl::AddOverlayLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                                           const float colourB[4])
{
    Append(E_OVERLAY_LINES, a, b, colourA, colourB);
}

void PrimitiveRendererImpl::AddOrientedBox(const CVector3f& min, const CVector3f& max,
                                           const CMatrix4f& matrix, const float colour[4])
{
    // Corner i takes max on the axes whose bit is set.
    CVector3f corners[8];
    for (int i = 0; i < 8; ++i)
    {
        const CVector3f local((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        corners[i] = CVector3f::TransformCoord(local, matrix);
    }
    // Edges join corners that differ in one bit. Starting where that bit is clear adds an edge
    // once: corner 0 links to 1, 2 and 4, corner 7 to none, giving 12 edges or 24 vertices.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                Append(E_LINES, corners[i], corners[i | bit], colour, colour);
}

void PrimitiveRendererImpl::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& batch : m_batches)
        batch.clear();
}

size_t PrimitiveRendererImpl::GetVertexCount(EBatch batch) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_batches[batch].size();
}
} // namespace NGraphicsEngine
