/*
 * Gives each screen of the device its display and device as borrowed pointers, which must outlive
 * it. A screen has to supply Reset and Update, while Enter and Leave do nothing by default.
 */
#pragma once
#include "Base/Vector.h"

struct SGpsDisplay;
class CTervokMate;

// One screen of the GPS device.
class CView
{
public:
    CView(SGpsDisplay& display, CTervokMate& device) : m_viewDisplay(&display), m_viewDevice(&device) {}
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void Reset() = 0;
    virtual void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) = 0;
    virtual void Enter() {}
    virtual void Leave() {}

protected:
    SGpsDisplay* m_viewDisplay;
    CTervokMate* m_viewDevice;
};
