/*
 * Loads the head tracker's client library, registers the program with it, and turns its scrambled
 * records into values between 0 and 1 for pairs of opposite direction keys. The library, its entry
 * points and the tracking state live in one program-wide client, while each device object holds
 * its own last record. The identity has to be set before Setup, which copies it into the client.
 * After that, Poll fetches, unscrambles and checks a record, and GetInputValue only reads the
 * stored result. Pausing stops the polling without forgetting whether tracking is wanted.
 */
#include "GameSystem/Input/TrackIR.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include "platform/Input/Library.h"
#include "platform/Input/Registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Input
{
namespace
{
// Issued for the program by the tracker's maker.
constexpr uint16_t kTrackIRProfileNumber = 0x2A7B;
constexpr uint32_t kTrackIRKeyHigh = 0x5C3E9A17;
constexpr uint32_t kTrackIRKeyLow = 0xB46D02F1;

const char* const kTrackIRRegistryKey = "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location";
const char* const kTrackIRLibraryName = "NPClient.dll";

// Key ids of the tracker directions.
enum ETrackIRKey : uint8_t
{
    // The ids run on from 112 to 123 for the last roll direction, so inserting or moving an entry
    // changes the ids of those behind it.
    E_TRACKIR_LEFT = 112,
    E_TRACKIR_RIGHT,
    E_TRACKIR_UP,
    E_TRACKIR_DOWN,
    E_TRACKIR_FORWARD,
    E_TRACKIR_BACKWARD,
    E_TRACKIR_YAW_NEG,
    E_TRACKIR_YAW_POS,
    E_TRACKIR_PITCH_NEG,
    E_TRACKIR_PITCH_POS,
    E_TRACKIR_ROLL_NEG,
    E_TRACKIR_ROLL_POS,
};

// Exists twice: the configured copy, which settings change, and the client's copy, taken in Setup.
// A change made after Setup therefore has no effect on the running client until the next Setup,
// and the registered profile and the key in use stay a pair.
struct STrackIRIdentity
{
    uint16_t profile = kTrackIRProfileNumber;
    uint32_t keyHigh = kTrackIRKeyHigh;
    uint32_t keyLow = kTrackIRKeyLow;
};

// The function pointers point into the library, so they must be dropped together with it. Any of
// them may be null when the entry point was not found, which is why each is tested before its
// call.
struct STrackIRClient
{
    std::unique_ptr<NPlatform::CDynamicLibrary> library;
    NPlatform::HeadTrackerGetSignature getSignature = nullptr;
    NPlatform::HeadTrackerRegisterWindowHandle registerWindowHandle = nullptr;
    NPlatform::HeadTrackerQueryVersion queryVersion = nullptr;
    NPlatform::HeadTrackerRequestData requestData = nullptr;
    NPlatform::HeadTrackerRegisterProgramProfileID registerProfile = nullptr;
    NPlatform::HeadTrackerGetData getData = nullptr;
    NPlatform::HeadTrackerCommand startCursor = nullptr;
    NPlatform::HeadTrackerCommand stopCursor = nullptr;
    NPlatform::HeadTrackerCommand startTransmission = nullptr;
    NPlatform::HeadTrackerCommand stopTransmission = nullptr;
    bool libraryLoaded = false;
    bool trackingOn = false;
    bool paused = false;
    bool registered = false;
    uint16_t lastFrameSignature = 0;
    uint32_t staleFrames = 0;
    STrackIRIdentity identity;
};

STrackIRIdentity& ConfiguredTrackIRIdentity()
{
    static STrackIRIdentity identity;
    return identity;
}

STrackIRClient& TrackIRClient()
{
    static STrackIRClient client;
    return client;
}

// Replacing the whole struct releases the library and clears every pointer into it in one go,
// along with the flags and frame counters. Only the identity is carried over.
void ForgetTrackIRLibrary(STrackIRClient& client)
{
    const STrackIRIdentity identity = client.identity;
    client = STrackIRClient();
    client.identity = identity;
}

int LoadTrackIRLibrary(STrackIRClient& client)
{
    std::string folder;
    if (!NPlatform::ReadUserRegistryString(kTrackIRRegistryKey, "Path", folder))
        folder.clear();
    // A registry folder of "D:\Tracker" gives "D:\Tracker\NPClient.dll"; without a folder the bare
    // library name is used.
    const std::string path = folder.empty() ? kTrackIRLibraryName : folder + "\\" + kTrackIRLibraryName;
    client.library = NPlatform::CDynamicLibrary::Load(path);
    if (!client.library)
        return CTrackIR::E_TRACKIR_UNAVAILABLE;

    // Only the genuine client signs with the maker's texts.
    client.getSignature = client.library->Find<NPlatform::HeadTrackerGetSignature>("NP_GetSignature");
    NPlatform::SHeadTrackerSignature signature{};
    // The comparisons are bounded by the field sizes, so a text that fills its field without a
    // terminator is not read past its end. On failure the library stays in the client, and Setup
    // drops it because libraryLoaded is still false.
    if (!client.getSignature || client.getSignature(&signature) != 0 ||
        std::strncmp(signature.dllSignature, NPlatform::kHeadTrackerDllSignature,
                     sizeof(signature.dllSignature)) != 0 ||
        std::strncmp(signature.appSignature, NPlatform::kHeadTrackerAppSignature,
                     sizeof(signature.appSignature)) != 0)
    {
        DebugPrintf("CTrackIR: the head tracker's client library did not sign correctly\n");
        return CTrackIR::E_TRACKIR_UNAVAILABLE;
    }
    // A missing entry point does not fail the load. Registration later insists on the window,
    // version and profile functions; the others are skipped or reported where they are used.
    const NPlatform::CDynamicLibrary& library = *client.library;
    client.registerWindowHandle =
        library.Find<NPlatform::HeadTrackerRegisterWindowHandle>("NP_RegisterWindowHandle");
    client.queryVersion = library.Find<NPlatform::HeadTrackerQueryVersion>("NP_QueryVersion");
    client.requestData = library.Find<NPlatform::HeadTrackerRequestData>("NP_RequestData");
    client.registerProfile =
        library.Find<NPlatform::HeadTrackerRegisterProgramProfileID>("NP_RegisterProgramProfileID");
    client.getData = library.Find<NPlatform::HeadTrackerGetData>("NP_GetData");
    client.startCursor = library.Find<NPlatform::HeadTrackerCommand>("NP_StartCursor");
    client.stopCursor = library.Find<NPlatform::HeadTrackerCommand>("NP_StopCursor");
    client.startTransmission = library.Find<NPlatform::HeadTrackerCommand>("NP_StartDataTransmission");
    client.stopTransmission = library.Find<NPlatform::HeadTrackerCommand>("NP_StopDataTransmission");
    return CTrackIR::E_TRACKIR_OK;
}

// Runs in a fixed order: window handle, version query, data request, profile. A nonzero result
// from the window or profile call is handed on unchanged, while a failed version query becomes
// E_TRACKIR_BAD_DATA.
int RegisterTrackIRProgram(STrackIRClient& client, const void* window)
{
    if (!client.registerWindowHandle)
        return CTrackIR::E_TRACKIR_UNAVAILABLE;
    if (const int result = client.registerWindowHandle(window))
        return result;
    uint16_t version = 0;
    if (!client.queryVersion || client.queryVersion(&version) != 0)
        return CTrackIR::E_TRACKIR_BAD_DATA;
    if (client.requestData)
        client.requestData(NPlatform::kHeadTrackerDataMask);
    // Set before the profile is registered, so a refused profile still leaves the library loaded,
    // with registered false. Setup then reports the error but keeps the client.
    client.libraryLoaded = true;
    const int result = client.registerProfile ? client.registerProfile(client.identity.profile)
                                              : CTrackIR::E_TRACKIR_UNAVAILABLE;
    if (result != 0)
    {
        client.registered = false;
        return result;
    }
    if (client.stopCursor)
        client.stopCursor();
    client.registered = true;
    // Registration alone does not start tracking; that takes ApplySetting(true).
    client.trackingOn = false;
    return CTrackIR::E_TRACKIR_OK;
}

bool StartTrackIRTransmission(STrackIRClient& client)
{
    return client.startTransmission && client.startTransmission() == 0;
}

// Shifts in copies of the sign bit, which the checksum depends on: 0x80000000 shifted by 11 gives
// 0xFFF00000, where a plain unsigned shift would give 0x00100000.
uint32_t TrackIRShiftRight(uint32_t value, int bits)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> bits);
}

uint32_t TrackIRRead16(const uint8_t* data)
{
    // Low byte first, then sign-extended: the bytes FF FF become 0xFFFFFFFF, not 0x0000FFFF.
    // Reading them unsigned would change the checksum.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(data[0] | (data[1] << 8))));
}

uint32_t TrackIRRead8(const uint8_t* data)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[0])));
}

// Gives one half of a signed axis as a magnitude, so two opposite keys can share the axis. A value
// of -1.5 yields 0 for the positive side and, after clamping, 1 for the negative side.
float TrackIRDirection(float value, bool positive, bool zeroCounts)
{
    const bool matches = positive ? (zeroCounts ? value >= 0.0f : value > 0.0f) : value < 0.0f;
    if (!matches)
        return 0.0f;
    return std::clamp(positive ? value : -value, 0.0f, 1.0f);
}
} // namespace

uint32_t CTrackIR::Checksum(const uint8_t* data, int length)
{
    if (!data || length <= 0)
        return 0;
    uint32_t hash = static_cast<uint32_t>(length);
    // Whole blocks of four bytes are hashed first, then the one to three bytes left over: a length
    // of 7 makes one block and takes the branch for 3.
    const int remainder = length & 3;
    for (int blocks = length >> 2; blocks > 0; --blocks, data += 4)
    {
        hash += TrackIRRead16(data);
        // Uses the hash after the low half was added but before it is shifted, so these lines
        // can't be reordered.
        const uint32_t mixed = (TrackIRRead16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ mixed;
        hash += TrackIRShiftRight(hash, 11);
    }
    if (remainder == 3)
    {
        hash += TrackIRRead16(data);
        hash ^= hash << 16;
        hash ^= TrackIRRead8(data + 2) << 18;
        hash += TrackIRShiftRight(hash, 11);
    }
    else if (remainder == 2)
    {
        hash += TrackIRRead16(data);
        hash ^= hash << 11;
        hash += TrackIRShiftRight(hash, 17);
    }
    else if (remainder == 1)
    {
        hash += TrackIRRead8(data);
        hash ^= hash << 10;
        hash += TrackIRShiftRight(hash, 1);
    }
    // These last steps spread the final bytes over the whole hash; they run for every length above
    // zero.
    hash ^= hash << 3;
    hash += TrackIRShiftRight(hash, 5);
    hash ^= hash << 4;
    hash += TrackIRShiftRight(hash, 17);
    hash ^= hash << 25;
    hash += TrackIRShiftRight(hash, 6);
    return hash;
}

// Works in place from the last byte to the first, because each decoded byte and its index feed the
// running value for the byte before it. The key is used lowest byte first and repeats after eight:
// in a 10-byte buffer, byte 9 takes key byte 0, byte 2 takes key byte 7, and byte 1 takes key byte
// 0 again.
void CTrackIR::Unscramble(uint8_t* data, size_t size, uint32_t keyHigh, uint32_t keyLow)
{
    const uint64_t key = (static_cast<uint64_t>(keyHigh) << 32) | keyLow;
    uint8_t running = NPlatform::kHeadTrackerScrambleStart;
    size_t keyIndex = 0;
    for (size_t i = size; i-- > 0;)
    {
        const uint8_t decoded =
            static_cast<uint8_t>(data[i] ^ static_cast<uint8_t>(key >> (8 * keyIndex)) ^ running);
        data[i] = decoded;
        running = static_cast<uint8_t>(running + i + decoded);
        keyIndex = (keyIndex + 1) % 8;
    }
}

int CTrackIR::Setup(const void* window)
{
    STrackIRClient& client = TrackIRClient();
    // Starts from a fresh client, so flags, counters and a library from an earlier Setup do not
    // carry over.
    client = STrackIRClient();
    client.identity = ConfiguredTrackIRIdentity();
    int result = LoadTrackIRLibrary(client);
    if (result == E_TRACKIR_OK)
        result = RegisterTrackIRProgram(client, window);
    // A library that never answered its version query is of no use.
    if (!client.libraryLoaded)
        ForgetTrackIRLibrary(client);
    return result;
}

void CTrackIR::Shutdown()
{
    STrackIRClient& client = TrackIRClient();
    // Has to come before the library is dropped, since the function lives inside it.
    if (client.libraryLoaded && client.stopTransmission)
        client.stopTransmission();
    ForgetTrackIRLibrary(client);
}

bool CTrackIR::IsLibraryLoaded() { return TrackIRClient().libraryLoaded; }
bool CTrackIR::IsRegistered() { return TrackIRClient().registered; }
bool CTrackIR::IsTrackingOn() { return TrackIRClient().trackingOn; }
bool CTrackIR::IsPaused() { return TrackIRClient().paused; }
uint32_t CTrackIR::GetStaleFrames() { return TrackIRClient().staleFrames; }

void CTrackIR::ApplySetting(bool on)
{
    STrackIRClient& client = TrackIRClient();
    if (!client.libraryLoaded)
        return;
    // Records the wish even if transmission then fails to start, so that EnterRun can try again.
    // The paused flag is cleared only on a successful start.
    client.trackingOn = on;
    if (!on)
    {
        if (client.stopTransmission)
            client.stopTransmission();
        return;
    }
    if (StartTrackIRTransmission(client))
        client.paused = false;
}

void CTrackIR::EnterRun()
{
    STrackIRClient& client = TrackIRClient();
    if (client.trackingOn && StartTrackIRTransmission(client))
        client.paused = false;
}

// Leaves trackingOn alone, so EnterRun can tell whether to start again. The paused flag makes Poll
// skip reading until a start succeeds.
void CTrackIR::LeaveRun()
{
    STrackIRClient& client = TrackIRClient();
    client.paused = true;
    if (client.startCursor)
        client.startCursor();
    if (client.stopTransmission)
        client.stopTransmission();
}

void CTrackIR::ReadProgramIdentity(const CPropertyContainer* settings)
{
    // Begins with the built-in values, so each call also discards an identity set earlier. A
    // profile of 65535 is accepted; 0 or 70000 leaves the built-in number in place.
    STrackIRIdentity identity;
    int32_t profile = 0;
    if (settings && settings->GetInt(CPropertyContainer::MakeKey("trackir_profile_id"), profile))
    {
        if (profile > 0 && profile <= 0xFFFF)
            identity.profile = static_cast<uint16_t>(profile);
        else
            DebugPrintf("CTrackIR: profile id %d is out of range, the built-in one stays\n", profile);
    }
    std::string key;
    if (settings && settings->GetString(CPropertyContainer::MakeKey("trackir_data_key"), key))
    {
        // Exactly 16 hex digits fit 64 bits, so the conversion below can neither throw nor
        // overflow. The first eight digits become the high half: "0000000100000002" gives 1 and 2.
        const bool hex =
            key.size() == 16 && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (hex)
        {
            const uint64_t value = std::stoull(key, nullptr, 16);
            identity.keyHigh = static_cast<uint32_t>(value >> 32);
            identity.keyLow = static_cast<uint32_t>(value);
        }
        else
            DebugPrintf("CTrackIR: data key \"%s\" is not 16 hex digits, the built-in one stays\n",
                        key.c_str());
    }
    ConfiguredTrackIRIdentity() = identity;
}

void CTrackIR::SetProgramIdentity(uint16_t profile, uint32_t keyHigh, uint32_t keyLow)
{
    ConfiguredTrackIRIdentity() = {profile, keyHigh, keyLow};
}

uint16_t CTrackIR::GetProfileNumber() { return ConfiguredTrackIRIdentity().profile; }

void CTrackIR::GetDataKey(uint32_t& keyHigh, uint32_t& keyLow)
{
    keyHigh = ConfiguredTrackIRIdentity().keyHigh;
    keyLow = ConfiguredTrackIRIdentity().keyLow;
}

// Fetches one record and stores it in m_data only once it has passed the check. A failed fetch or
// check clears m_data, so the directions fall back to 0, whereas the two early returns below leave
// it as it was.
int CTrackIR::ReadData()
{
    STrackIRClient& client = TrackIRClient();
    if (!client.getData)
        return E_TRACKIR_UNAVAILABLE;
    if (client.identity.keyHigh == 0 && client.identity.keyLow == 0)
        return E_TRACKIR_NO_KEY;
    NPlatform::SHeadTrackerData data{};
    if (const int result = client.getData(&data))
    {
        m_data = NPlatform::SHeadTrackerData{};
        return result;
    }
    uint8_t bytes[sizeof(data)];
    std::memcpy(bytes, &data, sizeof(bytes));
    Unscramble(bytes, sizeof(bytes), client.identity.keyHigh, client.identity.keyLow);
    // The check value sits at offset 4 inside the record it covers. It must be taken out after
    // unscrambling and its place zeroed before hashing, or the sums can't match.
    uint32_t check = 0;
    std::memcpy(&check, bytes + 4, sizeof(check));
    std::memset(bytes + 4, 0, sizeof(check));
    if (Checksum(bytes, static_cast<int>(sizeof(bytes))) != check)
    {
        // A spoiled record would steer the view with noise: drop it.
        m_data = NPlatform::SHeadTrackerData{};
        return E_TRACKIR_BAD_DATA;
    }
    // Only the six requested values are used.
    std::memset(bytes + sizeof(bytes) - 36, 0, 36);
    std::memcpy(&m_data, bytes, sizeof(bytes));
    if (m_data.status != 0)
        return E_TRACKIR_NO_NEW_FRAME;
    // A repeated signature means the tracker has sent nothing new. Signatures 7, 7, 8 give a new
    // frame, then one stale frame, then a new frame with the count back at 0; the count stops at
    // kMaxStaleFrames.
    if (m_data.frameSignature == client.lastFrameSignature)
    {
        client.staleFrames = std::min(client.staleFrames + 1, kMaxStaleFrames);
        return E_TRACKIR_NO_NEW_FRAME;
    }
    client.lastFrameSignature = m_data.frameSignature;
    client.staleFrames = 0;
    return E_TRACKIR_OK;
}

void CTrackIR::Poll()
{
    // While paused, the last record and result stay, so GetInputValue goes on reporting the last
    // position.
    if (TrackIRClient().paused)
        return;
    m_lastResult = ReadData();
}

bool CTrackIR::GetInputValue(const SInputRecord& input, float& value) const
{
    if (!input.HasElement())
        return false;
    // Rotations reach full deflection at 16384 and positions at 4000. An x of 2000 gives 0.5 for
    // E_TRACKIR_LEFT and 0 for E_TRACKIR_RIGHT; a yaw of -4096 gives 0.25 for E_TRACKIR_YAW_POS.
    const float roll = m_data.roll / 16384.0f;
    const float pitch = m_data.pitch / 16384.0f;
    const float yaw = m_data.yaw / 16384.0f;
    const float x = m_data.x / 4000.0f;
    const float y = m_data.y / 4000.0f;
    const float z = m_data.z / 4000.0f;
    float result = 0.0f;
    switch (input.keyId)
    {
    case E_TRACKIR_LEFT:
        result = TrackIRDirection(x, true, false);
        break;
    case E_TRACKIR_RIGHT:
        result = TrackIRDirection(x, false, false);
        break;
    case E_TRACKIR_UP:
        result = TrackIRDirection(y, true, false);
        break;
    case E_TRACKIR_DOWN:
        result = TrackIRDirection(y, false, false);
        break;
    case E_TRACKIR_FORWARD:
        result = TrackIRDirection(z, false, false);
        break;
    case E_TRACKIR_BACKWARD:
        result = TrackIRDirection(z, true, true);
        break;
    case E_TRACKIR_YAW_NEG:
        result = TrackIRDirection(yaw, true, false);
        break;
    case E_TRACKIR_YAW_POS:
        result = TrackIRDirection(yaw, false, false);
        break;
    case E_TRACKIR_PITCH_NEG:
        result = TrackIRDirection(pitch, true, false);
        break;
    case E_TRACKIR_PITCH_POS:
        result = TrackIRDirection(pitch, false, false);
        break;
    case E_TRACKIR_ROLL_NEG:
        result = TrackIRDirection(roll, true, true);
        break;
    case E_TRACKIR_ROLL_POS:
        result = TrackIRDirection(roll, false, false);
        break;
    // An unknown key id still counts as answered: the value is 0 and the method returns true.
    default:
        break;
    }
    value = result;
    return true;
}
} // namespace Input
