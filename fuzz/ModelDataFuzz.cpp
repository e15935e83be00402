// Packed and textual model vertex data behind a model buffer's bounding box.
#include "FuzzSupport/FuzzSupport.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRModelUtils.h"

using namespace Vireo;

// Hands the same bytes to the binary bounding-box routine and then, as a string, to the text one.
// Both work on one buffer element kept for the whole process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static CElementHub hub;
    static CElement* const buffer = [] {
        RegisterAttributeTypes(&hub.GetVariantHeap());
        return hub.CreateElement("modelbuffer", 1);
    }();
    // Clamped before the cast, so a huge size cannot turn negative.
    const int32_t bytes = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
    ModelUtilsCalculateBBox(buffer, data, bytes);
    const TString text(reinterpret_cast<const char*>(data), size);
    ModelUtilsCalculateBBoxFromString(buffer, text);
    return 0;
}
