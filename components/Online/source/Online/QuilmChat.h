#pragma once
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// What the chat asks of the client around it: the UI's events, the message
// records the next heartbeat carries, and the game's keys while typing.
class IQuilmChatOutlet
{
public:
    virtual ~IQuilmChatOutlet() = default;
    virtual void PostChatEvent(const char* name) = 0;
    // Dropped unless event reporting is on and the service is connected.
    virtual void SendChatRecord(const std::string& destination, int32_t type, const std::string& text) = 0;
    // The game's keyboard actions are off while the chat is open; its
    // mouse actions stay on.
    virtual void SetChatKeys(bool chatOpen) = 0;
};

// The in-game text chat with the player's friends: the friends and their
// states, the rows shown (newest first), an ignore list, the line being
// typed with its cursor and a small command language typed into it.
// Main thread only.
class CQuilmChat
{
public:
    struct SFriend
    {
        std::string name;
        bool online = false;
        bool away = false;
    };
    struct SRow
    {
        // The partner; empty for the chat's own rows.
        std::string name;
        int32_t friendIndex = -1;
        std::string text;
        bool incoming = false;
        std::string timeStamp;
    };
    enum ECommand : int32_t
    {
        COMMAND_WRIST,
        COMMAND_OFFLINE,
        COMMAND_IGNORE,
        COMMAND_DND,
        COMMAND_WHISPER,
        COMMAND_REPLY,
        COMMAND_HELP,
        COMMAND_ALL,
        COMMAND_PARTY,
        COMMAND_SHOW,
        COMMAND_AFK,
        COMMAND_HIDE,
        COMMAND_EXIT,
        COMMAND_CLEAR,
        COMMAND_HISTORY,
        COMMAND_NONE, // a plain line to the selected friend
    };
    enum EMessageKind : int32_t
    {
        MESSAGE_TEXT = 0,
        MESSAGE_FRIEND_ONLINE = 1,
        MESSAGE_FRIEND_OFFLINE = 2,
        MESSAGE_FRIEND_AWAY = 3,
    };
    static constexpr size_t kMaxLineLength = 64;
    static constexpr float kDefaultHideAfter = 5.0f;
    // The local time for the time stamps.
    using TClock = std::function<std::tm()>;

    // outlet may be none; an empty history path writes no history. The
    // history file gets its header now.
    explicit CQuilmChat(IQuilmChatOutlet* outlet = nullptr, std::string historyPath = {}, TClock clock = {});

    // From the window procedure. Typing, editing and the cursor act only
    // while the chat is open and its input enabled.
    void InsertCharacter(char character);
    void Backspace();
    void DeleteCharacter();
    void MoveCursor(int delta);
    // Positive scrolls up.
    void ScrollHistory(int delta);
    // Enter while open.
    void SubmitInput();
    // Enter while closed (the caller checks the game state) and Escape.
    void Open();
    void Close();
    void WriteHistory();

    // From the notification store: the service's chat kinds; others do nothing.
    void OnMessages(int32_t kind, const std::string& name, const std::string& text);

    // Index 0 is the newest row; an index past the rows gives an empty text.
    std::string FormatRow(int32_t index, bool& notIncoming) const;
    // "to <friend>" when one is selected, then " > " and the line.
    std::string GetCurrentText() const;
    // The cursor's place inside the current text.
    int32_t GetCursorPos() const;
    int32_t FindFriend(const std::string& name) const;

    const std::string& GetInput() const { return m_input; }
    int GetCursor() const { return m_cursor; }
    const std::deque<SRow>& GetRows() const { return m_rows; }
    const std::vector<SFriend>& GetFriends() const { return m_friends; }
    const std::vector<std::string>& GetIgnored() const { return m_ignored; }
    const std::string& GetLastPartner() const { return m_lastPartner; }
    int32_t GetSelectedFriend() const { return m_selectedFriend; }
    // -1 or an index outside the friends selects none.
    void SelectFriend(int32_t index);
    float GetHideAfter() const { return m_hideAfter; }
    bool IsOpen() const { return m_open; }
    bool IsInputEnabled() const { return m_inputEnabled; }
    void SetInputEnabled(bool input) { m_inputEnabled = input; }
    bool IsAway() const { return m_away; }
    bool IsDoNotDisturb() const { return m_doNotDisturb; }
    bool IsSavingHistory() const { return m_saveHistory; }
    int32_t GetRowsNotWritten() const { return m_rowsNotWritten; }

    // The command text of an index below COMMAND_NONE.
    static const char* GetCommandText(int32_t command);
    // The first command the line starts with; COMMAND_NONE for a plain line
    // and COMMAND_EXIT for an empty one.
    static int32_t FindCommand(const std::string& line);

private:
    void ParseLine(bool enter);
    void RunCommand(int32_t command, const std::string& argument);
    void SendMessage(const std::string& argument, int32_t command);
    void AddRow(SRow row);
    void AddOwnRow(const std::string& text);
    void Post(const char* name);
    std::tm Now() const;
    std::string ShortTimeStamp() const;
    std::string LongTimeStamp() const;

    IQuilmChatOutlet* m_outlet = nullptr;
    std::string m_historyPath;
    TClock m_clock;
    std::vector<SFriend> m_friends;
    std::deque<SRow> m_rows;
    std::vector<std::string> m_ignored;
    std::string m_lastPartner;
    std::string m_input;
    int32_t m_cursor = 0;
    int32_t m_selectedFriend = -1;
    bool m_inputEnabled = true;
    bool m_open = false;
    bool m_away = false;
    bool m_doNotDisturb = false;
    // On from the start: the history is kept unless "/history" turns it off.
    bool m_saveHistory = true;
    float m_hideAfter = kDefaultHideAfter;
    int32_t m_rowsNotWritten = 0;
};
