// XML presentation files with their buffer file, through the kernel.
#include "Framework/VRXGFDeserializer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/TempFolder.h"

using namespace Vireo;

// The first part of the input becomes the buffer file and the second the XML. Folder and kernel
// are kept from one input to the next, while the presentation is created and deleted each time.
// Import's result is ignored: a malformed file only has to be survived.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    static CKernel kernel;
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data, size, 2);
    folder.Write("fuzz.rgf", std::string(parts[0]));
    const std::string path = folder.Write("fuzz.xgf", std::string(parts[1]));

    CPresentation* presentation = kernel.CreatePresentation("fuzz");
    CXGFDeserializer reader(&kernel);
    reader.Import(TString(path.c_str()), presentation);
    kernel.DeletePresentation(presentation);
    return 0;
}
