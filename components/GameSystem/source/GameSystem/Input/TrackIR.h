#pragma once
#include "Base/PropertyContainerFwd.h"
#include "GameSystem/Input/InputDevice.h"

#include "platform/Input/HeadTrackerClient.h"

namespace Input
{
// The head tracker, read through the tracker maker's client library, which
// is found through the registry and loaded at run time. The client is
// program-wide (set up once by the device manager); the device reads one
// data record per frame and reports head movement by the key ids of the
// tracker directions.
class CTrackIR : public CInputDevice
{
public:
    // Internal results; none reaches the user.
    enum EResult
    {
        E_TRACKIR_OK = 0,
        E_TRACKIR_UNAVAILABLE = 4,
        E_TRACKIR_NO_NEW_FRAME = 5,
        E_TRACKIR_BAD_DATA = 100,
        E_TRACKIR_NO_KEY = 101,
    };
    static constexpr uint32_t kMaxStaleFrames = 31;

    CTrackIR() : CInputDevice(E_DEVICE_HEADTRACKER, 0, "TrackIR") {}

    void Poll() override;
    bool GetInputValue(const SInputRecord& input, float& value) const override;
    void Acquire(const void*) override {}

    int GetLastResult() const { return m_lastResult; }
    const NPlatform::SHeadTrackerData& GetData() const { return m_data; }

    // Finds, checks and registers the client library; 0 when the tracker can
    // be used (then the manager creates the device).
    static int Setup(const void* window);
    // Stops transmission and unloads the library.
    static void Shutdown();

    static bool IsLibraryLoaded();
    static bool IsRegistered();
    static bool IsTrackingOn();
    static bool IsPaused();
    static uint32_t GetStaleFrames();

    // The head-tracker setting: 1 starts tracking, 0 stops it (only with a
    // library present).
    static void ApplySetting(bool on);
    // Play resumes: transmission restarts when tracking is on.
    static void EnterRun();
    // Play stops: the tracker pauses and gives the cursor back.
    static void LeaveRun();

    // The program's profile number and data key as issued by the tracker's
    // maker; a setting may replace the built-in ones before Setup.
    static void SetProgramIdentity(uint16_t profile, uint32_t keyHigh, uint32_t keyLow);
    // Takes the identity from the input device manager's settings node:
    // "trackir_profile_id" (integer) and "trackir_data_key" (16 hex digits).
    // A missing node or key gives the built-in value; a malformed one too,
    // with a diagnostic.
    static void ReadProgramIdentity(const CPropertyContainer* settings);
    static uint16_t GetProfileNumber();
    static void GetDataKey(uint32_t& keyHigh, uint32_t& keyLow);

    // The check over a plain record (SuperFastHash with signed reads and the
    // length as start value) and the undoing of the client's scrambling.
    static uint32_t Checksum(const uint8_t* data, int length);
    static void Unscramble(uint8_t* data, size_t size, uint32_t keyHigh, uint32_t keyLow);

private:
    int ReadData();

    NPlatform::SHeadTrackerData m_data{};
    int m_lastResult = E_TRACKIR_OK;
};
} // namespace Input
