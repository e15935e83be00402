#pragma once
#include "Base/Vector.h"

class CMatrix4f;

#include <mutex>
#include <vector>

namespace NGraphicsEngine
{
class IRenderEngine;

// The debug primitive renderer's batches. Drawing them comes with its own
// passes; until then the batches collect and are emptied every frame.
class PrimitiveRendererImpl
{
public:
    enum EBatch
    {
        E_LINES,
        E_OVERLAY_LINES,
        E_TRIANGLES,
        E_OVERLAY_TRIANGLES,
        E_TEXT,
        E_BATCH_COUNT
    };
    struct SVertex
    {
        CVector3f position;
        float colour[4];
    };

    explicit PrimitiveRendererImpl(IRenderEngine& engine) : m_engine(engine) {}

    void AddLine(const CVector3f& a, const CVector3f& b, const float colourA[4], const float colourB[4]);
    void AddOverlayLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                        const float colourB[4]);
    // The twelve edges of the box from min to max, placed by the matrix.
    void AddOrientedBox(const CVector3f& min, const CVector3f& max, const CMatrix4f& matrix,
                        const float colour[4]);
    void Draw() {}
    void Clear();
    void FinishFrame() {}
    size_t GetVertexCount(EBatch batch) const;
    std::mutex& GetLock() { return m_lock; }

private:
    void Append(EBatch batch, const CVector3f& a, const CVector3f& b, const float colourA[4],
                const float colourB[4]);

    IRenderEngine& m_engine;
    mutable std::mutex m_lock;
    std::vector<SVertex> m_batches[E_BATCH_COUNT];
};
} // namespace NGraphicsEngine
