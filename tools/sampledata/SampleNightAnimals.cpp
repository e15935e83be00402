#include "SampleNightAnimals.h"

#include <fstream>

namespace NSampleData
{
// The animals' night: the clock set inside every sample animal's sleep
// window, the deer group 80 m east of the start gets its bodies and their
// records fall asleep; the player leaves and comes back, so that they spawn
// again resting and lie down to sleep; the player, behind the hill at the
// start, then fires into the ground and the shot wakes them.
bool WriteNightAnimalsScript(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "night_animals.script";
    std::ofstream file(path, std::ios::binary);
    file << "# the animals' night: the deer sleep until the player's shot wakes them\n"
            "wait_run 1\n"
            "# every sample animal's sleep window holds 1 to 1.5 h\n"
            "hour 1.25\n"
            "# the deer group 80 m east of the start gets its bodies; their\n"
            "# records fall asleep where they stand\n"
            "wait_spawned 3 30\n"
            "# the player leaves (the bodies are given back) and comes back:\n"
            "# the deer spawn resting and lie down to sleep\n"
            "teleport -300 0\n"
            "inventory\n"
            "equip 1\n"
            "teleport 0 0\n"
            "wait_spawned 3 30\n"
            "wait 3\n"
            "# the rifle fired into the ground a step ahead wakes them\n"
            "shoot_view 60\n"
            "wait 2\n"
            "quit\n";
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace NSampleData
