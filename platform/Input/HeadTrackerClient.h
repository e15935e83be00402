#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NPlatform
{
// The head tracker's client library: found through a registry value, loaded
// at run time and called through the entry points below. Every call returns
// 0 on success. Here a simulated client stands in for it; tests install it
// under a path and drive the tracked head.

struct SHeadTrackerSignature
{
    char dllSignature[200];
    char appSignature[200];
};

// The data record, 68 bytes, delivered scrambled with the data key of the
// registered program and carrying a check value over the plain record.
struct SHeadTrackerData
{
    int16_t status;
    uint16_t frameSignature;
    uint32_t check;
    float roll, pitch, yaw;
    float x, y, z;
    float rawX, rawY, rawZ;
    float deltaX, deltaY, deltaZ;
    float smoothX, smoothY, smoothZ;
};
static_assert(sizeof(SHeadTrackerData) == 68);

// Roll, pitch, yaw, X, Y and Z.
constexpr uint16_t kHeadTrackerDataMask = 0x77;

using HeadTrackerGetSignature = int (*)(SHeadTrackerSignature* signature);
using HeadTrackerRegisterWindowHandle = int (*)(const void* window);
using HeadTrackerQueryVersion = int (*)(uint16_t* version);
using HeadTrackerRequestData = int (*)(uint16_t dataMask);
using HeadTrackerRegisterProgramProfileID = int (*)(uint16_t profile);
using HeadTrackerGetData = int (*)(SHeadTrackerData* data);
using HeadTrackerCommand = int (*)(); // the cursor and transmission switches

// --- Simulated client, set by tests ------------------------------------------

struct SHeadTrackerClientConfig
{
    std::string dllSignature;
    std::string appSignature;
    uint16_t version = 0x0500;
    int getSignatureResult = 0;
    int registerWindowResult = 0;
    int queryVersionResult = 0;
    int registerProfileResult = 0;
    int getDataResult = 0;
    int startTransmissionResult = 0;
    // Entry points the installed library lacks.
    std::vector<std::string> missingEntries;
};

// What the program asked of the client.
struct SHeadTrackerClientLog
{
    const void* window = nullptr;
    uint16_t requestedData = 0;
    uint16_t registeredProfile = 0;
    bool cursorRunning = true;
    bool transmitting = false;
    int getDataCalls = 0;
    int startTransmissionCalls = 0;
    int stopTransmissionCalls = 0;
};

struct SHeadTrackerPose
{
    float roll = 0, pitch = 0, yaw = 0;
    float x = 0, y = 0, z = 0;
};

// Registers the simulated library under the path (a folder, a backslash and
// "NPClient.dll", or the plain name for the system's search path).
void InstallHeadTrackerClient(const std::string& path, const SHeadTrackerClientConfig& config);
SHeadTrackerClientConfig& HeadTrackerClientConfig();
// The data key the maker issued for a program profile; data for a profile
// without a key is scrambled with a zero key.
void SetHeadTrackerProgramKey(uint16_t profile, uint32_t keyHigh, uint32_t keyLow);
// The frame the next data request delivers; the signature should change with
// every new frame of the camera.
void SetHeadTrackerFrame(int16_t status, uint16_t frameSignature, const SHeadTrackerPose& pose);
// Spoils one byte of the next delivered records (transmission noise).
void CorruptHeadTrackerData(bool corrupt);
const SHeadTrackerClientLog& GetHeadTrackerClientLog();
// Unregisters the library and forgets every setting.
void ResetHeadTrackerClient();

// The texts the genuine client returns, and the start value of the running
// byte of its scrambling.
extern const char* const kHeadTrackerDllSignature;
extern const char* const kHeadTrackerAppSignature;
constexpr uint8_t kHeadTrackerScrambleStart = 0x88;
} // namespace NPlatform
