/*
 * Splits debug drawing into a front that callers can keep and a replaceable target behind it. A
 * draw call on the forwarding renderer loads the current target pointer once and passes its
 * arguments on unchanged; nothing is queued here. The null renderer is a target whose methods do
 * nothing, which spares the forwarding code a null test. Primitives and text have separate target
 * pointers, and only the primitive one has a setter. The pointers are atomic, so a thread that
 * draws during a replacement reads either the old target or the new one.
 */
#pragma once
// Debug drawing that is valid at any time: before the render engine exists,
// while it runs and after it is gone. Both objects are constant-initialised
// statics, complete before any code runs.
#include "Graphics/PrimitiveRenderer.h"

#include <atomic>
#include <cstdint>

// Text has an interface of its own, apart from the primitives, so that the two kinds of call can
// go to different objects.
class ITextRenderer
{
public:
    virtual ~ITextRenderer() = default;
    virtual void AddText(int32_t a, int32_t b, int32_t c, int32_t d, float e) = 0;
    virtual void AddText2(int32_t a, int32_t b, int32_t c, int32_t d, float e) = 0;
};

namespace NDebugRendererStatic
{
// Draws nothing, from any thread.
class CNullRenderer : public IPrimitiveRenderer, public ITextRenderer
{
public:
    // The constexpr constructor is what allows a constinit static of this type; a member that
    // needs code at run time to set it up would break that definition.
    constexpr CNullRenderer() = default;
    void AddLine(const CVector3f&, const CVector3f&, CColor4f, CColor4f) override {}
    void AddLine2D(const CVector2f&, const CVector2f&, CColor4f, CColor4f) override {}
    void AddLineNoDepth(const CVector3f&, const CVector3f&, CColor4f, CColor4f) override {}
    void AddTriangleOutline2D(const CVector2f&, const CVector2f&, const CVector2f&, CColor4f, CColor4f,
                              CColor4f) override
    {
    }
    void AddTriangle2D(const CVector2f&, const CVector2f&, const CVector2f&, CColor4f, CColor4f,
                       CColor4f) override
    {
    }
    void AddRectOutline2D(const CVector2f&, const CVector2f&, CColor4f) override {}
    void AddRect2D(const CVector2f&, const CVector2f&, CColor4f) override {}
    void AddAxes(const CMatrix4f&, float) override {}
    void AddCross(const CVector3f&, float, CColor4f) override {}
    void AddBox(const CVector3f&, const CVector3f&, CColor4f) override {}
    void AddOrientedBox(const CVector3f&, const CVector3f&, const CMatrix4f&, CColor4f) override {}
    void AddOverlayLine(const CVector3f&, const CVector3f&, CColor4f, CColor4f) override {}
    void AddOverlayAxes(const CMatrix4f&, float) override {}
    void AddOverlayCircle(const CMatrix4f&, float, CColor4f) override {}
    void AddOverlayOrientedBox(const CMatrix4f&, const CVector3f&, const CVector3f&, CColor4f) override {}
    void AddText(int32_t, int32_t, int32_t, int32_t, float) override {}
    void AddText2(int32_t, int32_t, int32_t, int32_t, float) override {}
};

CNullRenderer& GetNullRenderer();
} // namespace NDebugRendererStatic

// Forwards every call to its current targets, the null renderer unless the
// render engine's primitive renderer has installed itself.
class CDebugRenderer : public IPrimitiveRenderer, public ITextRenderer
{
public:
    // Both pointers must be non-null, since the forwarding methods dereference them without a
    // test. The targets are not owned and must outlive their use here. Being constexpr, the
    // constructor also accepts the address of another static at compile time.
    constexpr CDebugRenderer(IPrimitiveRenderer* primitives, ITextRenderer* text)
        : m_primitives(primitives), m_text(text)
    {
    }

    void AddLine(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override
    {
        // The target is fetched anew for each call, so two calls in a row may reach different
        // renderers if a replacement falls between them. The other forwarding methods work the
        // same way.
        Primitives().AddLine(a, b, colourA, colourB);
    }
    void AddLine2D(const CVector2f& a, const CVector2f& b, CColor4f colourA, CColor4f colourB) override
    {
        Primitives().AddLine2D(a, b, colourA, colourB);
    }
    void AddLineNoDepth(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override
    {
        Primitives().AddLineNoDepth(a, b, colourA, colourB);
    }
    void AddTriangleOutline2D(const CVector2f& a, const CVector2f& b, const CVector2f& c, CColor4f colourA,
                              CColor4f colourB, CColor4f colourC) override
    {
        Primitives().AddTriangleOutline2D(a, b, c, colourA, colourB, colourC);
    }
    void AddTriangle2D(const CVector2f& a, const CVector2f& b, const CVector2f& c, CColor4f colourA,
                       CColor4f colourB, CColor4f colourC) override
    {
        Primitives().AddTriangle2D(a, b, c, colourA, colourB, colourC);
    }
    void AddRectOutline2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) override
    {
        Primitives().AddRectOutline2D(minimum, maximum, colour);
    }
    void AddRect2D(const CVector2f& minimum, const CVector2f& maximum, CColor4f colour) override
    {
        Primitives().AddRect2D(minimum, maximum, colour);
    }
    void AddAxes(const CMatrix4f& matrix, float length) override { Primitives().AddAxes(matrix, length); }
    void AddCross(const CVector3f& point, float halfSize, CColor4f colour) override
    {
        Primitives().AddCross(point, halfSize, colour);
    }
    void AddBox(const CVector3f& minimum, const CVector3f& maximum, CColor4f colour) override
    {
        Primitives().AddBox(minimum, maximum, colour);
    }
    void AddOrientedBox(const CVector3f& minimum, const CVector3f& maximum, const CMatrix4f& matrix,
                        CColor4f colour) override
    {
        Primitives().AddOrientedBox(minimum, maximum, matrix, colour);
    }
    void AddOverlayLine(const CVector3f& a, const CVector3f& b, CColor4f colourA, CColor4f colourB) override
    {
        Primitives().AddOverlayLine(a, b, colourA, colourB);
    }
    void AddOverlayAxes(const CMatrix4f& matrix, float length) override
    {
        Primitives().AddOverlayAxes(matrix, length);
    }
    void AddOverlayCircle(const CMatrix4f& matrix, float radius, CColor4f colour) override
    {
        Primitives().AddOverlayCircle(matrix, radius, colour);
    }
    void AddOverlayOrientedBox(const CMatrix4f& matrix, const CVector3f& minimum, const CVector3f& maximum,
                               CColor4f colour) override
    {
        Primitives().AddOverlayOrientedBox(matrix, minimum, maximum, colour);
    }
    void AddText(int32_t a, int32_t b, int32_t c, int32_t d, float e) override
    {
        // Text calls go through their own pointer, so installing a primitive renderer does not
        // redirect them.
        Text().AddText(a, b, c, d, e);
    }
    void AddText2(int32_t a, int32_t b, int32_t c, int32_t d, float e) override
    {
        Text().AddText2(a, b, c, d, e);
    }

    // Only the primitive renderer's construction and destruction change it.
    void SetPrimitiveTarget(IPrimitiveRenderer* target)
    {
        // Release order pairs with the acquire load in GetPrimitiveTarget: a thread that sees the
        // new pointer also sees the writes made to the target before it was installed. To
        // uninstall, store the null renderer, not a null pointer. The store does not wait for
        // calls already running on the old target.
        m_primitives.store(target, std::memory_order_release);
    }
    IPrimitiveRenderer* GetPrimitiveTarget() const { return m_primitives.load(std::memory_order_acquire); }

private:
    // Relies on the rule that a target is always installed; the reference is meant for one call
    // and should not be kept, as the target may change afterwards.
    IPrimitiveRenderer& Primitives() const { return *GetPrimitiveTarget(); }
    ITextRenderer& Text() const { return *m_text.load(std::memory_order_acquire); }

    std::atomic<IPrimitiveRenderer*> m_primitives;
    // Set by the constructor alone; no method of this class stores to it later.
    std::atomic<ITextRenderer*> m_text;
};

// The process-wide debug renderer; its primitive target is the current
// primitive renderer.
CDebugRenderer& GetDebugRenderer();
