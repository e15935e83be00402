#pragma once

// The chat line of the online client. Its editing works on the input line
// once the client keeps one.
class CQuilmChat
{
public:
    void TypeChar(char) {}
    void Backspace() {}
    void DeleteChar() {}
    void MoveCursor(int) {}
    void ScrollRows(int) {}
    void Submit() {}
    void WriteHistory() {}

    bool IsOpen() const { return m_open; }
    void SetOpen(bool open) { m_open = open; }
    bool IsInputEnabled() const { return m_input; }
    void SetInputEnabled(bool input) { m_input = input; }

private:
    bool m_open = false;
    bool m_input = false;
};
