/*
 * Keeps the state of a friends' text chat and turns keys and service messages into rows, outgoing
 * records and UI events. Typed characters edit one line; Enter parses it into a command and
 * argument, which either changes a setting or goes out as a message. Own and incoming rows pass
 * through one function that puts them at the front and counts them as unwritten. Closing the chat
 * appends the unwritten rows to the history file. The outlet may be missing, so calls to it are
 * guarded by a null check.
 */
#include "Online/QuilmChat.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
// Indexed by CQuilmChat::ECommand: "/wrist" comes before "/w" so that it is
// found first.
constexpr const char* kCommandTexts[] = {
    "/wrist", "/offline", "/ignore", "/dnd",  "/w", "/r",     "/?",       "/y",
    "/p",     "/show",    "/afk",    "/hide", "/x", "/clear", "/history",
};
// Only the number of entries is checked, not their order. A command added or moved here must be
// moved in ECommand as well, or texts run the wrong commands.
static_assert(std::size(kCommandTexts) == CQuilmChat::COMMAND_NONE);

// Rows are added at the front one by one, so read from oldest to newest they appear in this order.
constexpr const char* kHelpRows[] = {
    "/? - help",
    "/ignore - ignore person",
    "/dnd - Do not disturb",
    "/w - whisper",
    "/r - reply",
    "/y - send to all friends",
    "/x - exit chat",
    "/clear - clear chat history",
    "/show - toggle always show chat",
    "/hide - will auto-hide chat after X seconds",
    "Note: /show and /hide commands only apply to incoming messages",
};

constexpr const char* kOfflineText = "User offline. Message will not be sent.";
constexpr int kHistoryRuleLength = 49;

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// A row's text comes from peers: one history line per row, whatever it holds.
std::string OneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}
} // namespace

CQuilmChat::CQuilmChat(IQuilmChatOutlet* outlet, std::string historyPath, TClock clock)
    : m_outlet(outlet), m_historyPath(std::move(historyPath)), m_clock(std::move(clock))
{
    // Without a path no file is touched. Otherwise append mode keeps what earlier sessions wrote,
    // and the stamp may use m_clock because the initialisers have already run.
    if (m_historyPath.empty())
        return;
    std::ofstream history(m_historyPath, std::ios::app);
    const std::string rule(kHistoryRuleLength, '-');
    history << rule << '\n' << LongTimeStamp() << '\n' << rule << '\n';
}

const char* CQuilmChat::GetCommandText(int32_t command)
{
    return command >= 0 && command < COMMAND_NONE ? kCommandTexts[command] : "";
}

int32_t CQuilmChat::FindCommand(const std::string& line)
{
    // The text must stand at the very start: " /w" with a leading blank is a plain line. An empty
    // line gives COMMAND_EXIT, so Enter on it closes the chat.
    for (int32_t command = 0; command < COMMAND_NONE; ++command)
        if (line.starts_with(kCommandTexts[command]))
            return command;
    return line.empty() ? COMMAND_EXIT : COMMAND_NONE;
}

void CQuilmChat::Post(const char* name)
{
    if (m_outlet)
        m_outlet->PostChatEvent(name);
}

std::tm CQuilmChat::Now() const { return m_clock ? m_clock() : LocalNow(); }

std::string CQuilmChat::ShortTimeStamp() const
{
    const std::tm now = Now();
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d]", now.tm_hour, now.tm_min);
    return text;
}

std::string CQuilmChat::LongTimeStamp() const
{
    const std::tm now = Now();
    char text[64];
    std::snprintf(text, sizeof text, "[%04d/%02d/%02d, %02d:%02d:%02d]", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

void CQuilmChat::InsertCharacter(char character)
{
    // Only printable ASCII gets in, and a full line of 64 refuses more. Bytes above 0x7f fail one
    // of the two comparisons whether char is signed or not.
    if (!m_open || !m_inputEnabled || m_input.size() >= kMaxLineLength || character < 0x20 || character > 0x7e)
        return;
    m_input.insert(m_input.begin() + m_cursor, character);
    m_cursor = std::clamp<int32_t>(m_cursor + 1, 0, int32_t(m_input.size()));
    Post("chat_update_cursor_pos");
    // A blank may complete "/r ", which ParseLine then rewrites, so the text event has to come
    // after it.
    if (character == ' ')
        ParseLine(false);
    Post("chat_update_current_text");
}

void CQuilmChat::Backspace()
{
    if (!m_open || m_cursor <= 0 || !m_inputEnabled)
        return;
    m_input.erase(size_t(m_cursor - 1), 1);
    m_cursor = std::clamp<int32_t>(m_cursor - 1, 0, int32_t(m_input.size()));
    Post("chat_update_cursor_pos");
    Post("chat_update_current_text");
}

void CQuilmChat::DeleteCharacter()
{
    if (!m_open || size_t(m_cursor) >= m_input.size() || !m_inputEnabled)
        return;
    m_input.erase(size_t(m_cursor), 1);
    m_cursor = std::clamp<int32_t>(m_cursor, 0, int32_t(m_input.size()));
    Post("chat_update_cursor_pos");
    Post("chat_update_current_text");
}

void CQuilmChat::MoveCursor(int delta)
{
    if (!m_open)
        return;
    if (!m_inputEnabled)
    {
        Post(delta > 0 ? "chat_input_scroll_right" : "chat_input_scroll_left");
        return;
    }
    // Added in a wider type, so a huge delta can't overflow before the clamp: cursor 3 plus the
    // largest int simply lands at the end of the line.
    const long long target = static_cast<long long>(m_cursor) + delta;
    m_cursor = int32_t(std::clamp<long long>(target, 0, static_cast<long long>(m_input.size())));
    Post("chat_update_cursor_pos");
}

void CQuilmChat::ScrollHistory(int delta) { Post(delta > 0 ? "chat_input_scroll_up" : "chat_input_scroll_down"); }

void CQuilmChat::SubmitInput()
{
    if (!m_inputEnabled)
    {
        Post("chat_input_select");
        return;
    }
    // Runs before the line is cleared because it reads m_input. For "/x" the chat is already
    // closed on return, and the line is still emptied.
    ParseLine(true);
    m_cursor = 0;
    m_input.clear();
    Post("chat_update_current_text");
}

void CQuilmChat::Open()
{
    if (m_open)
        return;
    m_open = true;
    if (m_outlet)
        m_outlet->SetChatKeys(true);
    Post("chat_show");
    // Opening turns the input on whatever SetInputEnabled said before. Text left in the line by
    // Close is still there.
    m_inputEnabled = true;
    Post("chat_update_current_text");
}

void CQuilmChat::Close()
{
    if (!m_open)
        return;
    WriteHistory();
    m_open = false;
    if (m_outlet)
        m_outlet->SetChatKeys(false);
    Post("chat_hide");
}

void CQuilmChat::ParseLine(bool enter)
{
    const int32_t command = FindCommand(m_input);
    std::string argument;
    if (command == COMMAND_NONE)
        argument = m_input;
    else
    {
        // Skips the command and one separator, then further blanks. For "/w  bob hi" with two
        // blanks, from is 3 and start is 4, giving "bob hi". For "/w" alone, from is past the end
        // and the argument stays empty.
        const size_t from = std::char_traits<char>::length(kCommandTexts[command]) + 1;
        const size_t start = from < m_input.size() ? m_input.find_first_not_of(' ', from) : std::string::npos;
        if (start != std::string::npos)
            argument = m_input.substr(start);
    }
    if (enter)
    {
        RunCommand(command, argument);
        return;
    }
    // While typing, only a reply with a known partner changes the line: with partner "bob", "/r "
    // becomes "/w bob " and the cursor goes to 7. Later blanks then find "/w", so the rewrite
    // isn't repeated.
    if (command != COMMAND_REPLY || m_lastPartner.empty())
        return;
    // The line keeps its limit even for a long partner name.
    m_input = ("/w " + m_lastPartner + " " + argument).substr(0, kMaxLineLength);
    m_cursor = int32_t(m_input.size());
}

void CQuilmChat::RunCommand(int32_t command, const std::string& argument)
{
    char text[128];
    switch (command)
    {
    case COMMAND_WRIST:
        AddOwnRow("Don't do it!!!");
        break;
    case COMMAND_IGNORE:
    {
        const auto found = std::find(m_ignored.begin(), m_ignored.end(), argument);
        // The command is a toggle: naming an ignored person again takes them off the list.
        const bool on = found == m_ignored.end();
        if (on)
            m_ignored.push_back(argument);
        else
            m_ignored.erase(found);
        AddOwnRow("Ignoring " + argument + ": " + OnOff(on));
        break;
    }
    case COMMAND_DND:
        // Affects only the chat_show_text event in OnMessages; incoming rows are still added.
        m_doNotDisturb = !m_doNotDisturb;
        AddOwnRow(std::string("dnd: ") + OnOff(m_doNotDisturb));
        break;
    case COMMAND_WHISPER:
    case COMMAND_REPLY:
    case COMMAND_ALL:
    case COMMAND_PARTY:
    case COMMAND_NONE:
        SendMessage(argument, command);
        break;
    case COMMAND_HELP:
        for (const char* help : kHelpRows)
            AddRow({{}, -1, help, true, {}});
        break;
    case COMMAND_SHOW:
        Post("chat_never_fade");
        break;
    case COMMAND_AFK:
        m_away = !m_away;
        AddOwnRow(std::string("afk: ") + OnOff(m_away));
        if (m_outlet)
            m_outlet->SendChatRecord({}, 3, {});
        break;
    case COMMAND_HIDE:
    {
        // strtof gives 0 for text without a number, so "/hide" and "/hide abc" keep the present
        // time and just report it, while "/hide 2.5" sets 2.50.
        const float seconds = argument.empty() ? 0.0f : std::strtof(argument.c_str(), nullptr);
        if (seconds != 0.0f && std::isfinite(seconds))
            m_hideAfter = seconds;
        Post("chat_update_fade_time");
        std::snprintf(text, sizeof text, "Hide after: %.2f seconds", double(m_hideAfter));
        AddOwnRow(text);
        break;
    }
    case COMMAND_EXIT:
        Close();
        break;
    case COMMAND_CLEAR:
        m_rows.clear();
        // Must be reset with the rows, since it counts from the front of m_rows. Rows not yet
        // written are thereby left out of the history file too.
        m_rowsNotWritten = 0;
        Post("chat_update_text");
        break;
    case COMMAND_HISTORY:
        m_saveHistory = !m_saveHistory;
        AddOwnRow(std::string("save history: ") + OnOff(m_saveHistory));
        break;
    default: // "/offline"
        break;
    }
}

void CQuilmChat::SendMessage(const std::string& argument, int32_t command)
{
    if (argument.empty())
        return;
    std::string destination;
    std::string message = argument;
    bool online = true;
    switch (command)
    {
    case COMMAND_WHISPER:
    {
        // The first blank parts name and message: "bob hi there" gives "bob" and "hi there".
        // Without a blank, or for a name not among the friends, nothing is sent and no row
        // appears.
        const size_t blank = argument.find(' ');
        if (blank == std::string::npos)
            return;
        destination = argument.substr(0, blank);
        message = argument.substr(blank + 1);
        const int32_t index = FindFriend(destination);
        if (index < 0)
            return;
        online = m_friends[size_t(index)].online;
        break;
    }
    case COMMAND_ALL:
        destination = "all";
        break;
    case COMMAND_PARTY:
        destination = "party";
        break;
    // Plain lines and a "/r" that was not rewritten both go to the selected friend; with none
    // selected they are dropped.
    default:
        if (m_selectedFriend < 0 || size_t(m_selectedFriend) >= m_friends.size())
            return;
        destination = m_friends[size_t(m_selectedFriend)].name;
        online = m_friends[size_t(m_selectedFriend)].online;
        break;
    }
    if (message.empty())
        return;
    // For an offline friend the notice takes the message's place in the row and nothing is sent.
    if (!online)
        message = kOfflineText;
    else if (m_outlet)
        m_outlet->SendChatRecord(destination, 0, message);
    AddRow({destination, m_selectedFriend, message, false, ShortTimeStamp()});
}

void CQuilmChat::AddRow(SRow row)
{
    m_rows.push_front(std::move(row));
    ++m_rowsNotWritten;
    Post("chat_update_text");
}

void CQuilmChat::AddOwnRow(const std::string& text) { AddRow({{}, -1, text, false, {}}); }

void CQuilmChat::OnMessages(int32_t kind, const std::string& name, const std::string& text)
{
    switch (kind)
    {
    case MESSAGE_FRIEND_ONLINE:
    case MESSAGE_FRIEND_OFFLINE:
    {
        // Friends are added only here and never removed, so the indices kept in rows and in
        // m_selectedFriend go on naming the same friend.
        int32_t index = FindFriend(name);
        if (index < 0)
        {
            m_friends.push_back({name, false, false});
            index = int32_t(m_friends.size()) - 1;
        }
        m_friends[size_t(index)].online = kind == MESSAGE_FRIEND_ONLINE;
        DebugPrintf("CQuilmChat: %s is %s\n", name.c_str(), kind == MESSAGE_FRIEND_ONLINE ? "online" : "offline");
        Post("chat_update_friends_list");
        break;
    }
    case MESSAGE_FRIEND_AWAY:
        // The message carries no state, it flips the flag.
        if (const int32_t index = FindFriend(name); index >= 0)
            m_friends[size_t(index)].away = !m_friends[size_t(index)].away;
        Post("chat_update_friends_list");
        break;
    case MESSAGE_TEXT:
        if (std::find(m_ignored.begin(), m_ignored.end(), name) == m_ignored.end())
        {
            m_lastPartner = name;
            AddRow({name, FindFriend(name), text, true, ShortTimeStamp()});
            DebugPrintf("CQuilmChat: a message from %s, now %zu in the chat\n", name.c_str(), m_rows.size());
        }
        if (!m_doNotDisturb)
            Post("chat_show_text");
        break;
    default:
        break;
    }
}

int32_t CQuilmChat::FindFriend(const std::string& name) const
{
    for (size_t index = 0; index < m_friends.size(); ++index)
        if (m_friends[index].name == name)
            return int32_t(index);
    return -1;
}

void CQuilmChat::SelectFriend(int32_t index)
{
    m_selectedFriend = index >= 0 && size_t(index) < m_friends.size() ? index : -1;
    Post("chat_update_current_text");
}

std::string CQuilmChat::FormatRow(int32_t index, bool& notIncoming) const
{
    notIncoming = false;
    if (index < 0 || size_t(index) >= m_rows.size())
        return {};
    const SRow& row = m_rows[size_t(index)];
    notIncoming = !row.incoming;
    if (row.name.empty())
        return row.text;
    // The mark shows the friend's state now, not when the row was made. An incoming row reads
    // "[12:05] bob(afk): hi", an outgoing one "[12:05] to bob: hi".
    const bool away = row.friendIndex >= 0 && size_t(row.friendIndex) < m_friends.size() &&
                      m_friends[size_t(row.friendIndex)].away;
    return row.timeStamp + " " + (row.incoming ? "" : "to ") + row.name + (away ? "(afk)" : "") + ": " + row.text;
}

std::string CQuilmChat::GetCurrentText() const
{
    std::string text;
    if (m_selectedFriend >= 0 && size_t(m_selectedFriend) < m_friends.size())
    {
        const SFriend& selected = m_friends[size_t(m_selectedFriend)];
        if (!selected.name.empty())
            text = "to " + selected.name + (selected.away ? "(afk)" : "");
    }
    return text + " > " + m_input;
}

int32_t CQuilmChat::GetCursorPos() const
{
    // Text size less input size is the length of the prefix. With "bob" selected, "hello" typed
    // and the cursor at 2, that is 2 + 14 - 5 = 11.
    return m_cursor + int32_t(GetCurrentText().size()) - int32_t(m_input.size());
}

void CQuilmChat::WriteHistory()
{
    // The count is kept while saving is off, so rows from that time are written at the next close
    // after it is turned on again.
    if (!m_saveHistory || m_rowsNotWritten < 1)
        return;
    if (!m_historyPath.empty())
    {
        std::ofstream history(m_historyPath, std::ios::app);
        bool notIncoming = false;
        // Unwritten rows are the first ones in m_rows. With 3 of them the loop takes indices 2, 1,
        // 0, so the file reads oldest first, and it stops once the stream fails.
        const int32_t newest = std::min<int32_t>(m_rowsNotWritten, int32_t(m_rows.size()));
        for (int32_t index = newest - 1; history && index >= 0; --index)
            history << OneLine(FormatRow(index, notIncoming)) << '\n';
    }
    m_rowsNotWritten = 0;
}
