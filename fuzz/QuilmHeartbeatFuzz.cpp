// Heartbeat replies: the updates the service sends, as the connection reads
// them into notices, messages and the confirmed kill.
#include "FuzzSupport/FuzzSupport.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmJson.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmUpdateList.h"

#include <memory>

namespace
{
class CFuzzMessages final : public IQuilmServiceMessages
{
public:
    // Only the text is checked: a message handed on for display must not be empty. The other
    // arguments are ignored.
    void AddServiceMessage(int32_t, const std::string&, const std::string& text, uint32_t, float) override
    {
        FUZZ_CHECK(!text.empty());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    Json::Value reply;
    std::string errors;
    const char* text = reinterpret_cast<const char*>(data);
    if (!NQuilm::ParseText(text, text + size, reply, &errors))
        return 0;
    // The session lives across inputs and is refilled from each reply, whereas the outcome and the
    // message sink are new each time.
    static CQuilmSession session;
    session.FillUpdates(reply);
    SQuilmHeartbeatOutcome outcome;
    CFuzzMessages messages;
    CQuilmConnection::ReadHeartbeatUpdates(session.GetUpdates(), outcome, &messages);
    // An update may yield no notice, but the total can't exceed the number of updates: three
    // updates allow at most three notices.
    FUZZ_CHECK(outcome.notices.size() <= size_t(session.GetUpdates().GetCount()));
    // The range test includes both ends and relies on the order in which the notice kinds are
    // declared.
    for (const SQuilmMissionNotice& notice : outcome.notices)
        FUZZ_CHECK(notice.kind >= SQuilmMissionNotice::KIND_MISSION_COMPLETE &&
                   notice.kind <= SQuilmMissionNotice::KIND_POPULATION_GROUP);
    return 0;
}
