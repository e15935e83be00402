#include "Gui/GuiPresentation.h"

#include "Kernel/VRKernel.h"

CGuiPresentation::CGuiPresentation(Vireo::CKernel* kernel, const char* name)
    : Vireo::CPresentation(kernel->GetElementHub(), name), m_kernel(kernel)
{
}

CGuiPresentation::~CGuiPresentation()
{
    if (m_kernel)
        m_kernel->RemovePresentation(this);
}
