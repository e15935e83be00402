/*
 * Drives a CQuilmChat as a player and the service would, by typing characters, submitting lines
 * and delivering messages, and compares what comes out: the formatted rows, the events and records
 * caught by CRecordingOutlet, and the history file. The fixture opens a chat with known friends
 * and then empties the event log, so that a test sees only the events it caused. The clock is a
 * fixed function, which makes time stamps and the history header predictable.
 */
#include "Online/QuilmChat.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QuilmChatTests
{
// Keeps what the chat asked of the client.
class CRecordingOutlet final : public IQuilmChatOutlet
{
public:
    void PostChatEvent(const char* name) override { events.push_back(name); }
    void SendChatRecord(const std::string& destination, int32_t type, const std::string& text) override
    {
        // Joined into one string so that a whole send compares at once: a whisper "hi" to bob
        // becomes "bob|0|hi".
        sent.push_back(destination + "|" + std::to_string(type) + "|" + text);
    }
    // Keeps the last value passed, so a test can tell that closing the chat gave the keys back.
    void SetChatKeys(bool chatOpen) override { keysOff = chatOpen; }
    size_t Count(const std::string& name) const { return size_t(std::count(events.begin(), events.end(), name)); }

    std::vector<std::string> events;
    std::vector<std::string> sent;
    bool keysOff = false;
};

// The clock handed to the chat. tm_year counts from 1900 and tm_mon from 0, so month 2 is March
// and appears as 03 in the history header.
std::tm TenPastSeven()
{
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 4;
    time.tm_hour = 7;
    time.tm_min = 10;
    time.tm_sec = 9;
    return time;
}

// An open chat with three friends: bob and ann online, carl offline.
class QuilmChatTest : public testing::Test
{
protected:
    QuilmChatTest()
    {
        // The order matters: bob, ann and carl become friends 0, 1 and 2, and
        // FriendStatesFollowTheServiceKinds checks them by index.
        chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_ONLINE, "bob", "");
        chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_ONLINE, "ann", "");
        chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_OFFLINE, "carl", "");
        chat.Open();
        // Drops what was posted during set-up, so that tests can compare the whole event list.
        outlet.events.clear();
    }

    // Goes through InsertCharacter one character at a time because the chat may rewrite the line
    // while it is typed, as it does after "/r ".
    void Type(const std::string& text)
    {
        for (const char c : text)
            chat.InsertCharacter(c);
    }
    void Enter(const std::string& line)
    {
        Type(line);
        chat.SubmitInput();
    }
    // Newest first, as the window shows them.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        bool notIncoming = false;
        for (int32_t index = 0; index < int32_t(chat.GetRows().size()); ++index)
            rows.push_back(chat.FormatRow(index, notIncoming));
        return rows;
    }
    std::string History() const
    {
        std::ifstream file(historyPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    NTest::CTempFolder folder;
    // The folder, the path and the outlet are declared before the chat because its initializer
    // uses them; destruction runs the other way, so they also outlive it.
    const std::string historyPath = folder / "history.txt";
    CRecordingOutlet outlet;
    CQuilmChat chat{&outlet, historyPath, &TenPastSeven};
};

TEST_F(QuilmChatTest, CommandsSendAndAnswerAsTheirTableSays)
{
    // One submitted line with the rows it must show and the records it must send. Both lists empty
    // means that the line had no visible effect. For "/hide", a word, a 0 and a missing argument
    // all show 5.00 seconds, while 2.5 is taken as given.
    const struct
    {
        const char* line;
        std::vector<std::string> rows;
        std::vector<std::string> sent;
    } cases[] = {
        {"/w bob hi", {"[07:10] to bob: hi"}, {"bob|0|hi"}},
        {"/w bob", {}, {}},                          // no blank after the name
        {"/w bob ", {}, {}},                         // an empty message
        {"/w zed hi", {}, {}},                       // nobody of that name
        {"/w Bob hi", {}, {}},                       // names match exactly
        {"/w carl hi", {"[07:10] to carl: User offline. Message will not be sent."}, {}},
        {"/y morning", {"[07:10] to all: morning"}, {"all|0|morning"}},
        {"/p  north ridge", {"[07:10] to party: north ridge"}, {"party|0|north ridge"}},
        {"/wrist", {"Don't do it!!!"}, {}},          // found before "/w"
        {"hello", {}, {}},                           // a plain line wants a selected friend
        {"/r hello", {}, {}},
        {"/offline", {}, {}},
        {"/hide abc", {"Hide after: 5.00 seconds"}, {}},
        {"/hide 0", {"Hide after: 5.00 seconds"}, {}},
        {"/hide", {"Hide after: 5.00 seconds"}, {}},
        {"/hide 2.5", {"Hide after: 2.50 seconds"}, {}},
        {"/dnd", {"dnd: on"}, {}},
        {"/history", {"save history: off"}, {}},
        {"/afk", {"afk: on"}, {"|3|"}},
    };
    for (const auto& step : cases)
    {
        // A fresh chat and outlet for each line, since commands such as "/dnd" and "/history"
        // switch a state that would carry over into the next case.
        CRecordingOutlet local;
        CQuilmChat fresh(&local, {}, &TenPastSeven);
        fresh.OnMessages(CQuilmChat::MESSAGE_FRIEND_ONLINE, "bob", "");
        fresh.OnMessages(CQuilmChat::MESSAGE_FRIEND_OFFLINE, "carl", "");
        fresh.Open();
        for (const char* c = step.line; *c; ++c)
            fresh.InsertCharacter(*c);
        fresh.SubmitInput();
        std::vector<std::string> rows;
        bool notIncoming = false;
        for (int32_t index = 0; index < int32_t(fresh.GetRows().size()); ++index)
            rows.push_back(fresh.FormatRow(index, notIncoming));
        EXPECT_EQ(rows, step.rows) << step.line;
        EXPECT_EQ(local.sent, step.sent) << step.line;
        // The line is emptied whether the command was carried out or dropped.
        EXPECT_EQ(fresh.GetInput(), "") << step.line;
        // The chat has not been closed yet, so each row it added is still waiting for the history
        // file.
        EXPECT_EQ(fresh.GetRowsNotWritten(), int32_t(step.rows.size())) << step.line;
    }
}

TEST_F(QuilmChatTest, SelectedFriendTakesPlainLinesAndRepliesAndShowsInTheCurrentText)
{
    chat.SelectFriend(chat.FindFriend("ann"));
    Type("hey");
    EXPECT_EQ(chat.GetCurrentText(), "to ann > hey");
    // The prompt "to ann > " has 9 characters and "hey" has 3, so the cursor stands at 12 in the
    // whole text; two steps back give 10.
    EXPECT_EQ(chat.GetCursorPos(), 12);
    chat.MoveCursor(-2);
    EXPECT_EQ(chat.GetCursorPos(), 10);
    // Submitted with the cursor inside the word: the whole line goes out, not just the part before
    // the cursor.
    chat.SubmitInput();
    Enter("/r again");
    EXPECT_EQ(outlet.sent, (std::vector<std::string>{"ann|0|hey", "ann|0|again"}));

    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_AWAY, "ann", "");
    EXPECT_EQ(chat.GetCurrentText(), "to ann(afk) > ");
    // Both rows were added while ann was not away. FormatRow uses the friend's state at the time
    // of formatting, so older rows change their label too.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[07:10] to ann(afk): again", "[07:10] to ann(afk): hey"}));
    bool notIncoming = false;
    chat.FormatRow(0, notIncoming);
    EXPECT_TRUE(notIncoming);

    outlet.events.clear();
    // Selecting a name that is not in the list clears the selection, and the prompt loses its "to"
    // part.
    chat.SelectFriend(chat.FindFriend("nobody"));
    EXPECT_EQ(chat.GetSelectedFriend(), -1);
    EXPECT_EQ(chat.GetCurrentText(), " > ");
    EXPECT_EQ(outlet.events, (std::vector<std::string>{"chat_update_current_text"}));
}

TEST_F(QuilmChatTest, TypingKeepsTheLineLimitAndWorksOnlyWhileOpenAndEnabled)
{
    Type(std::string(70, 'x'));
    // Of 70 characters typed, 64 are kept. Backspace leaves 63, the long move stops at 0 instead
    // of going below it, and deleting there leaves 62.
    EXPECT_EQ(chat.GetInput().size(), CQuilmChat::kMaxLineLength);
    EXPECT_EQ(chat.GetCursor(), 64);
    chat.Backspace();
    chat.MoveCursor(-1023);
    chat.DeleteCharacter();
    EXPECT_EQ(chat.GetInput().size(), 62u);
    EXPECT_EQ(chat.GetCursor(), 0);

    chat.SetInputEnabled(false);
    outlet.events.clear();
    Type("a");
    chat.MoveCursor(3);
    chat.MoveCursor(-3);
    chat.SubmitInput();
    EXPECT_EQ(chat.GetInput().size(), 62u);
    // With input disabled, the typed character leaves no trace, while cursor moves and the submit
    // become scroll and select events for the UI.
    EXPECT_EQ(outlet.events,
              (std::vector<std::string>{"chat_input_scroll_right", "chat_input_scroll_left", "chat_input_select"}));

    chat.SetInputEnabled(true);
    chat.Close();
    Type("b");
    chat.MoveCursor(5);
    // The cursor was at 0 before the move, so staying there shows that a closed chat ignores it.
    // The line itself survives closing.
    EXPECT_EQ(chat.GetCursor(), 0);
    EXPECT_EQ(chat.GetInput().size(), 62u);
}

TEST_F(QuilmChatTest, ABlankAfterSlashRRewritesTheLineToAWhisperToTheLastPartner)
{
    Type("/r ");
    EXPECT_EQ(chat.GetInput(), "/r ") << "no partner yet";
    // Empties the line for the next round. Nothing is sent, as the final check of the sent records
    // shows.
    chat.SubmitInput();

    chat.OnMessages(CQuilmChat::MESSAGE_TEXT, "ann", "are you there?");
    Type("/r ");
    EXPECT_EQ(chat.GetInput(), "/w ann ");
    // "/w ann " has 7 characters; the cursor goes to the end of the rewritten line so that typing
    // carries on with the message.
    EXPECT_EQ(chat.GetCursor(), 7);
    Type("yes");
    chat.SubmitInput();
    EXPECT_EQ(outlet.sent, (std::vector<std::string>{"ann|0|yes"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[07:10] to ann: yes", "[07:10] ann: are you there?"}));
}

TEST_F(QuilmChatTest, EnterOnAnEmptyLineAndSlashXCloseAsEscapeDoes)
{
    for (const char* line : {"", "/x"})
    {
        // Opened again in each round, because the line before it closed the chat.
        chat.Open();
        ASSERT_TRUE(outlet.keysOff);
        outlet.events.clear();
        Enter(line);
        EXPECT_FALSE(chat.IsOpen()) << line;
        EXPECT_FALSE(outlet.keysOff) << line;
        EXPECT_EQ(outlet.Count("chat_hide"), 1u) << line;
    }
}

TEST_F(QuilmChatTest, IgnoredSendersAddNoRowButStillShowTheChatUnlessDoNotDisturb)
{
    Enter("/ignore ann");
    Enter("/ignore ann");
    Enter("/ignore ann");
    // The command toggles, so the third call leaves ann ignored for the rest of the test.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Ignoring ann: on", "Ignoring ann: off", "Ignoring ann: on"}));

    outlet.events.clear();
    chat.OnMessages(CQuilmChat::MESSAGE_TEXT, "ann", "psst");
    EXPECT_EQ(chat.GetRows().size(), 3u);
    // An ignored sender does not become the last partner either, so a later "/r " would not turn
    // into a whisper to ann.
    EXPECT_EQ(chat.GetLastPartner(), "");
    EXPECT_EQ(outlet.events, (std::vector<std::string>{"chat_show_text"}));

    Enter("/dnd");
    outlet.events.clear();
    chat.OnMessages(CQuilmChat::MESSAGE_TEXT, "bob", "hi");
    // Do-not-disturb still keeps the row; the difference is the event, which updates the text
    // without asking for the chat to be shown.
    EXPECT_EQ(Rows().front(), "[07:10] bob: hi");
    EXPECT_EQ(outlet.events, (std::vector<std::string>{"chat_update_text"}));
}

TEST_F(QuilmChatTest, FriendStatesFollowTheServiceKinds)
{
    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_OFFLINE, "bob", "");
    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_AWAY, "ann", "");
    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_AWAY, "stranger", ""); // unknown: no friend added
    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_ONLINE, "dora", "");
    chat.OnMessages(42, "eve", "no kind of the chat");
    ASSERT_EQ(chat.GetFriends().size(), 4u);
    // Online and away for bob, ann, carl and dora in that order. An away friend still counts as
    // online.
    const std::pair<bool, bool> states[] = {{false, false}, {true, true}, {false, false}, {true, false}};
    for (size_t index = 0; index < 4; ++index)
    {
        EXPECT_EQ(chat.GetFriends()[index].online, states[index].first) << index;
        EXPECT_EQ(chat.GetFriends()[index].away, states[index].second) << index;
    }
    EXPECT_EQ(chat.GetFriends()[3].name, "dora");
    // Matches the number of friend-state messages sent here, with the stranger's among them.
    EXPECT_EQ(outlet.Count("chat_update_friends_list"), 4u);
    EXPECT_TRUE(chat.GetRows().empty());
}

TEST_F(QuilmChatTest, HelpRowsAreIncomingAndInOrder)
{
    Enter("/?");
    ASSERT_EQ(chat.GetRows().size(), 11u);
    // Starts as true so that the false checked below must have been written by FormatRow.
    bool notIncoming = true;
    // Rows are newest first, so the first help line has the highest index, 10, and the closing
    // note has index 0.
    EXPECT_EQ(chat.FormatRow(10, notIncoming), "/? - help");
    EXPECT_FALSE(notIncoming);
    EXPECT_EQ(chat.FormatRow(0, notIncoming), "Note: /show and /hide commands only apply to incoming messages");
    Enter("/clear");
    EXPECT_TRUE(chat.GetRows().empty());
    // Clearing also forgets the rows not yet written, so they will not turn up in the history
    // file.
    EXPECT_EQ(chat.GetRowsNotWritten(), 0);
}

TEST_F(QuilmChatTest, HistoryHoldsTheHeaderThenTheUnwrittenRowsOldestFirst)
{
    const std::string rule(49, '-');
    const std::string header = rule + "\n[2026/03/04, 07:10:09]\n" + rule + "\n";
    // The header is in the file before any row has been written, and the later openings in this
    // test add no second one.
    EXPECT_EQ(History(), header);

    Enter("/w bob first");
    // The line break must come out as a blank; otherwise a sender could make part of a message
    // look like a separate history row.
    chat.OnMessages(CQuilmChat::MESSAGE_TEXT, "bob", "second\nforged line");
    chat.Close();
    EXPECT_EQ(History(), header + "[07:10] to bob: first\n[07:10] bob: second forged line\n");
    EXPECT_EQ(chat.GetRowsNotWritten(), 0);

    // Turned off, closing writes nothing; the rows wait for it to be on again.
    chat.Open();
    // The row that announces the switch is added after writing is off, so it waits along with the
    // one from "/wrist".
    Enter("/history");
    Enter("/wrist");
    chat.Close();
    EXPECT_EQ(History(), header + "[07:10] to bob: first\n[07:10] bob: second forged line\n");
    chat.Open();
    Enter("/history");
    chat.Close();
    EXPECT_EQ(History(), header +
                             "[07:10] to bob: first\n[07:10] bob: second forged line\nsave history: off\nDon't do "
                             "it!!!\nsave history: on\n");
}
} // namespace QuilmChatTests
