#include "Graphics/PrimitiveRenderer.h"

#include "Graphics/DebugRenderer.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"

#include <cmath>
#include <new>

namespace NGraphicsEngine
{
namespace
{
const CColor4f kRed{1, 0, 0, 1};
const CColor4f kGreen{0, 1, 0, 1};
const CColor4f kBlue{0, 0, 1, 1};

// Screen points sit at z = -1, which the kinds' screen matrices put in front.
CVector3f ScreenPoint(const CVector2f& p) { return {p.x, p.y, -1.0f}; }

// The block each batch draws with: lines, except the screen triangles.
IRenderBlock* MakeBatchBlock(PrimitiveRendererImpl::EBatch batch)
{
    if (batch == PrimitiveRendererImpl::E_SCREEN_TRIANGLES)
    {
        auto* triangles = new (std::nothrow) CRenderBlockTriangle();
        if (triangles)
            triangles->screenSpace = 1;
        return triangles;
    }
    auto* lines = new (std::nothrow) CRenderBlockLine();
    if (!lines)
        return nullptr;
    lines->screenSpace = batch == PrimitiveRendererImpl::E_SCREEN_LINES ? 1 : 0;
    lines->depthTest = batch == PrimitiveRendererImpl::E_ON_TOP_LINES ? 0 : 1;
    return lines;
}
} // namespace

PrimitiveRendererImpl::PrimitiveRendererImpl(IRenderEngine& engine) : m_engine(engine)
{
    m_debugPass = engine.CreateRenderPass(kDebugPassId, true);
    m_screenPass = engine.CreateRenderPassLast(kDebugPassId, true);
    for (CRenderPass* pass : {m_debugPass, m_screenPass})
        if (pass)
            pass->SetSorted(false);
    for (auto& set : m_objects)
        for (int batch = 0; batch < E_BATCH_COUNT; ++batch)
            InitRenderObject(set[batch], MakeBatchBlock(EBatch(batch)));
    GetDebugRenderer().SetPrimitiveTarget(this);
}

PrimitiveRendererImpl::~PrimitiveRendererImpl()
{
    if (GetDebugRenderer().GetPrimitiveTarget() == this)
        GetDebugRenderer().SetPrimitiveTarget(&NDebugRendererStatic::GetNullRenderer());
    Clear();
    for (auto& set : m_objects)
        for (SRenderObject& object : set)
            ReleaseRenderBlockInstance(object);
}

void PrimitiveRendererImpl::Append(EBatch batch, std::initializer_list<SPoint> points)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SGenericVertex& vertex = m_templates[batch];
    for (const SPoint& point : points)
    {
        vertex.position[0] = point.position.x;
        vertex.position[1] = point.position.y;
        vertex.position[2] = point.position.z;
        vertex.colour[0] = point.colour.r;
        vertex.colour[1] = point.colour.g;
        vertex.colour[2] = point.colour.b;
        vertex.colour[3] = point.colour.a;
        m_batches[batch].vertices.push_back(vertex);
    }
}

void PrimitiveRendererImpl::AddLineTo(EBatch batch, const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                      CColor4f colourB)
{
    Append(batch, {{a, colourA}, {b, colourB}});
}

void PrimitiveRendererImpl::AddLine(const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                    CColor4f colourB)
{
    AddLineTo(E_LINES, a, b, colourA, colourB);
}

void PrimitiveRendererImpl::AddLine2D(const CVector2f& a, const CVector2f& b, CColor4f colourA,
                                      CColor4f colourB)
{
    AddLineTo(E_SCREEN_LINES, ScreenPoint(a), ScreenPoint(b), colourA, colourB);
}

void PrimitiveRendererImpl::AddLineNoDepth(const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                           CColor4f colourB)
{
    AddLineTo(E_ON_TOP_LINES, a, b, colourA, colourB);
}

void PrimitiveRendererImpl::AddTriangleOutline2D(const CVector2f& a, const CVector2f& b, const CVector2f& c,
                                                 CColor4f colourA, CColor4f colourB, CColor4f colourC)
{
    AddLine2D(a, b, colourA, colourB);
    AddLine2D(b, c, colourB, colourC);
    AddLine2D(c, a, colourC, colourA);
}

void PrimitiveRendererImpl::AddTriangle2D(const CVector2f& a, const CVector2f& b, const CVector2f& c,
                                          CColor4f colourA, CColor4f colourB, CColor4f colourC)
{
    Append(E_SCREEN_TRIANGLES,
           {{ScreenPoint(a), colourA}, {ScreenPoint(b), colourB}, {ScreenPoint(c), colourC}});
}

void PrimitiveRendererImpl::AddRectOutline2D(const CVector2f& lo, const CVector2f& hi, CColor4f colour)
{
    const CVector2f corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    for (int k = 0; k < 4; ++k)
        AddLine2D(corners[k], corners[(k + 1) % 4], colour, colour);
}

void PrimitiveRendererImpl::AddRect2D(const CVector2f& lo, const CVector2f& hi, CColor4f colour)
{
    AddTriangle2D(lo, {hi.x, lo.y}, hi, colour, colour, colour);
    AddTriangle2D(lo, hi, {lo.x, hi.y}, colour, colour, colour);
}

void PrimitiveRendererImpl::AddAxesTo(EBatch batch, const CMatrix4f& matrix, float length)
{
    const CVector3f origin = matrix.GetTranslation();
    const CColor4f colours[3] = {kRed, kGreen, kBlue};
    for (int axis = 0; axis < 3; ++axis)
        AddLineTo(batch, origin, origin + matrix.GetRow(axis) * length, colours[axis], colours[axis]);
}

void PrimitiveRendererImpl::AddAxes(const CMatrix4f& matrix, float length)
{
    AddAxesTo(E_LINES, matrix, length);
}

void PrimitiveRendererImpl::AddCrossTo(EBatch batch, const CVector3f& p, float s, CColor4f colour)
{
    const float d = s * 0.707f;
    const CVector3f ends[9][2] = {
        {{p.x - s, p.y, p.z}, {p.x + s, p.y, p.z}},
        {{p.x, p.y - s, p.z}, {p.x, p.y + s, p.z}},
        {{p.x, p.y, p.z - s}, {p.x, p.y, p.z + s}},
        {{p.x, p.y - d, p.z - d}, {p.x, p.y + d, p.z + d}},
        {{p.x - d, p.y, p.z - d}, {p.x + d, p.y, p.z + d}},
        {{p.x - d, p.y - d, p.z}, {p.x + d, p.y + d, p.z}},
        {{p.x, p.y - d, p.z + d}, {p.x, p.y + d, p.z - d}},
        {{p.x - d, p.y, p.z + d}, {p.x + d, p.y, p.z - d}},
        {{p.x - d, p.y + d, p.z}, {p.x + d, p.y - d, p.z}},
    };
    for (const auto& line : ends)
        AddLineTo(batch, line[0], line[1], colour, colour);
}

void PrimitiveRendererImpl::AddCross(const CVector3f& point, float halfSize, CColor4f colour)
{
    AddCrossTo(E_LINES, point, halfSize, colour);
}

void PrimitiveRendererImpl::AddBoxEdges(EBatch batch, const CVector3f corners[8], CColor4f colour)
{
    // Corner k has bit 0 for x, bit 1 for y and bit 2 for z at the maximum.
    for (int k = 0; k < 8; ++k)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(k & bit))
                AddLineTo(batch, corners[k], corners[k | bit], colour, colour);
}

void PrimitiveRendererImpl::AddBox(const CVector3f& lo, const CVector3f& hi, CColor4f colour)
{
    AddOrientedBoxTo(E_LINES, lo, hi, CMatrix4f(), colour);
}

void PrimitiveRendererImpl::AddOrientedBoxTo(EBatch batch, const CVector3f& lo, const CVector3f& hi,
                                             const CMatrix4f& matrix, CColor4f colour)
{
    CVector3f corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = CVector3f::TransformCoord(
            {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z}, matrix);
    AddBoxEdges(batch, corners, colour);
}

void PrimitiveRendererImpl::AddOrientedBox(const CVector3f& lo, const CVector3f& hi, const CMatrix4f& matrix,
                                           CColor4f colour)
{
    AddOrientedBoxTo(E_LINES, lo, hi, matrix, colour);
}

void PrimitiveRendererImpl::AddOverlayLine(const CVector3f& a, const CVector3f& b, CColor4f colourA,
                                           CColor4f colourB)
{
    AddLineTo(E_OVERLAY, a, b, colourA, colourB);
}

void PrimitiveRendererImpl::AddOverlayAxes(const CMatrix4f& matrix, float length)
{
    AddAxesTo(E_OVERLAY, matrix, length);
}

void PrimitiveRendererImpl::AddOverlayCircle(const CMatrix4f& matrix, float radius, CColor4f colour)
{
    constexpr float kPi = 3.14159265358979f;
    constexpr int kSegments = 16;
    CVector3f previous;
    // Sixteen segments from seventeen points, the last one back at the first.
    for (int k = 0; k <= kSegments; ++k)
    {
        const float a = k == kSegments ? 0.0f : float(k) * kPi / 8.0f;
        const CVector3f point =
            CVector3f::TransformCoord({std::sin(a) * radius, std::cos(a) * radius, 0.0f}, matrix);
        if (k > 0)
            AddOverlayLine(previous, point, colour, colour);
        previous = point;
    }
}

void PrimitiveRendererImpl::AddOverlayOrientedBox(const CMatrix4f& matrix, const CVector3f& lo,
                                                  const CVector3f& hi, CColor4f colour)
{
    AddOrientedBoxTo(E_OVERLAY, lo, hi, matrix, colour);
}

void PrimitiveRendererImpl::AddOverlayCross(const CVector3f& point, float halfSize, CColor4f colour)
{
    AddCrossTo(E_OVERLAY, point, halfSize, colour);
}

void PrimitiveRendererImpl::AddOverlayGroundRect(const CVector3f& a, const CVector3f& b, CColor4f colour)
{
    const CVector3f corners[4] = {a, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}};
    for (int k = 0; k < 4; ++k)
        AddOverlayLine(corners[k], corners[(k + 1) % 4], colour, colour);
}

CRenderPass* PrimitiveRendererImpl::PassOf(EBatch batch) const
{
    switch (batch)
    {
    case E_OVERLAY:
        return m_engine.GetOverlayPass();
    case E_LINES:
    case E_ON_TOP_LINES:
        return m_debugPass;
    default:
        return m_screenPass;
    }
}

void PrimitiveRendererImpl::Flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int set = m_nextSet;
    m_nextSet = (set + 1) % kRingSize;
    for (EBatch batch : {E_OVERLAY, E_LINES, E_ON_TOP_LINES, E_SCREEN_TRIANGLES, E_SCREEN_LINES})
    {
        SRenderObject& object = m_objects[set][batch];
        CRenderPass* pass = PassOf(batch);
        if (m_batches[batch].vertices.empty() || !object.block || !object.instance || !pass)
            continue;
        object.block->CreateFromGeneric(m_batches[batch]);
        pass->AddInstance(object.instance, false, false);
    }
}

void PrimitiveRendererImpl::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (CGenericRenderBlock& batch : m_batches)
        std::vector<SGenericVertex>().swap(batch.vertices);
}

std::vector<SGenericVertex> PrimitiveRendererImpl::GetVertices(EBatch batch) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_batches[batch].vertices;
}
} // namespace NGraphicsEngine
