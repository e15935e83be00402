#pragma once
#include <string>
#include <vector>

// The chat of the online client: the input line being typed, with its
// cursor, and the history of what was submitted. Sending a line waits for
// the client's connection; until then a submitted line only enters the
// history.
class CQuilmChat
{
public:
    void InsertCharacter(char character);
    // Removes the character before the cursor.
    void Backspace();
    // Removes the character at the cursor.
    void DeleteCharacter();
    // The cursor stays within the line.
    void MoveCursor(int delta);
    // Positive scrolls back to older lines; stays within the history.
    void ScrollHistory(int delta);
    void SubmitInput();
    // The chat window shows the history once it exists; nothing to write yet.
    void WriteHistory() {}

    const std::string& GetInput() const { return m_input; }
    int GetCursor() const { return m_cursor; }
    int GetScrollPosition() const { return m_scroll; }
    const std::vector<std::string>& GetHistory() const { return m_history; }

    bool IsOpen() const { return m_open; }
    void SetOpen(bool open) { m_open = open; }
    bool IsInputEnabled() const { return m_inputEnabled; }
    void SetInputEnabled(bool input) { m_inputEnabled = input; }

private:
    std::string m_input;
    int m_cursor = 0;
    int m_scroll = 0;
    std::vector<std::string> m_history;
    bool m_open = false;
    bool m_inputEnabled = false;
};
