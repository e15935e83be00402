// AI sound event files ("aisoundevents.bin", "soundeventmap.bin"): what the
// sound event system makes of a file that parses, read as both the events
// file and the group map, as its start-up does with the two.
#include "AI/AISoundEventBaseSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"

namespace NAISoundEventsFuzz
{
class CFuzzSoundEvents final : public NVumAI::CAISoundEventBaseSystem
{
public:
    void PlayDueSounds(float) override {}
    bool IsSpeakerExcluded(const SSoundEventRequest&) override { return false; }
};
} // namespace NAISoundEventsFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer root;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>> file;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "aisoundevents.bin");
    if (!file.LoadBinary(stream, root))
        return 0;
    NAISoundEventsFuzz::CFuzzSoundEvents system;
    system.ReadEvents(root);
    system.ReadGroups(root);
    return 0;
}
