/*
 * Checks logic rules at two levels. The first fixture compares a rule element with an event
 * element directly through DoesRuleFire, in a bare hub. The second runs a kernel with a logic
 * context: rules are created while a presentation has the focus and are filed in that
 * presentation's data, and processing an event raises the results of the rules it matches, which
 * can fire further rules. A listener logs the delivered events in order and a diagnostics object
 * collects warnings. The context has to exist before the presentations it is to serve, and it is
 * torn down before the kernel it points to.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMaps.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRLogicRules.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
using TLogicLog = std::vector<std::string>;
} // namespace

// Which rules fire for which events, element against element.
class LogicRuleTest : public VireoTest::CPoolChecked
{
protected:
    // There is no kernel here, so the attribute types are registered by hand on the hub's variant
    // heap before a test sets values.
    LogicRuleTest() { RegisterAttributeTypes(&m_Hub.GetVariantHeap()); }
    CElementHub m_Hub;
};

TEST_F(LogicRuleTest, RuleFiresOnNameParametersAndActivity)
{
    using TSetUp = std::function<void(CElement*)>;
    // These helpers return a step that writes one attribute, so that a case can pair values on the
    // rule with values on the event. This one keeps the pointers and not the text, so it needs
    // strings that outlive the table, such as literals.
    const auto text = [](const char* attribute, const char* value) {
        return [attribute, value](CElement* element) {
            const TString stored(value);
            element->SetString(Key(attribute), &stored);
        };
    };
    const auto number = [](INT32 value) {
        return [value](CElement* e) { e->SetLong(Key("param2"), &value); };
    };
    const auto byte = [](UINT8 value) {
        return [value](CElement* e) { e->SetUChar(Key("param2"), &value); };
    };
    const auto real = [](FLOAT value) {
        return [value](CElement* e) { e->SetFloat(Key("param2"), &value); };
    };
    // Only x varies, so two vectors in the table differ in one component at most.
    const auto vector = [](float x) {
        return [x](CElement* e) {
            const float value[4] = {x, 2, 3, 0};
            e->SetVector4(Key("param2"), value);
        };
    };
    const TSetUp none = [](CElement*) {};
    struct SCase
    {
        const char* m_Label;
        TSetUp m_Rule;
        TSetUp m_Event;
        bool m_Fires;
    };
    // Numbers in param2 are compared by their bits, whatever their width or type: a long 5 equals
    // a byte 5, and 1.0f equals 0x3F800000, its IEEE 754 pattern. A text in param2 matches only an
    // equal text, so "5" does not match the number 5. Absence differs too: an empty param1 or a
    // zero param2 counts as none, but an empty text in param2 does not.
    const SCase cases[] = {
        {"no values", none, none, true},
        {"same name", text("name", "open"), text("name", "open"), true},
        {"other name", text("name", "open"), text("name", "Open"), false},
        {"same param1", text("param1", "a"), text("param1", "a"), true},
        {"other param1", text("param1", "a"), text("param1", "b"), false},
        {"param1 only on the rule", text("param1", "a"), none, false},
        {"empty param1 reads as none", none, text("param1", ""), true},
        {"param2 zero reads as none", number(0), none, true},
        {"param2 same bits, other widths", number(5), byte(5), true},
        {"param2 other number", number(5), number(6), false},
        {"param2 raw bits of a float", real(1.0f), number(0x3F800000), true},
        {"param2 equal texts", text("param2", "menu"), text("param2", "menu"), true},
        {"param2 other texts", text("param2", "menu"), text("param2", "main"), false},
        {"param2 text against none", text("param2", ""), none, false},
        {"param2 text against number", text("param2", "5"), number(5), false},
        {"param2 equal vectors", vector(1), vector(1), true},
        {"param2 other vectors", vector(1), vector(4), false},
    };
    for (const SCase& test : cases)
    {
        // Fresh elements for each case keep a value set by one from leaking into the next.
        CElement* rule = m_Hub.CreateElement("logicevent", 1);
        CElement* event = m_Hub.CreateElement("event", -1);
        test.m_Rule(rule);
        test.m_Event(event);
        EXPECT_EQ(DoesRuleFire(rule, event), test.m_Fires) << test.m_Label;
        m_Hub.DeleteElement(rule->GetId());
        m_Hub.DeleteElement(event->GetId());
    }
}

TEST_F(LogicRuleTest, ActiveElementMustBeGloballyActive)
{
    CElement* parent = m_Hub.CreateElement("node", 1);
    CElement* child = m_Hub.CreateElement("node", 1);
    // Links the two from both sides. Below, the parent is switched off while the child's own
    // "active" is left alone, so only the ancestor can keep the rule from firing.
    parent->AppendChild(child);
    child->SetParent(parent);
    const BOOLEAN no = 0;
    parent->SetBool(Key("active"), &no);
    CElement* shown = m_Hub.CreateElement("node", 1);
    CElement* rule = m_Hub.CreateElement("logicevent", 1);
    const CElement* event = m_Hub.CreateElement("event", -1);

    const ELEMENTREF shownRef = shown->GetId();
    rule->SetElementRef(Key("activeelementid"), &shownRef);
    EXPECT_TRUE(DoesRuleFire(rule, event));
    const ELEMENTREF childRef = child->GetId();
    rule->SetElementRef(Key("activeelementid"), &childRef);
    EXPECT_FALSE(DoesRuleFire(rule, event)) << "an inactive ancestor";
    // Goes back to the element that let the rule fire above, so its deletion is the only
    // difference. The rule keeps a reference that no longer leads anywhere, and this counts as
    // inactive.
    rule->SetElementRef(Key("activeelementid"), &shownRef);
    m_Hub.DeleteElement(shownRef);
    EXPECT_FALSE(DoesRuleFire(rule, event)) << "a deleted element is not active";
}

// A kernel with the logic context and one presentation whose listeners
// record every delivered event as "name" or "name@target".
class LogicContextTest : public VireoTest::CPoolChecked
{
protected:
    // The order matters: the context is built on the kernel, and hud is added after the context so
    // that it gets rule data. Clearing the diagnostics last lets tests count only the lines they
    // cause themselves.
    LogicContextTest()
        : m_Kernel(std::make_unique<CKernel>()), m_Logic(std::make_unique<CLogicContext>(m_Kernel.get()))
    {
        m_Hud = AddPresentation("hud");
        m_Diagnostics.Clear();
    }
    ~LogicContextTest() override
    {
        // Presentations go first, while the context and the kernel are both alive; the context
        // then goes before the kernel whose address it was given.
        for (CPresentation* presentation : m_Presentations)
            m_Kernel->DeletePresentation(presentation);
        m_Logic.reset();
        m_Kernel.reset();
    }

    CPresentation* AddPresentation(const char* name)
    {
        CPresentation* presentation = m_Kernel->CreatePresentation(name);
        // One listener serves all presentations with data 0, so the log does not tell which
        // presentation delivered an event.
        presentation->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "*", &m_Listener, 0);
        m_Presentations.push_back(presentation);
        return presentation;
    }

    // An element of the presentation, known in the log by its label.
    ELEMENTREF MakeElement(const char* className, const std::string& label,
                           CPresentation* presentation = nullptr)
    {
        const ELEMENTREF element = (presentation ? presentation : m_Hud)->CreateElement(className, nullptr);
        // Labels let the log name a target in readable form, since references are only known at
        // run time.
        m_Labels[element] = label;
        return element;
    }
    ELEMENTREF MakeResult(const char* name, ELEMENTREF target = ELEMENTREF(-1))
    {
        // A result is a lasting event element in m_Hud that rules refer to. Firing raises a
        // separate event from it and leaves the result in place, so one result can serve several
        // rules, as "sound" does.
        const ELEMENTREF event = MakeElement("event", name);
        SetEventName(m_Kernel->GetElement(event), name);
        SetEventTarget(m_Kernel->GetElement(event), target);
        return event;
    }
    // Built as the readers build rules: from a complete template, with the
    // presentation in focus.
    ELEMENTREF MakeRule(const char* name, std::vector<ELEMENTREF> results, ELEMENTREF target = ELEMENTREF(-1),
                        CPresentation* presentation = nullptr)
    {
        presentation = presentation ? presentation : m_Hud;
        CAttributeMapLogicEvent rule(&m_Kernel->GetElementHub()->GetVariantHeap());
        const TString text(name);
        rule.SetString(Key("name"), &text, true);
        rule.SetElementRef(Key("targetid"), &target, true);
        // The order of this vector is the order in which the results are raised.
        rule.SetElementRefArray(Key("resultslist"), results.data(), int32_t(results.size()), true);
        // The focus decides where a rule is filed, not the presentation that creates the element.
        // Without this push the rule would be refused with a warning; the pop leaves the stack as
        // it was.
        m_Kernel->PushFocus(presentation);
        const ELEMENTREF created = presentation->CreateElementFromTemplate("logicevent", rule);
        m_Kernel->PopFocus();
        return created;
    }
    void Fire(const char* name, ELEMENTREF target = ELEMENTREF(-1))
    {
        // Processes at once and in m_Hud alone, so rules filed in another presentation stay
        // silent.
        m_Kernel->ProcessEvent(target, name, m_Hud);
    }
    CLogicContextData* Data(CPresentation* presentation = nullptr)
    {
        // Gives null for a presentation that was added before the current context; tests that use
        // the result directly rely on a served one.
        return m_Logic->FindData(presentation ? presentation : m_Hud);
    }

    // Logs raised events as well as fired ones. An unnamed event becomes an empty string, and a
    // target that MakeElement did not label gives "name@" with nothing after it.
    static bool OnEvent(const ELEMENTREF* event, void* user, intptr_t)
    {
        auto* test = static_cast<LogicContextTest*>(user);
        const CElement* element = test->m_Kernel->GetElement(*event);
        std::string entry = GetEventName(element).c_str();
        const ELEMENTREF target = GetEventTarget(element);
        if (target != ELEMENTREF(-1))
            entry += "@" + test->m_Labels[target];
        test->m_Events.push_back(entry);
        return false;
    }

    NTest::CDiagnostics m_Diagnostics;
    std::unique_ptr<CKernel> m_Kernel;
    std::unique_ptr<CLogicContext> m_Logic;
    // Presentations hold this listener's address, yet it is declared after the kernel and would be
    // destroyed before it. Deleting the presentations in the destructor's body, ahead of the
    // members, keeps them from outliving it.
    CHandleEventTriggers m_Listener{&LogicContextTest::OnEvent, this, 0x3FFFFFFF};
    std::vector<CPresentation*> m_Presentations;
    CPresentation* m_Hud = nullptr;
    std::map<ELEMENTREF, std::string> m_Labels;
    TLogicLog m_Events;
};

TEST_F(LogicContextTest, RuleChainRaisesResultsInOrder)
{
    const ELEMENTREF panel = MakeElement("node", "panel");
    const ELEMENTREF show = MakeResult("show", panel);
    const ELEMENTREF fadeIn = MakeResult("fadein", panel);
    const ELEMENTREF sound = MakeResult("sound");
    MakeRule("open", {show});
    // Filed under the target panel. The raised "show" finds this rule because its result carries
    // the same target.
    MakeRule("show", {fadeIn, sound}, panel);
    MakeRule("open", {sound}); // a second rule for the same event
    EXPECT_EQ(Data()->GetRuleCount(), 3u);
    const size_t elements = m_Kernel->GetElementHub()->GetElementCount();

    Fire("open");
    // Results are queued behind the events already waiting. "open" fires its two rules in the
    // order they were made and raises show and sound; only then does show raise fadein and its own
    // sound, which is why a sound comes before fadein.
    EXPECT_EQ(m_Events, (TLogicLog{"open", "show@panel", "sound", "fadein@panel", "sound"}));
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElementCount(), elements)
        << "raised events are deleted, results kept";

    // Targets decide which rules are found.
    m_Events.clear();
    const ELEMENTREF other = MakeElement("node", "other");
    Fire("show", other);
    EXPECT_EQ(m_Events, (TLogicLog{"show@other"}));
    m_Events.clear();
    Fire("show", panel);
    EXPECT_EQ(m_Events, (TLogicLog{"show@panel", "fadein@panel", "sound"}));
    EXPECT_TRUE(m_Diagnostics.Lines().empty());
}

TEST_F(LogicContextTest, CyclicRulesEndWithAWarning)
{
    const ELEMENTREF ping = MakeResult("ping");
    const ELEMENTREF pong = MakeResult("pong");
    MakeRule("ping", {pong});
    MakeRule("pong", {ping});

    // With two rules, a chain may raise two events: ping raises pong and pong raises ping. The
    // next raise is refused, and a single warning is written.
    Fire("ping");
    // Each rule fires once per turn until the chain is longer than the rules.
    EXPECT_EQ(m_Events, (TLogicLog{"ping", "pong", "ping"}));
    ASSERT_EQ(m_Diagnostics.Lines().size(), 1u);
    EXPECT_NE(m_Diagnostics.Lines()[0].find("cycle"), std::string::npos);

    // The count starts again with the next processing.
    m_Events.clear();
    Fire("pong");
    EXPECT_EQ(m_Events, (TLogicLog{"pong", "ping", "pong"}));
    // The diagnostics are not cleared between the two runs, so this is 1 + 1.
    EXPECT_EQ(m_Diagnostics.Lines().size(), 2u);
}

TEST_F(LogicContextTest, EventRefThatContainsItselfIsExpandedOnce)
{
    const ELEMENTREF hit = MakeResult("hit");
    const ELEMENTREF score = MakeResult("score");
    MakeRule("hit", {score});
    const ELEMENTREF loop = MakeElement("eventref", "loop");
    // The event lists itself as its second reference, which makes the loop that expansion has to
    // notice.
    const ELEMENTREF references[] = {hit, loop};
    m_Kernel->GetElement(loop)->SetElementRefArray(Key("referenceeventarray"), references, 2);
    // Keeps the processing from deleting the event, which is an element of m_Hud and is still
    // referred to by its own list.
    SetEventAutoDelete(m_Kernel->GetElement(loop), false);

    // The processor dispatches the referenced "loop" itself (listeners get
    // it as an unnamed event); the matcher expands it once more, so "hit"
    // fires twice, and stops where it would expand it into itself for ever.
    m_Kernel->ProcessEvent(loop);
    // The outer event is not logged; the one empty entry is the "loop" inside it. Both scores
    // follow because results wait behind the events already queued.
    EXPECT_EQ(m_Events, (TLogicLog{"hit", "", "score", "score"}));
    ASSERT_EQ(m_Diagnostics.Lines().size(), 1u);
    EXPECT_NE(m_Diagnostics.Lines()[0].find("refers to itself"), std::string::npos);
}

TEST_F(LogicContextTest, RulesAreFiledInTheFocusedPresentationOnly)
{
    CPresentation* map = AddPresentation("map");
    const ELEMENTREF closed = MakeResult("closed");
    const ELEMENTREF rule = MakeRule("close", {closed}, ELEMENTREF(-1), map);
    EXPECT_TRUE(Data(map)->IsFiled(rule));
    EXPECT_EQ(Data()->GetRuleCount(), 0u);
    // Fire works in m_Hud, whose data holds no rules, so the rule filed in map stays silent
    // although the name matches.
    Fire("close");
    EXPECT_EQ(m_Events, (TLogicLog{"close"}));

    // A script making a rule while no presentation has the focus: refused.
    CAttributeMapLogicEvent orphanTemplate(&m_Kernel->GetElementHub()->GetVariantHeap());
    const TString name("close");
    orphanTemplate.SetString(Key("name"), &name, true);
    // MakeRule has popped its own push, so the focus stack is empty here.
    const ELEMENTREF orphan = m_Hud->CreateElementFromTemplate("logicevent", orphanTemplate);
    EXPECT_FALSE(Data()->IsFiled(orphan));
    EXPECT_FALSE(Data(map)->IsFiled(orphan));
    ASSERT_EQ(m_Diagnostics.Lines().size(), 1u);
    EXPECT_NE(m_Diagnostics.Lines()[0].find("no presentation in focus"), std::string::npos);

    // Deleting a rule unfiles it, whichever presentation has the focus; it
    // leaves under the key it was filed by even after a rename.
    const TString renamed("reopen");
    m_Kernel->GetElement(rule)->SetString(Key("name"), &renamed);
    // Puts the focus on hud although the rule is filed in map, to show that unfiling does not
    // depend on the focus as filing does.
    m_Kernel->PushFocus(m_Hud);
    m_Kernel->DeleteElement(rule);
    m_Kernel->PopFocus();
    EXPECT_EQ(Data(map)->GetRuleCount(), 0u);
    CEventRegistrar::TListenerList listeners;
    // Looks under the old name: if the removal had gone by the current name, "reopen", an entry
    // for the deleted rule would remain under "close".
    Data(map)->GetRules().GetListeners(ELEMENTREF(-1), "close", listeners);
    EXPECT_TRUE(listeners.empty());
}

TEST_F(LogicContextTest, ContextLeavesEveryPresentationWhenItDies)
{
    const ELEMENTREF done = MakeResult("done");
    MakeRule("finish", {done});
    Fire("finish");
    EXPECT_EQ(m_Events, (TLogicLog{"finish", "done"}));

    // Only the matching ends here. The presentation and its listener stay, so "finish" is still
    // delivered but raises no "done".
    m_Logic.reset();
    m_Events.clear();
    Fire("finish");
    EXPECT_EQ(m_Events, (TLogicLog{"finish"}));

    // Data left behind goes with its presentation; a new context serves
    // presentations added after it.
    m_Logic = std::make_unique<CLogicContext>(m_Kernel.get());
    CPresentation* late = AddPresentation("late");
    // The new context does not take over hud, which was there before it; only late, added
    // afterwards, has data.
    EXPECT_EQ(m_Logic->FindData(m_Hud), nullptr);
    EXPECT_NE(m_Logic->FindData(late), nullptr);
}

TEST_F(LogicContextTest, RemovedPresentationNoLongerMatches)
{
    const ELEMENTREF done = MakeResult("done");
    MakeRule("finish", {done});
    // Fetched before the removal and still usable after it, because the kernel keeps a
    // presentation it created alive when it is merely removed.
    CEventProcessor* processor = m_Hud->GetEventProcessor();
    m_Kernel->RemovePresentation(m_Hud);
    // The data can still be found after the removal; it is the rules in it that are gone.
    EXPECT_EQ(Data()->GetRuleCount(), 0u) << "its rules went with its elements";

    // Processing it on its own reaches no matcher.
    const ELEMENTREF event = m_Kernel->CreateEvent(ELEMENTREF(-1), "finish", nullptr, -1);
    processor->ProcessEvent(nullptr, &event, CEventProcessor::MODE_IMMEDIATE);
    EXPECT_EQ(m_Events, (TLogicLog{"finish"}));
    // Puts hud back in the kernel's list, so the fixture's destructor deletes a listed
    // presentation.
    m_Kernel->AddPresentation(m_Hud);
}
