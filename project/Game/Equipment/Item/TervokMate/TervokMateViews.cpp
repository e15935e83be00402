#include "Game/Equipment/Item/TervokMate/TervokMateViews.h"

#include "Game/Equipment/Item/TervokMate/TervokMate.h"

void CClueView::Update(float, const CVector3f&, const CVector3f&)
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_IDENTIFY, CTervokMate::QUAD_BACK);
}

void CNewTrailView::Update(float, const CVector3f&, const CVector3f&)
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_ACCEPT, CTervokMate::QUAD_CANCEL);
}
