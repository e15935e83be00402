// Sample banks and the sound project (the first byte picks the reader).
#include "FuzzSupport/FuzzSupport.h"
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    std::string error;
    // Only the lowest bit counts: 1 or 3 picks the project reader, 0 or 2 the bank reader. The
    // selector byte is not passed on.
    if (data[0] & 1)
    {
        NPlatform::SSoundProjectDesc project;
        if (NPlatform::ParseSoundProject(data + 1, size - 1, project, error) == NPlatform::kSoundOk)
        {
            // An accepted project must survive writing and rereading. The two written forms are
            // compared, not the input, which may encode the same project differently.
            const std::vector<uint8_t> first = NPlatform::WriteSoundProject(project);
            NPlatform::SSoundProjectDesc again;
            FUZZ_CHECK(NPlatform::ParseSoundProject(first.data(), first.size(), again, error) ==
                       NPlatform::kSoundOk);
            FUZZ_CHECK(NPlatform::WriteSoundProject(again) == first);
        }
        return 0;
    }
    NPlatform::SSampleBankDesc bank;
    NPlatform::ParseSampleBank(data + 1, size - 1, bank, error);
    return 0;
}
