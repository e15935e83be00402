#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless run's script (TERVOK_SCRIPT): one command a line, played a
// frame at a time. A harness like TERVOK_FRAMES, not a game feature.
//   wait s                 game seconds
//   wait_spawned n t       until n animals have characters, t seconds at most
//   teleport x z           the player to world (x, z)
//   quit                   ends the run
// Blank lines and lines starting with # are skipped; a line that does not
// read is reported and skipped.
class CRunScript
{
public:
    struct SHooks
    {
        std::function<int32_t()> spawnedAnimals;
        std::function<void(float x, float z)> teleport;
        std::function<void()> quit;
    };
    enum ECommand : int32_t
    {
        E_WAIT,
        E_WAIT_SPAWNED,
        E_TELEPORT,
        E_QUIT,
    };
    struct SCommand
    {
        ECommand command = E_WAIT;
        float a = 0.0f;
        float b = 0.0f;
    };

    explicit CRunScript(SHooks hooks) : m_hooks(std::move(hooks)) {}

    // False, with a diagnostic, when the file does not open.
    bool Load(const std::string& path);
    void Parse(const std::string& text);
    // One frame of dt game seconds.
    void Update(float dt);
    bool IsFinished() const { return m_next >= m_commands.size(); }
    const std::vector<SCommand>& GetCommands() const { return m_commands; }

private:
    bool Begin(const SCommand& command);

    SHooks m_hooks;
    std::vector<SCommand> m_commands;
    size_t m_next = 0;
    bool m_started = false;
    float m_waited = 0.0f;
};
