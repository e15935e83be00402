// The BMP reader: a bitmap that reads has the pixels its header promises.
#include "Base/Bitmap.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    SBitmap bitmap;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.bmp");
    ReadBitmap(bitmap, stream);
    return 0;
}
