/*
 * Exercises loading a CSendEvent from a string property that holds several event names, with and
 * without subscribing a handler. The fixture installs an event system as the global instance,
 * which the static SendMsg calls work through, and fills a container with one usable property and
 * one of the wrong type. Deliveries are counted by the handler, and its list of subscribed
 * channels shows whether a load also subscribed it.
 */
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace send_event_load_test
{
class CCountingHandler final : public NEvent::CEventHandler
{
public:
    void HandleEvent(CEventChannel*, void*) override { ++calls; }
    int calls = 0;
};

class SendEventLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_system = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(m_system.get());
        m_properties.SetString(CPropertyContainer::MakeKey("on_hit"), "Hit_A hit_b");
        m_properties.SetInt(CPropertyContainer::MakeKey("not_a_string"), 4);
    }
    void TearDown() override
    {
        // Order matters: the handle and the handler are released while the system is still
        // installed, and the instance pointer is cleared before the object it points to is
        // destroyed.
        m_handle = CSendEvent();
        m_handler.reset();
        CEventSystem::SetInstance(nullptr);
        m_system.reset();
    }

    std::unique_ptr<CEventSystem> m_system;
    CPropertyContainer m_properties;
    CSendEvent m_handle;
    std::unique_ptr<CCountingHandler> m_handler = std::make_unique<CCountingHandler>();
};
} // namespace send_event_load_test
using send_event_load_test::SendEventLoad;

TEST_F(SendEventLoad, SubscribesToEveryNameOfTheString)
{
    ASSERT_TRUE(CSendEvent::LoadAndSubscribe(m_handle, "on_hit", "label", m_properties, m_handler.get()));
    ASSERT_NE(m_handle.GetChannels(), nullptr);
    // "Hit_A hit_b" splits at the space into two names, one channel each.
    EXPECT_EQ(m_handle.GetChannels()->size(), 2u);
    EXPECT_EQ(m_handler->GetSubscribedChannels().size(), 2u);
    // The names differ in case from the property's text and still reach the same channels. These
    // two messages give one call each; Send() below posts to both channels, which brings the count
    // to 4.
    CSendEvent::SendMsg("hit_a", "label", nullptr);
    CSendEvent::SendMsg("HIT_B", "label", nullptr);
    EXPECT_EQ(m_handler->calls, 2);
    m_handle.Send();
    EXPECT_EQ(m_handler->calls, 4);
}

TEST_F(SendEventLoad, MissingOrWrongTypedPropertyChangesNothing)
{
    // This overload takes a ready key and has the handler before the label.
    ASSERT_TRUE(CSendEvent::LoadAndSubscribe(m_handle, CPropertyContainer::MakeKey("on_hit"), m_handler.get(),
                                             "", m_properties));
    const std::string before = m_handle.ToString();
    for (const char* name : {"absent", "not_a_string"})
    {
        EXPECT_FALSE(CSendEvent::LoadAndSubscribe(m_handle, name, "", m_properties, m_handler.get())) << name;
        EXPECT_FALSE(CSendEvent::Load(m_handle, name, "", m_properties)) << name;
    }
    EXPECT_EQ(m_handle.ToString(), before);
    EXPECT_EQ(m_handler->GetSubscribedChannels().size(), 2u);
}

TEST_F(SendEventLoad, LoadSetsTheHandleWithoutSubscribing)
{
    ASSERT_TRUE(CSendEvent::Load(m_handle, "on_hit", "", m_properties));
    // Loading again replaces the channels instead of adding to them: the count stays 2, not 4.
    ASSERT_TRUE(CSendEvent::Load(m_handle, CPropertyContainer::MakeKey("on_hit"), "", m_properties));
    EXPECT_EQ(m_handle.GetChannels()->size(), 2u);
    EXPECT_TRUE(m_handler->GetSubscribedChannels().empty());
}
