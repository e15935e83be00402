#pragma once
// Debug primitives: lines, crosses, boxes, circles and screen-space lines and
// triangles, drawn without owning render blocks. Colours are red, green,
// blue, alpha in 0..1; 2D points are 0..1 from the viewport's left and top.
#include "Base/Color.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderObject.h"

#include <mutex>
#include <vector>

class IPrimitiveRenderer
{
public:
    virtual ~IPrimitiveRenderer() = default;
    virtual void AddLine(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) = 0;
    virtual void AddLine2D(const CVector2f& a, const CVector2f& b, CColor4f colourA, CColor4f colourB) = 0;
    virtual void AddLineNoDepth(const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                CColor4f colourB) = 0;
    virtual void AddTriangleOutline2D(const CVector2f& a, const CVector2f& b, const CVector2f& c,
                                      CColor4f colourA, CColor4f colourB, CColor4f colourC) = 0;
    virtual void AddTriangle2D(const CVector2f& a, const CVector2f& b, const CVector2f& c, CColor4f colourA,
                               CColor4f colourB, CColor4f colourC) = 0;
    virtual void AddRectOutline2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) = 0;
    virtual void AddRect2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) = 0;
    virtual void AddAxes(const CMatrix4f& matrix, float length) = 0;
    virtual void AddCross(const CVector3f& point, float halfSize, CColor4f colour) = 0;
    virtual void AddBox(const CVector3f& minimum, const CVector3f& maximum, CColor4f colour) = 0;
    virtual void AddOrientedBox(const CVector3f& minimum, const CVector3f& maximum, const CMatrix4f& matrix,
                                CColor4f colour) = 0;
    virtual void AddOverlayLine(const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                CColor4f colourB) = 0;
    virtual void AddOverlayAxes(const CMatrix4f& matrix, float length) = 0;
    virtual void AddOverlayCircle(const CMatrix4f& matrix, float radius, CColor4f colour) = 0;
    virtual void AddOverlayOrientedBox(const CMatrix4f& matrix, const CVector3f& minimum,
                                       const CVector3f& maximum, CColor4f colour) = 0;
};

namespace NGraphicsEngine
{
class IRenderEngine;
class CRenderPass;

// The render engine's primitive renderer. Additions from any thread gather
// in five batches; the frame's submission flushes them into line and
// triangle blocks of the debug passes and empties them. Three sets of render
// objects take turns, so a set being drawn is not refilled.
class PrimitiveRendererImpl : public IPrimitiveRenderer
{
public:
    enum EBatch
    {
        E_OVERLAY,
        E_LINES,
        E_ON_TOP_LINES,
        E_SCREEN_TRIANGLES,
        E_SCREEN_LINES,
        E_BATCH_COUNT
    };
    static constexpr int kRingSize = 3;
    static constexpr int32_t kDebugPassId = -87;

    explicit PrimitiveRendererImpl(IRenderEngine& engine);
    ~PrimitiveRendererImpl() override;
    PrimitiveRendererImpl(const PrimitiveRendererImpl&) = delete;
    PrimitiveRendererImpl& operator=(const PrimitiveRendererImpl&) = delete;

    void AddLine(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override;
    void AddLine2D(const CVector2f& a, const CVector2f& b, CColor4f colourA, CColor4f colourB) override;
    void AddLineNoDepth(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override;
    void AddTriangleOutline2D(const CVector2f& a, const CVector2f& b, const CVector2f& c, CColor4f colourA,
                              CColor4f colourB, CColor4f colourC) override;
    void AddTriangle2D(const CVector2f& a, const CVector2f& b, const CVector2f& c, CColor4f colourA,
                       CColor4f colourB, CColor4f colourC) override;
    void AddRectOutline2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) override;
    void AddRect2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) override;
    void AddAxes(const CMatrix4f& matrix, float length) override;
    void AddCross(const CVector3f& point, float halfSize, CColor4f colour) override;
    void AddBox(const CVector3f& minimum, const CVector3f& maximum, CColor4f colour) override;
    void AddOrientedBox(const CVector3f& minimum, const CVector3f& maximum, const CMatrix4f& matrix,
                        CColor4f colour) override;
    void AddOverlayLine(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override;
    void AddOverlayAxes(const CMatrix4f& matrix, float length) override;
    void AddOverlayCircle(const CMatrix4f& matrix, float radius, CColor4f colour) override;
    void AddOverlayOrientedBox(const CMatrix4f& matrix, const CVector3f& minimum, const CVector3f& maximum,
                               CColor4f colour) override;
    void AddOverlayCross(const CVector3f& point, float halfSize, CColor4f colour);
    // The rectangle in the plane y = a.y; b.y is not used.
    void AddOverlayGroundRect(const CVector3f& a, const CVector3f& b, CColor4f colour);

    // Refills the next set of the ring from the batches and hands its
    // instances to the passes.
    void Flush();
    // Empties the batches and gives their storage back.
    void Clear();

    // A copy of a batch's vertices, taken under the lock.
    std::vector<SGenericVertex> GetVertices(EBatch batch) const;
    CRenderPass* GetDebugPass() const { return m_debugPass; }
    CRenderPass* GetScreenPass() const { return m_screenPass; }
    const SRenderObject& GetRenderObject(int set, EBatch batch) const { return m_objects[set][batch]; }

private:
    struct SPoint
    {
        CVector3f position;
        CColor4f colour;
    };
    void Append(EBatch batch, std::initializer_list<SPoint> points);
    void AddLineTo(EBatch batch, const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB);
    void AddAxesTo(EBatch batch, const CMatrix4f& matrix, float length);
    void AddCrossTo(EBatch batch, const CVector3f& p, float s, CColor4f colour);
    void AddBoxEdges(EBatch batch, const CVector3f corners[8], CColor4f colour);
    void AddOrientedBoxTo(EBatch batch, const CVector3f& minimum, const CVector3f& maximum,
                          const CMatrix4f& matrix, CColor4f colour);
    CRenderPass* PassOf(EBatch batch) const;

    IRenderEngine& m_engine;
    mutable std::mutex m_lock;
    SRenderObject m_objects[kRingSize][E_BATCH_COUNT];
    int m_nextSet = 0;
    CRenderPass* m_debugPass = nullptr;
    CRenderPass* m_screenPass = nullptr;
    CGenericRenderBlock m_batches[E_BATCH_COUNT];
    SGenericVertex m_templates[E_BATCH_COUNT] = {};
};
} // namespace NGraphicsEngine
