#include "Online/QuilmChat.h"

#include <algorithm>

void CQuilmChat::InsertCharacter(char character)
{
    m_input.insert(m_input.begin() + m_cursor, character);
    ++m_cursor;
}

void CQuilmChat::Backspace()
{
    if (m_cursor == 0)
        return;
    m_input.erase(size_t(--m_cursor), 1);
}

void CQuilmChat::DeleteCharacter()
{
    if (size_t(m_cursor) < m_input.size())
        m_input.erase(size_t(m_cursor), 1);
}

void CQuilmChat::MoveCursor(int delta)
{
    const long long target = static_cast<long long>(m_cursor) + delta;
    m_cursor = int(std::clamp<long long>(target, 0, static_cast<long long>(m_input.size())));
}

void CQuilmChat::ScrollHistory(int delta)
{
    const long long target = static_cast<long long>(m_scroll) + delta;
    m_scroll = int(std::clamp<long long>(target, 0, static_cast<long long>(m_history.size())));
}

void CQuilmChat::SubmitInput()
{
    if (!m_input.empty())
        m_history.push_back(m_input);
    m_input.clear();
    m_cursor = 0;
    m_scroll = 0;
}
