// Save images: a refused image leaves the container empty; an accepted one
// gives every object's fields from inside the image and writes back the same.
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <algorithm>

namespace
{
void Check(const uint8_t* data, size_t size)
{
    CSaveContainer container;
    container.BeginObject(9, 9);
    const int32_t value = 9;
    container.WriteField(1, &value, sizeof(value));
    container.EndObject();
    if (!container.LoadImage(data, size))
    {
        FUZZ_CHECK(container.GetEntries().empty());
        FUZZ_CHECK(container.GetDataUsed() == 0);
        return;
    }
    const std::vector<CSaveContainer::STocEntry> entries = container.GetEntries();
    for (const CSaveContainer::STocEntry& entry : entries)
    {
        if (!container.OpenObject(entry.keyLow, entry.keyHigh))
            continue;
        for (uint16_t id = 0; id < 8; ++id)
        {
            CSaveContainer::SFieldInfo field;
            if (container.FindField(id, field))
                FUZZ_CHECK(uint64_t{field.offset} + field.size <= CSaveContainer::kDataCapacity);
        }
    }
    const std::vector<uint8_t> image = container.GetImage();
    CSaveContainer again;
    FUZZ_CHECK(again.LoadImage(image.data(), image.size()));
    FUZZ_CHECK(again.GetImage() == image);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    Check(data, size);
    // Whole images are large: the input also stands for the head of one,
    // the rest zero, so that small inputs reach the table walk.
    std::vector<uint8_t> whole(CSaveContainer::kImageSize, 0);
    std::copy_n(data, std::min(size, whole.size()), whole.begin());
    Check(whole.data(), whole.size());
    return 0;
}
