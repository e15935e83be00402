// equipment minigame --game 0|1 --inputs FILE: plays one run of a GPS
// minigame headless. The control file holds lines "SECONDS KEYS": from that
// time on the keys held are KEYS ("-", "L", "R" or "LR"); '#' starts a
// comment. The first press starts the run from the start screen.
#include "MiniGamePlay.h"

#include "Game/Equipment/Item/TervokMate/BustThrough.h"
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditMiniGame.h"
#include "Game/Equipment/Item/TervokMate/MiniGameView.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
// The keys held from one time until the next step replaces them; both false means that no key is
// down.
struct SControlStep
{
    double from = 0.0;
    bool left = false;
    bool right = false;
};

// Stops at the first bad line with its number in error. A file with only blank lines and comments
// succeeds and leaves steps empty.
bool ReadControls(const std::string& path, std::vector<SControlStep>& steps, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        SControlStep step;
        std::string keys;
        if (!(fields >> step.from))
        {
            // No number could be read: a line left blank once its comment is cut is skipped,
            // anything else is an error. The "\r" lets blank lines with Windows line ends pass.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            error = path + ":" + std::to_string(number) + ": expected SECONDS KEYS";
            return false;
        }
        std::string extra;
        // A third field is refused, as are times that run backwards. Equal times are allowed, and
        // PlayMiniGame relies on this order to walk the steps with a single index.
        if (!(fields >> keys) || (fields >> extra) || step.from < 0.0 || step.from > 86400.0 ||
            (!steps.empty() && step.from < steps.back().from))
        {
            error = path + ":" + std::to_string(number) + ": expected SECONDS KEYS, times in order";
            return false;
        }
        if (keys == "L" || keys == "LR")
            step.left = true;
        if (keys == "R" || keys == "LR")
            step.right = true;
        if (keys != "-" && keys != "L" && keys != "R" && keys != "LR")
        {
            error = path + ":" + std::to_string(number) + ": keys are -, L, R or LR";
            return false;
        }
        steps.push_back(step);
    }
    return true;
}
} // namespace

int NEquipmentTool::PlayMiniGame(int gameId, const std::string& inputs, double limitSeconds)
{
    std::vector<SControlStep> steps;
    std::string error;
    if (gameId < 0 || gameId >= CMiniGameView::kGameCount)
        error = "the game is 0 (Bust Through) or 1 (Lane Bandit)";
    else
        ReadControls(inputs, steps, error);
    // The result of ReadControls is not looked at: each of its failures sets error, so a non-empty
    // text stands for both a bad game number and a bad file.
    if (!error.empty())
    {
        std::fprintf(stderr, "equipment: %s\n", error.c_str());
        return 1;
    }
    SGpsDisplay display;
    display.Init();
    std::unique_ptr<CMiniGame> game;
    if (gameId == 0)
        game = std::make_unique<CBustThrough>(nullptr, display);
    else
        game = std::make_unique<CLaneBanditMinigame>(nullptr, display);
    game->SetState(CMiniGame::STATE_START_SCREEN);

    constexpr int kFramesPerSecond = 60;
    constexpr float kFrame = 1.0f / float(kFramesPerSecond);
    SMiniGameControls controls;
    size_t next = 0;
    bool left = false;
    bool right = false;
    bool started = false;
    // The limit is counted in game frames, not in clock time, so a run goes as fast as the machine
    // allows. 600 seconds become 36000 frames; a part of a frame is dropped.
    const long frames = long(limitSeconds * kFramesPerSecond);
    for (long frame = 0; frame < frames; ++frame)
    {
        // Derived from the frame number instead of summed up, so rounding errors do not build up
        // over a long run.
        const double now = double(frame) / kFramesPerSecond;
        // Takes every step that is due, and the last one wins when several fall within one frame.
        // A step at 0.51 is applied at frame 31 (0.517 s), as frame 30 is at 0.5 s.
        while (next < steps.size() && steps[next].from <= now)
        {
            left = steps[next].left;
            right = steps[next].right;
            ++next;
        }
        display.BeginFrame();
        // Sent before the state is looked at, so a press that starts the run gets its first Update
        // in this same frame.
        controls.Send(*game, left, right);
        started = started || game->state == CMiniGame::STATE_PLAYING;
        bool ended = false;
        // Update returning false is what ends the run. EndRun comes before the score is read, so
        // the lines printed below show the game as EndRun leaves it.
        if (game->state == CMiniGame::STATE_PLAYING && !game->Update(kFrame))
        {
            CMiniGameView::EndRun(*game, gameId);
            ended = true;
        }
        else if (game->state == CMiniGame::STATE_START_SCREEN)
            game->DrawStartScreen(kFrame);
        // The casts are valid because gameId also chose the class constructed above.
        const int lives = gameId == 0 ? static_cast<CBustThrough&>(*game).lives
                                      : static_cast<CLaneBanditMinigame&>(*game).lives;
        // One line per simulated second, the first after frame 59 as 1.00 s, plus one for the
        // frame that ends the run.
        if ((frame + 1) % kFramesPerSecond == 0 || ended)
            std::printf("%6.2f s  score %d  lives %d  state %d\n", double(frame + 1) / kFramesPerSecond,
                        game->GetScore(), lives, game->state);
        if (ended)
        {
            std::printf("reported score %d for game %d\n", game->GetScore(), gameId);
            return 0;
        }
    }
    // Reaching the limit is still a result of 0; the text tells a run that never started from one
    // that did not finish. Both formats take the same single number.
    std::printf(started ? "the run did not end within %.0f s\n" : "no run started within %.0f s\n", limitSeconds);
    return 0;
}
