#pragma once

#include "Kernel/VRKernelSTL.h"

namespace Vireo
{
class CPresentation;

// Base of the presentation readers that the host provides; the kernel only
// calls Import. The readers add the rest of their interface.
class CImportStream
{
public:
    virtual ~CImportStream() = default;
    // Reads the named document into the presentation; true on success.
    virtual bool Import(const TString& name, CPresentation* presentation) = 0;
};
} // namespace Vireo
