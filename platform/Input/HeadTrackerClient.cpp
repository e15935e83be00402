/*
 * Plays the part of the tracker's client library. Installing it registers the Np functions by name
 * under a path, and the program then calls them through plain function pointers. These carry no
 * context, so they share one static record that holds the settings, the current frame, the program
 * keys and a log of calls. A data request builds a plain record, adds its check value and
 * scrambles it with the key of the registered profile, so the profile must be registered first for
 * its key to be used.
 */
#include "platform/Input/HeadTrackerClient.h"

#include "platform/Input/Library.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace NPlatform
{
const char* const kHeadTrackerDllSignature =
    "precise head tracking\n put your head into the game\n now going beyond";
const char* const kHeadTrackerAppSignature =
    "hardware camera\n software processing data\n track user movement";

namespace
{
struct SProgramKey
{
    uint32_t high = 0;
    uint32_t low = 0;
};

struct SSimulatedTracker
{
    std::string path;
    SHeadTrackerClientConfig config;
    SHeadTrackerClientLog log;
    std::map<uint16_t, SProgramKey> keys;
    int16_t status = 0;
    uint16_t frameSignature = 0;
    SHeadTrackerPose pose;
    bool corrupt = false;
};

SSimulatedTracker& Tracker()
{
    static SSimulatedTracker tracker;
    return tracker;
}

// Cuts the text to size - 1 bytes and ends it with a zero. The size must be at least 1, since size
// - 1 would wrap round at 0.
void CopyText(char* target, size_t size, const std::string& text)
{
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// SuperFastHash over signed 16- and 8-bit reads, shifts right keeping the sign.
uint32_t TrackerShiftRight(uint32_t value, int bits)
{
    // The sign bit fills from the left: 0x80000000 shifted by 4 gives 0xF8000000, not 0x08000000.
    // A reader with plain unsigned shifts would get other check values.
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> bits);
}

// Low byte first, then widened with its sign: the bytes FE FF give -2, which is 0xFFFFFFFE.
uint32_t TrackerRead16(const uint8_t* data)
{
    const int16_t value = static_cast<int16_t>(data[0] | (data[1] << 8));
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The length is the start value, then come blocks of 4 bytes, the 1 to 3 bytes left over, and a
// final mix. The 68-byte record makes 17 blocks with nothing left over. Sums are unsigned, so
// overflow wraps as the hash needs.
uint32_t TrackerCheck(const uint8_t* data, int length)
{
    uint32_t hash = static_cast<uint32_t>(length);
    const int remainder = length & 3;
    for (int blocks = length >> 2; blocks > 0; --blocks, data += 4)
    {
        hash += TrackerRead16(data);
        // Uses the hash after the first half of the block was added, so the two steps cannot be
        // swapped.
        const uint32_t mixed = (TrackerRead16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ mixed;
        hash += TrackerShiftRight(hash, 11);
    }
    switch (remainder)
    {
    case 3:
        hash += TrackerRead16(data);
        hash ^= hash << 16;
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[2]))) << 18;
        hash += TrackerShiftRight(hash, 11);
        break;
    case 2:
        hash += TrackerRead16(data);
        hash ^= hash << 11;
        hash += TrackerShiftRight(hash, 17);
        break;
    case 1:
        hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[0])));
        hash ^= hash << 10;
        hash += TrackerShiftRight(hash, 1);
        break;
    default:
        break;
    }
    // The final mix lets the last bytes read affect the whole value.
    hash ^= hash << 3;
    hash += TrackerShiftRight(hash, 5);
    hash ^= hash << 4;
    hash += TrackerShiftRight(hash, 17);
    hash ^= hash << 25;
    hash += TrackerShiftRight(hash, 6);
    return hash;
}

// Works from the last byte to the first, XORing each with a key byte and a running byte. Key bytes
// go from the lowest of `low` to the highest of `high`, then repeat. The running byte then grows
// by the index and the plain byte: at index 67 with plain value 0 it goes from 0x88 to 0xCB. A
// reader must also start at the end, since each step needs the plain bytes already recovered.
void Scramble(uint8_t* data, size_t size, const SProgramKey& key)
{
    const uint64_t wide = (static_cast<uint64_t>(key.high) << 32) | key.low;
    uint8_t running = kHeadTrackerScrambleStart;
    size_t keyIndex = 0;
    for (size_t i = size; i-- > 0;)
    {
        // Kept because the running byte needs the plain value after data[i] is overwritten.
        const uint8_t plain = data[i];
        data[i] = static_cast<uint8_t>(plain ^ static_cast<uint8_t>(wide >> (8 * keyIndex)) ^ running);
        running = static_cast<uint8_t>(running + i + plain);
        keyIndex = (keyIndex + 1) % 8;
    }
}

int NpGetSignature(SHeadTrackerSignature* signature)
{
    const SHeadTrackerClientConfig& config = Tracker().config;
    if (!signature)
        return 1;
    if (config.getSignatureResult != 0)
        return config.getSignatureResult;
    CopyText(signature->dllSignature, sizeof(signature->dllSignature), config.dllSignature);
    CopyText(signature->appSignature, sizeof(signature->appSignature), config.appSignature);
    return 0;
}

int NpRegisterWindowHandle(const void* window)
{
    // The window is logged even when the call is set to fail.
    Tracker().log.window = window;
    return Tracker().config.registerWindowResult;
}

int NpQueryVersion(uint16_t* version)
{
    // A configured error wins over the error for a null pointer, which is 1.
    if (Tracker().config.queryVersionResult != 0 || !version)
        return Tracker().config.queryVersionResult != 0 ? Tracker().config.queryVersionResult : 1;
    *version = Tracker().config.version;
    return 0;
}

int NpRequestData(uint16_t mask)
{
    Tracker().log.requestedData = mask;
    return 0;
}

int NpRegisterProgramProfileID(uint16_t profile)
{
    // A refused profile leaves the earlier one in the log, and NpGetData goes on using that one's
    // key.
    if (Tracker().config.registerProfileResult != 0)
        return Tracker().config.registerProfileResult;
    Tracker().log.registeredProfile = profile;
    return 0;
}

int NpGetData(SHeadTrackerData* data)
{
    SSimulatedTracker& tracker = Tracker();
    // Counted before the checks, so failed requests show up in the log too.
    ++tracker.log.getDataCalls;
    if (!data)
        return 1;
    if (tracker.config.getDataResult != 0)
        return tracker.config.getDataResult;
    // Zeroed, so the check field is 0 while the check value is computed. A reader must clear that
    // field in the same way before comparing.
    SHeadTrackerData plain{};
    plain.status = tracker.status;
    plain.frameSignature = tracker.frameSignature;
    plain.roll = tracker.pose.roll;
    plain.pitch = tracker.pose.pitch;
    plain.yaw = tracker.pose.yaw;
    plain.x = tracker.pose.x;
    plain.y = tracker.pose.y;
    plain.z = tracker.pose.z;
    // Raw and filtered values travel too; the program clears them.
    plain.rawX = plain.smoothX = plain.x;
    plain.rawY = plain.smoothY = plain.y;
    plain.rawZ = plain.smoothZ = plain.z;
    uint8_t bytes[sizeof(SHeadTrackerData)];
    std::memcpy(bytes, &plain, sizeof(bytes));
    const uint32_t check = TrackerCheck(bytes, static_cast<int>(sizeof(bytes)));
    // The check field starts at byte 4, after the two 16-bit fields. It is filled in before
    // scrambling, so it travels scrambled as well.
    std::memcpy(bytes + 4, &check, sizeof(check));
    const auto key = tracker.keys.find(tracker.log.registeredProfile);
    Scramble(bytes, sizeof(bytes), key == tracker.keys.end() ? SProgramKey() : key->second);
    // Byte 20 is the first byte of x. It is changed after scrambling, and because the running byte
    // depends on decoded values, the error can carry on into the bytes below it.
    if (tracker.corrupt)
        bytes[20] ^= 0x5A;
    std::memcpy(data, bytes, sizeof(bytes));
    return 0;
}

int NpStartCursor()
{
    Tracker().log.cursorRunning = true;
    return 0;
}

int NpStopCursor()
{
    Tracker().log.cursorRunning = false;
    return 0;
}

int NpStartDataTransmission()
{
    SSimulatedTracker& tracker = Tracker();
    // Counts attempts, while `transmitting` is set on success only.
    ++tracker.log.startTransmissionCalls;
    if (tracker.config.startTransmissionResult != 0)
        return tracker.config.startTransmissionResult;
    tracker.log.transmitting = true;
    return 0;
}

int NpStopDataTransmission()
{
    ++Tracker().log.stopTransmissionCalls;
    Tracker().log.transmitting = false;
    return 0;
}

// The caller must cast the entry back to its exact function type before calling it.
template <class TFunction> LibraryEntry AsEntry(TFunction function)
{
    return reinterpret_cast<LibraryEntry>(function);
}
} // namespace

void InstallHeadTrackerClient(const std::string& path, const SHeadTrackerClientConfig& config)
{
    SSimulatedTracker& tracker = Tracker();
    // One path is registered at a time, so installing again moves the library instead of adding a
    // second one.
    if (!tracker.path.empty())
        UnregisterLibrary(tracker.path);
    tracker.path = path;
    tracker.config = config;
    // An empty signature means the default text, so a test for a wrong signature has to give some
    // other text.
    if (tracker.config.dllSignature.empty())
        tracker.config.dllSignature = kHeadTrackerDllSignature;
    if (tracker.config.appSignature.empty())
        tracker.config.appSignature = kHeadTrackerAppSignature;
    // The log starts afresh, but keys, frame and the corrupt switch stay as they were.
    tracker.log = SHeadTrackerClientLog();
    std::map<std::string, LibraryEntry> entries = {
        {"NP_GetSignature", AsEntry(&NpGetSignature)},
        {"NP_RegisterWindowHandle", AsEntry(&NpRegisterWindowHandle)},
        {"NP_QueryVersion", AsEntry(&NpQueryVersion)},
        {"NP_RequestData", AsEntry(&NpRequestData)},
        {"NP_RegisterProgramProfileID", AsEntry(&NpRegisterProgramProfileID)},
        {"NP_GetData", AsEntry(&NpGetData)},
        {"NP_StartCursor", AsEntry(&NpStartCursor)},
        {"NP_StopCursor", AsEntry(&NpStopCursor)},
        {"NP_StartDataTransmission", AsEntry(&NpStartDataTransmission)},
        {"NP_StopDataTransmission", AsEntry(&NpStopDataTransmission)},
    };
    // Erasing a name makes the library lack that entry. A name not in the table has no effect.
    for (const std::string& missing : tracker.config.missingEntries)
        entries.erase(missing);
    RegisterLibrary(path, std::move(entries));
}

// The live settings: a changed result code applies from the next call, but missingEntries is read
// during installation only.
SHeadTrackerClientConfig& HeadTrackerClientConfig() { return Tracker().config; }

void SetHeadTrackerProgramKey(uint16_t profile, uint32_t keyHigh, uint32_t keyLow)
{
    Tracker().keys[profile] = {keyHigh, keyLow};
}

void SetHeadTrackerFrame(int16_t status, uint16_t frameSignature, const SHeadTrackerPose& pose)
{
    SSimulatedTracker& tracker = Tracker();
    tracker.status = status;
    tracker.frameSignature = frameSignature;
    tracker.pose = pose;
}

void CorruptHeadTrackerData(bool corrupt) { Tracker().corrupt = corrupt; }

const SHeadTrackerClientLog& GetHeadTrackerClientLog() { return Tracker().log; }

void ResetHeadTrackerClient()
{
    // The path must be used to unregister before the assignment below forgets it.
    SSimulatedTracker& tracker = Tracker();
    if (!tracker.path.empty())
        UnregisterLibrary(tracker.path);
    tracker = SSimulatedTracker();
}
} // namespace NPlatform
