#include "Graphics/PrimitiveRenderer.h"

namespace NGraphicsEngine
{
void PrimitiveRendererImpl::Append(EBatch batch, const CVector3f& a, const CVector3f& b,
                                   const float colourA[4], const float colourB[4])
{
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
