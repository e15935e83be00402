// Spline streams: whatever loads can be walked end to end.
#include "Base/Spline.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"

// Loads a spline from the raw input and, only if it reports itself valid, evaluates position and
// tangent at both ends and two inner parameters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CSpline spline;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.spline");
    const size_t read = spline.Load(stream);
    // Checked before the validity test, so it holds for rejected input too.
    FUZZ_CHECK(spline.GetPointCount() <= read);
    if (!spline.IsValid())
        return 0;
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        spline.GetPosition(t);
        spline.GetTangent(t);
    }
    return 0;
}
