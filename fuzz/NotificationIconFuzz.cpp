// Notice pictures: files fetched from the service's addresses into the icon
// cache, checked before the UI is handed them; an unreadable one is deleted.
#include "FuzzSupport/FuzzSupport.h"
#include "Online/QuilmNotifications.h"
#include "TestSupport/TempFolder.h"

#include <FreeImage.h>

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    static CQuilmNotifications store;
    const std::string path = folder.Write("icon.jpg", std::string(reinterpret_cast<const char*>(data), size));
    const bool readable = CQuilmNotifications::IsReadablePicture(path);
    if (readable)
    {
        // What passes is a picture of a side the cache takes.
        const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
        FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
        FUZZ_CHECK(header != nullptr);
        FUZZ_CHECK(FreeImage_GetWidth(header) > 0 && FreeImage_GetWidth(header) <= CQuilmNotifications::kMaxIconSide);
        FUZZ_CHECK(FreeImage_GetHeight(header) > 0 &&
                   FreeImage_GetHeight(header) <= CQuilmNotifications::kMaxIconSide);
        FreeImage_Unload(header);
    }
    // Loading keeps a readable file and deletes any other.
    store.LoadIcon("fuzz", path, false);
    FUZZ_CHECK(std::filesystem::exists(path) == readable);
    return 0;
}
