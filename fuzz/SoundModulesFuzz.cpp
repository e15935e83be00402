// Sound module settings files: the user, traffic, crowd, weapon, character,
// environment, GUI, voice-over and vehicle modules read their
// file as the module tree hands it to them (the first byte picks the module).
// With no sound backend behind them, banks are unknown; what they read must
// still hold together.
#include "FuzzSupport/FuzzSupport.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModCrowds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SModVehicle.h"
#include "SoundLibrary/SModVoiceOver.h"
#include "SoundLibrary/SModWeapon.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "TestSupport/TempFolder.h"

#include <cmath>

namespace
{
// A landscape of four game zones in two climates, with a lake.
bool FuzzZone(const CVector3f& point, int32_t& climateZone, int32_t& gameZone, uint32_t& count)
{
    // A NaN compares false and so lands in climate 1.
    climateZone = point.z < 0.0f ? 0 : 1;
    // Scan points follow the file's radii, so they may lie anywhere.
    const auto band = [](float value, float width) {
        // Converting a NaN or an infinity to an integer is undefined, so these become band 0. For
        // the rest fmod keeps the result in 0 to 3: at width 10, -25 gives band 2 and 45 wraps to
        // band 0.
        return std::isfinite(value) ? int32_t(std::fmod(std::fabs(value) / width, 4.0f)) : 0;
    };
    gameZone = band(point.x, 10.0f);
    count = uint32_t(band(point.z, 1.0f));
    return true;
}

// The two heights lie either side of the water level of 200 set in the environment case: ground at
// 210 is dry, and from x = 20 on it lies 10 below the surface.
float FuzzHeight(const CVector3f& point) { return point.x < 20.0f ? 210.0f : 190.0f; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    static const NTest::CTempFolder folder;
    // The selector byte is left out, so the module sees a file that begins with the second byte of
    // the input.
    const std::string path =
        folder.Write("module.bin", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The remainder runs from 0 to 8. There is no case 2, so that value goes to the crowds module
    // under default; a first byte of 11 does so, for example.
    switch (data[0] % 9)
    {
    case 0:
    {
        NSoundLibrary::CSMod_User user(true, 0);
        user.Initialize(path);
        // Whatever the file holds, -1 must never name a bank, and asking for a sound from it must
        // give null.
        FUZZ_CHECK(!user.HasSoundBank(-1));
        FUZZ_CHECK(user.CreateSound(-1, 0) == nullptr);
        break;
    }
    case 1:
    {
        NSoundLibrary::CSMod_Traffic traffic(true, 0);
        // The bound has two parts: one slot for each index up to kMaxIndex, plus at most one
        // connection per byte of input.
        traffic.Initialize(path);
        // Inputs are bounded, and every text takes bytes of the file.
        FUZZ_CHECK(traffic.GetConnections().size() <=
                   size_t(NSoundLibrary::CConnectionSetups::kMaxIndex) + 1 + size);
        traffic.SetVehicles(3, 10.0f);
        traffic.UpdateEx(0.02f);
        break;
    }
    case 3:
    {
        NSoundLibrary::CSMod_Weapon weapon(true, 0);
        weapon.Initialize(path);
        // Every kept set can make its controller, which runs.
        for (const auto& [id, set] : weapon.GetSoundSets())
            if (const auto controller = weapon.CreateController(id))
            {
                controller->SetActive(true);
                // 70000 doesn't fit in 16 bits, so this tries a material id far outside a small
                // table.
                controller->SetGroundMaterial(70000);
                controller->Trigger(0, true);
                // The update between the two triggers lets the controller run before the second
                // one arrives.
                weapon.UpdateEx(0.02f);
                controller->Trigger(1, true);
            }
        weapon.UpdateEx(0.02f);
        FUZZ_CHECK(weapon.GetGroundHardness().hardness.size() <=
                   size_t(NSoundLibrary::CSMod_Weapon::kMaxMaterialId) + 1);
        break;
    }
    case 4:
    {
        NSoundLibrary::CSMod_Characters characters(true, 0);
        characters.Initialize(path);
        const auto controller = characters.CreateController(&characters);
        controller->SetMode(2);
        // Plays every primary sound the file defined, so each loaded entry is used and not merely
        // parsed.
        for (const auto& [uid, sound] : characters.GetPrimarySounds())
            controller->GetController().PlayEvent(uid, -1, 0);
        characters.UpdateEx(0.02f);
        break;
    }
    case 5:
    {
        NSoundLibrary::CSMod_Environment environment(true, 0);
        environment.Initialize(path);
        environment.SetWaterLevel(200.0f);
        // The queries are set before thunder and updates, so zone and height lookups get the
        // made-up landscape above.
        environment.SetQueries(&FuzzZone, &FuzzHeight);
        environment.PlayThunder(CVector3f(340.0f, 0.0f, 0.0f));
        environment.SetInputValue(2, 1.0f);
        // Four steps of 0.5 move the module through 2.0 in total, so work spread over several
        // updates gets its turn.
        for (int frame = 0; frame < 4; ++frame)
            environment.UpdateTree(0.5f);
        // Zone ids index the table: it stays within them.
        FUZZ_CHECK(environment.GetLookupTable().size() <= size_t(NSoundLibrary::CSMod_Environment::kMaxZoneId) + 1);
        // The point count is a product of circles and directions, so it is held to the product of
        // their two maxima.
        FUZZ_CHECK(environment.GetScanPattern().GetPointCount() <=
                   size_t(NSoundLibrary::SScanPointPattern::kMaxCircles) * NSoundLibrary::SScanPointPattern::kMaxDirections);
        environment.Pause(true);
        environment.Pause(false);
        environment.SetEnabled(false);
        break;
    }
    case 6:
    {
        NSoundLibrary::CSMod_GUI gui(true, 0);
        gui.Initialize(path);
        // Layer ids size the table.
        FUZZ_CHECK(gui.GetLayerCount() <= size_t(NSoundLibrary::CSMod_GUI::kMaxLayerId) + 1);
        // Layers run from -1 to 4 and the same value is passed as the next argument, so negative
        // values and ones the file may not define are both tried.
        for (int32_t layer = -1; layer < 5; ++layer)
            gui.PlaySlot(0, layer, layer, -1, true);
        gui.ResetLayer(1);
        gui.UpdateEx(0.02f);
        gui.StopAll();
        // Playing again after StopAll checks that the module still works once everything has been
        // stopped.
        gui.PlaySlot(0, 0, 0, -1, true);
        gui.UpdateEx(0.02f);
        break;
    }
    case 7:
    {
        NSoundLibrary::CSMod_VoiceOver voice(true, 0);
        voice.Initialize(path);
        FUZZ_CHECK(voice.GetGroupCount() <= size_t(NSoundLibrary::CSMod_VoiceOver::kMaxGroupId) + 1);
        // Each number from -1 to 3 serves as both group and effect, which covers a negative id and
        // ids the file may lack.
        for (int32_t group = -1; group < 4; ++group)
        {
            NSoundLibrary::CSMod_VoiceOver::SRequest request;
            request.group = group;
            request.effect = group;
            request.soundId = 0;
            voice.CreateController(request);
        }
        voice.UpdateEx(0.02f);
        voice.Pause(true);
        voice.Pause(false);
        break;
    }
    case 8:
    {
        NSoundLibrary::CSMod_Vehicle vehicle(true, 0);
        vehicle.Initialize(path);
        FUZZ_CHECK(vehicle.GetComponentDescCount() <= size_t(NSoundLibrary::CSMod_Vehicle::kMaxUid) + 1);
        auto component = std::make_shared<NSoundLibrary::CVehicleSoundComponent>();
        // The description is looked up by id 0 whether or not the file defines it; the component
        // is then given an extreme speed and a pending secondary sound before the module first
        // updates it.
        component->description = vehicle.GetComponentDesc(0);
        component->speed = 1000.0f;
        component->pendingSecondary = 0;
        vehicle.AddComponent(component);
        auto entry = std::make_shared<NSoundLibrary::CVehicleFocusEntry>();
        entry->active = true;
        vehicle.AddFocusEntry(entry);
        for (int frame = 0; frame < 4; ++frame)
            vehicle.UpdateTree(0.5f);
        // Switched off and on again while the component and the focus entry are still attached, so
        // both changes meet live entries.
        vehicle.SetEnabled(false);
        vehicle.SetEnabled(true);
        break;
    }
    default:
    {
        // Takes the remaining selector value, 2. Like the other cases it builds its module inside
        // its own braces, so the module is destroyed before the function returns and the next
        // input starts with a new one.
        NSoundLibrary::CSMod_Crowds crowds(true, 0);
        crowds.Initialize(path);
        crowds.UpdateEx(0.02f);
        break;
    }
    }
    return 0;
}
