#pragma once
#include "Game/Equipment/Item/TervokMate/MiniGameView.h"
#include "Game/Equipment/Item/TervokMate/TervokMateView.h"

// View 1: the identified clue. Its page comes with the tracking; until then
// it shows the soft keys only.
class CClueView final : public CView
{
public:
    using CView::CView;
    void Reset() override {}
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
};

// View 2: the question whether to follow a new trail.
class CNewTrailView final : public CView
{
public:
    using CView::CView;
    void Reset() override {}
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
};
