/*
 * Runs the head tracker device against a simulated client library and checks its setup, polling,
 * play control, program identity and settings. The fixture remembers the current identity, gives
 * the simulated client the same key and points the registry at the client's folder.
 * CreateWithTracker then installs the client and lets the device manager find it. A test that
 * polls sets a pose with a frame number, calls Frame and reads the outcome from the tracker or
 * from the client's log. The identity is reached through static functions and outlasts a device,
 * so it has to be put back after each test.
 */
#include "InputTestSupport.h"

#include "Base/PropertyContainer.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "TestSupport/Diagnostics.h"

#include <cstring>
#include <optional>
#include <string>

namespace
{
using namespace Input;

const char* const kTrackerFolder = "C:\\Program Files\\NaturalPoint\\TrackIR5";
const char* const kTrackerRegistryKey = "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location";

class TrackIRTest : public InputFixture
{
protected:
    // The simulated client scrambles its records with the key given here. It must be the key
    // CTrackIR holds, or polling would report bad data instead of a pose.
    void SetUp() override
    {
        InputFixture::SetUp();
        uint32_t keyHigh = 0;
        uint32_t keyLow = 0;
        CTrackIR::GetDataKey(keyHigh, keyLow);
        m_profile = CTrackIR::GetProfileNumber();
        m_keyHigh = keyHigh;
        m_keyLow = keyLow;
        NPlatform::SetHeadTrackerProgramKey(m_profile, keyHigh, keyLow);
        NPlatform::SetUserRegistryString(kTrackerRegistryKey, "Path", kTrackerFolder);
    }

    // Some tests replace the static program identity; restoring it keeps the next SetUp from
    // taking a changed one as the built-in.
    void TearDown() override
    {
        CTrackIR::SetProgramIdentity(m_profile, m_keyHigh, m_keyLow);
        InputFixture::TearDown();
    }

    // Puts the client library at the path the registry value leads to. The default config is a
    // client that accepts each setup step.
    static void Install(const NPlatform::SHeadTrackerClientConfig& config = {})
    {
        NPlatform::InstallHeadTrackerClient(std::string(kTrackerFolder) + "\\NPClient.dll", config);
    }

    // Takes the whole route through the device manager rather than calling Setup directly. The
    // result is null when setup failed, so callers assert on it first.
    CTrackIR* CreateWithTracker()
    {
        Install();
        // The fixture's own address serves as a window handle: it is only compared with the logged
        // one, never used as a window. It is needed only while the devices are created.
        Input::SetInputWindow(this);
        m_manager->CreateDevices();
        Input::SetInputWindow(nullptr);
        return static_cast<CTrackIR*>(m_manager->FindDevice(E_DEVICE_HEADTRACKER, 0, 0));
    }

    // Reads one tracker key as a button of device 0. The optional flag receives whether
    // GetInputValue accepted the key, which is separate from the value being zero.
    static float Value(const CTrackIR& tracker, uint8_t keyId, bool* active = nullptr)
    {
        SInputRecord input;
        input.code = MakeInputCode(0, E_CLASS_BUTTON, E_DEVICE_HEADTRACKER, keyId);
        input.keyId = keyId;
        // No expected value is -1, so a call that leaves the output untouched shows up.
        float value = -1.0f;
        const bool isActive = tracker.GetInputValue(input, value);
        if (active)
            *active = isActive;
        return value;
    }

    uint16_t m_profile = 0;
    uint32_t m_keyHigh = 0;
    uint32_t m_keyLow = 0;
};

// The lengths 68, 7, 6 and 5 leave 0, 3, 2 and 1 bytes after the last group of four, so each tail
// of the hash is run. The data starts at 200, and the last bytes of lengths 6 and 7 are 129 and
// 166: all above 127, where signed and unsigned reads differ.
TEST_F(TrackIRTest, ChecksumIsSuperFastHashWithSignedReads)
{
    // Reference values computed independently of this code.
    struct SCase
    {
        int length;
        uint32_t hash;
    };
    const SCase cases[] = {{68, 0x564138c0u}, {7, 0x837c824du}, {6, 0xb0e72ce1u}, {5, 0x84dc07f7u}};
    for (const SCase& test : cases)
    {
        uint8_t data[68];
        for (int i = 0; i < test.length; ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 200);
        EXPECT_EQ(CTrackIR::Checksum(data, test.length), test.hash) << test.length;
    }
    EXPECT_EQ(CTrackIR::Checksum(nullptr, 4), 0u);
}

// After setup the tracker is the last device in the manager's list. It is loaded and registered,
// but tracking stays off until the setting switches it on.
TEST_F(TrackIRTest, SetupFindsTheClientThroughTheRegistryAndRegistersTheProgram)
{
    CTrackIR* tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->GetIndex(), 0u);
    EXPECT_EQ(m_manager->FindDeviceIndex(E_DEVICE_HEADTRACKER),
              static_cast<int>(m_manager->GetDeviceCount()) - 1);
    const NPlatform::SHeadTrackerClientLog& log = NPlatform::GetHeadTrackerClientLog();
    EXPECT_EQ(log.window, this);
    EXPECT_EQ(log.requestedData, 0x77);
    EXPECT_EQ(log.registeredProfile, m_profile);
    EXPECT_FALSE(log.cursorRunning);
    EXPECT_TRUE(CTrackIR::IsLibraryLoaded());
    EXPECT_TRUE(CTrackIR::IsRegistered());
    EXPECT_FALSE(CTrackIR::IsTrackingOn());
}

// Each case breaks one setup step and expects the code Setup returns. A refused window or profile
// passes the client's own code through (7 and 9), a missing entry or bad signature gives 4, and a
// failed version query gives 100. Only failures at the profile step leave the library marked as
// loaded, which the settings later use to tell the two situations apart.
TEST_F(TrackIRTest, SetupFailuresLeaveTheTrackerOut)
{
    struct SCase
    {
        const char* name;
        void (*configure)(NPlatform::SHeadTrackerClientConfig&);
        int result;
        bool libraryLoaded;
    };
    const SCase cases[] = {
        {"foreign signature", [](auto& config) { config.appSignature = "someone else"; }, 4, false},
        {"signature fails", [](auto& config) { config.getSignatureResult = 3; }, 4, false},
        {"no signature entry", [](auto& config) { config.missingEntries = {"NP_GetSignature"}; }, 4, false},
        {"window refused", [](auto& config) { config.registerWindowResult = 7; }, 7, false},
        {"no window entry", [](auto& config) { config.missingEntries = {"NP_RegisterWindowHandle"}; }, 4,
         false},
        {"version fails", [](auto& config) { config.queryVersionResult = 2; }, 100, false},
        {"profile refused", [](auto& config) { config.registerProfileResult = 9; }, 9, true},
        {"no profile entry", [](auto& config) { config.missingEntries = {"NP_RegisterProgramProfileID"}; }, 4,
         true},
    };
    // Shutdown at the end of each round clears the loaded state, so a case can't inherit it from
    // the one before.
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        NPlatform::SHeadTrackerClientConfig config;
        test.configure(config);
        Install(config);
        EXPECT_EQ(CTrackIR::Setup(nullptr), test.result);
        EXPECT_EQ(CTrackIR::IsLibraryLoaded(), test.libraryLoaded);
        EXPECT_FALSE(CTrackIR::IsRegistered());
        CTrackIR::Shutdown();
    }

    // No library at the registered folder, nor on the search path.
    NPlatform::ResetHeadTrackerClient();
    EXPECT_EQ(CTrackIR::Setup(nullptr), 4);
    // Without the registry value the plain name is searched for.
    NPlatform::ResetUserRegistry();
    // The client now has no folder in its name, so Setup can succeed only by falling back to the
    // bare file name.
    NPlatform::InstallHeadTrackerClient("NPClient.dll", {});
    EXPECT_EQ(CTrackIR::Setup(nullptr), 0);
    CTrackIR::Shutdown();

    NPlatform::ResetHeadTrackerClient();
    // A missing tracker is no error for the manager: creation succeeds and the device is just
    // absent.
    ASSERT_TRUE(m_manager->CreateDevices());
    EXPECT_EQ(m_manager->FindDeviceIndex(E_DEVICE_HEADTRACKER), -1);
}

// Follows one pose through unscrambling, checking and conversion to key values, then goes through
// the ways a poll can fail.
TEST_F(TrackIRTest, PollingUnscramblesAndChecksTheRecord)
{
    CTrackIR* tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    NPlatform::SHeadTrackerPose pose;
    // Angles reach full deflection at 16384 and positions at 4000: yaw 8192 gives 0.5, x 2000
    // gives 0.5, y -1000 gives 0.25, and z -8000 would give 2 but is limited to 1.
    pose.yaw = 8192.0f;
    pose.pitch = -16384.0f;
    pose.roll = 0.0f;
    pose.x = 2000.0f;
    pose.y = -1000.0f;
    pose.z = -8000.0f;
    NPlatform::SetHeadTrackerFrame(0, 1, pose);
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_OK);
    EXPECT_FLOAT_EQ(tracker->GetData().yaw, 8192.0f);
    // Only the six requested values are kept.
    EXPECT_FLOAT_EQ(tracker->GetData().rawX, 0.0f);
    // The pose fills neither the raw nor the smoothed fields, so they read as zero.
    EXPECT_FLOAT_EQ(tracker->GetData().smoothZ, 0.0f);

    struct SCase
    {
        uint8_t keyId;
        float value;
    };
    // Each axis feeds a pair of keys, one per direction, and the key of the opposite direction
    // reads 0 instead of a negative value.
    const SCase cases[] = {
        {112, 0.5f},  // LEFT: X > 0
        {113, 0.0f},  // RIGHT
        {114, 0.0f},  // UP
        {115, 0.25f}, // DOWN: -Y
        {116, 1.0f},  // FORWARD: -Z, limited to 1
        {117, 0.0f},  // BACKWARD
        {118, 0.5f},  // YAW_NEG: yaw > 0
        {119, 0.0f},  // YAW_POS
        {120, 0.0f},  // PITCH_NEG
        {121, 1.0f},  // PITCH_POS: -pitch
        {122, 0.0f},  // ROLL_NEG: roll >= 0, here 0
        {123, 0.0f},  // ROLL_POS
        {50, 0.0f},   // not a tracker key
    };
    // Key 50 belongs to no axis, yet it is still reported as active with value 0; only a code
    // without an element, tested below, is turned down.
    for (const SCase& test : cases)
    {
        bool active = false;
        EXPECT_FLOAT_EQ(Value(*tracker, test.keyId, &active), test.value) << int(test.keyId);
        EXPECT_TRUE(active) << int(test.keyId);
    }
    SInputRecord none;
    none.code = MakeInputCode(0, E_CLASS_BUTTON, E_DEVICE_HEADTRACKER, kNoElement);
    float value = 0.0f;
    EXPECT_FALSE(tracker->GetInputValue(none, value));

    // A record spoiled on the way is dropped, values and all.
    NPlatform::SetHeadTrackerFrame(0, 2, pose);
    NPlatform::CorruptHeadTrackerData(true);
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_BAD_DATA);
    // This key read 0.5 before, so the zero shows that the earlier pose is cleared and not held.
    EXPECT_FLOAT_EQ(Value(*tracker, 112), 0.0f);
    NPlatform::CorruptHeadTrackerData(false);

    // An error code from the client itself is handed on unchanged as the last result.
    NPlatform::HeadTrackerClientConfig().getDataResult = 6;
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), 6);
    NPlatform::HeadTrackerClientConfig().getDataResult = 0;

    // Frame number 3 is new, so it is the nonzero first argument alone that makes the poll report
    // no new frame.
    NPlatform::SetHeadTrackerFrame(3, 3, pose);
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_NO_NEW_FRAME);
}

// The counter grows with each poll that sees the same frame number, stops at its limit and returns
// to zero with the next new number.
TEST_F(TrackIRTest, AnUnchangedFrameCountsStaleFramesUpTo31)
{
    CTrackIR* tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    NPlatform::SetHeadTrackerFrame(0, 10, {});
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_OK);
    // Forty polls are more than the limit of 31, so a counter without a cap would be caught.
    for (int frame = 0; frame < 40; ++frame)
        Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_NO_NEW_FRAME);
    EXPECT_EQ(CTrackIR::GetStaleFrames(), CTrackIR::kMaxStaleFrames);
    NPlatform::SetHeadTrackerFrame(0, 11, {});
    Frame();
    EXPECT_EQ(CTrackIR::GetStaleFrames(), 0u);
}

// The simulated client keeps the key from SetUp throughout, and only the identity on the CTrackIR
// side is changed. An all-zero key is reported as no key, while a wrong one is found through the
// failed check.
TEST_F(TrackIRTest, AWrongOrMissingKeyGivesNoData)
{
    CTrackIR::SetProgramIdentity(m_profile, 0, 0);
    CTrackIR* tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    NPlatform::SetHeadTrackerFrame(0, 1, {});
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_NO_KEY);

    // Data scrambled with another program's key fails its check.
    m_manager.reset();
    // One flipped bit in the low half is enough to spoil the record.
    CTrackIR::SetProgramIdentity(m_profile, m_keyHigh, m_keyLow ^ 1);
    m_manager = std::make_unique<CInputDeviceManager>();
    // The old manager was destroyed above, so the instance pointer must move to the new one before
    // devices are created again.
    CInputDeviceManager::SetInstance(m_manager.get());
    m_manager->InitializeSystem(nullptr);
    tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    Frame();
    EXPECT_EQ(tracker->GetLastResult(), CTrackIR::E_TRACKIR_BAD_DATA);
}

// Transmission needs tracking switched on; leaving play pauses polling and gives the cursor back,
// and entering play again undoes the pause only if the client agrees to start.
TEST_F(TrackIRTest, PlayStartsAndStopsTransmissionAndPausesPolling)
{
    CTrackIR* tracker = CreateWithTracker();
    ASSERT_NE(tracker, nullptr);
    // The log is held by reference, so the checks below see each later change without fetching it
    // again.
    const NPlatform::SHeadTrackerClientLog& log = NPlatform::GetHeadTrackerClientLog();

    // Play without tracking switched on transmits nothing.
    CTrackIR::EnterRun();
    EXPECT_FALSE(log.transmitting);

    // Switching the setting on starts transmission at once, with no further EnterRun.
    CTrackIR::ApplySetting(true);
    EXPECT_TRUE(CTrackIR::IsTrackingOn());
    EXPECT_TRUE(log.transmitting);

    CTrackIR::LeaveRun();
    EXPECT_TRUE(CTrackIR::IsPaused());
    EXPECT_TRUE(log.cursorRunning);
    EXPECT_FALSE(log.transmitting);
    // Taking the count after LeaveRun lets the next Frame prove that a paused tracker doesn't ask
    // the client for data.
    const int calls = log.getDataCalls;
    Frame();
    EXPECT_EQ(log.getDataCalls, calls);

    // A failed start leaves the tracker paused.
    NPlatform::HeadTrackerClientConfig().startTransmissionResult = 1;
    CTrackIR::EnterRun();
    EXPECT_TRUE(CTrackIR::IsPaused());
    NPlatform::HeadTrackerClientConfig().startTransmissionResult = 0;
    CTrackIR::EnterRun();
    EXPECT_FALSE(CTrackIR::IsPaused());
    Frame();
    // Exactly one data request per frame once play has resumed.
    EXPECT_EQ(log.getDataCalls, calls + 1);

    CTrackIR::ApplySetting(false);
    EXPECT_FALSE(CTrackIR::IsTrackingOn());
    EXPECT_FALSE(log.transmitting);
}
// Profile and key are read independently: a bad key falls back to the built-in key but leaves a
// good profile in force. Each rejected value must also produce a diagnostic line, while one that
// is left out stays silent.
TEST_F(TrackIRTest, ProgramIdentityComesFromTheInputSettingsWithTheBuiltInAsDefault)
{
    std::optional<NTest::CDiagnostics> diagnostics(std::in_place);
    struct SCase
    {
        const char* name;
        int profile;     // 0: key left out
        const char* key; // null: key left out
        uint16_t expectedProfile;
        uint32_t expectedHigh, expectedLow;
        bool complaint;
    };
    // The key is 16 hex digits, high half first: "0123456789abcdef" splits into 0x01234567 and
    // 0x89abcdef. Four digits, or a final 'g', reject it whole. Profile 0x10000 is one more than
    // 16 bits hold and is refused rather than cut down to 0.
    const SCase cases[] = {
        {"both set", 0x1234, "0123456789abcdef", 0x1234, 0x01234567u, 0x89ABCDEFu, false},
        {"neither set", 0, nullptr, m_profile, m_keyHigh, m_keyLow, false},
        {"short key", 0x1234, "0123", 0x1234, m_keyHigh, m_keyLow, true},
        {"not hex", 0, "0123456789abcdeg", m_profile, m_keyHigh, m_keyLow, true},
        {"profile too large", 0x10000, nullptr, m_profile, m_keyHigh, m_keyLow, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Lines left from the previous case would count as a complaint of this one.
        diagnostics->Clear();
        CPropertyContainer params;
        if (test.profile)
            params.SetInt(CPropertyContainer::MakeKey("trackir_profile_id"), test.profile);
        if (test.key)
            params.SetString(CPropertyContainer::MakeKey("trackir_data_key"), test.key);
        // Each read starts from the built-in identity, not from the last one; otherwise "neither
        // set" would still see 0x1234 from the first case.
        CTrackIR::ReadProgramIdentity(&params);
        uint32_t high = 0;
        uint32_t low = 0;
        CTrackIR::GetDataKey(high, low);
        EXPECT_EQ(CTrackIR::GetProfileNumber(), test.expectedProfile);
        EXPECT_EQ(high, test.expectedHigh);
        EXPECT_EQ(low, test.expectedLow);
        EXPECT_EQ(!diagnostics->Lines().empty(), test.complaint);
    }
    // No settings node at all: the built-in identity again.
    CTrackIR::ReadProgramIdentity(nullptr);
    EXPECT_EQ(CTrackIR::GetProfileNumber(), m_profile);
    diagnostics.reset();

    // The identity read is the one the tracker registers with.
    CPropertyContainer params;
    // Only the profile is given here, so the built-in key stays in use.
    params.SetInt(CPropertyContainer::MakeKey("trackir_profile_id"), 0x0BEE);
    CTrackIR::ReadProgramIdentity(&params);
    ASSERT_NE(CreateWithTracker(), nullptr);
    EXPECT_EQ(NPlatform::GetHeadTrackerClientLog().registeredProfile, 0x0BEE);
}

// The default value doubles as a status for the menus: -1 without a tracker, 1 with a working one,
// -2 when the library loaded but refused the profile.
TEST_F(TrackIRTest, SettingsSeeAndSwitchTheTracker)
{
    CSettingsManager settings;
    EXPECT_EQ(settings.GetDefaultValue(CSettingsManager::E_SETTING_HEAD_TRACKER), -1);
    ASSERT_NE(CreateWithTracker(), nullptr);
    EXPECT_EQ(settings.GetDefaultValue(CSettingsManager::E_SETTING_HEAD_TRACKER), 1);
    // Writing the setting reaches the tracker directly, so transmission follows the value without
    // entering play.
    settings.SetValue(1, CSettingsManager::E_SETTING_HEAD_TRACKER);
    EXPECT_TRUE(CTrackIR::IsTrackingOn());
    EXPECT_TRUE(NPlatform::GetHeadTrackerClientLog().transmitting);
    settings.SetValue(0, CSettingsManager::E_SETTING_HEAD_TRACKER);
    EXPECT_FALSE(CTrackIR::IsTrackingOn());
    EXPECT_FALSE(NPlatform::GetHeadTrackerClientLog().transmitting);

    // A library whose profile was refused: the menus are told so.
    CTrackIR::Shutdown();
    NPlatform::SHeadTrackerClientConfig refused;
    refused.registerProfileResult = 9;
    Install(refused);
    CTrackIR::Setup(nullptr);
    EXPECT_EQ(settings.GetDefaultValue(CSettingsManager::E_SETTING_HEAD_TRACKER), -2);
}
} // namespace
