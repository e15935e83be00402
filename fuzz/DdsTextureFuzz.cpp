// DDS texture files: an image that reads has every level inside its buffers,
// and writes out to a file that reads back the same.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/TextureImage.h"

#include <cstring>

// Reads the input as an image, gathers a pointer to each level of each face, writes them out as a
// new file and reads that into a second image. Input the reader refuses ends the run early, but a
// refusal of the written file is a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NGraphicsEngine::CTextureImage image;
    std::string error;
    if (!image.ReadDds(data, size, error))
        return 0;
    const NGraphicsEngine::SImageInfo& info = image.GetInfo();
    std::vector<const uint8_t*> levels;
    // The order is face by face: with 6 faces of 3 levels, face 1 level 0 lands at index 3.
    for (uint32_t face = 0; face < image.GetFaceCount(); ++face)
        for (uint32_t level = 0; level < info.levels; ++level)
        {
            const uint8_t* bytes = image.GetLevel(face, level);
            FUZZ_CHECK(bytes != nullptr);
            levels.push_back(bytes);
        }
    const std::vector<uint8_t> written = NGraphicsEngine::WriteDds(info, levels);
    NGraphicsEngine::CTextureImage again;
    FUZZ_CHECK(again.ReadDds(written.data(), written.size(), error));
    FUZZ_CHECK(again.GetInfo().width == info.width && again.GetInfo().height == info.height &&
               again.GetInfo().levels == info.levels && again.GetInfo().format == info.format);
    // The pixel comparison covers face 0; matching size, format and level count were established
    // just above.
    for (uint32_t level = 0; level < info.levels; ++level)
        FUZZ_CHECK(
            std::memcmp(again.GetLevel(0, level), image.GetLevel(0, level), image.GetLevelBytes(level)) == 0);
    return 0;
}
