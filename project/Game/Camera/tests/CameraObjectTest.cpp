/*
 * Drives camera objects and their transition children by named events and checks what reaches the
 * control manager. The fixture prepares a property node that names the enable, disable, start and
 * stop events; a test adds transitions, applies the node with SetProperties and then sends events.
 * A start hands the view from the player's camera to the object's camera, using an enabled entry
 * child if there is one, and a stop hands it back. The outcome is read from the manager and from
 * the global flag g_playerCameraEnabled.
 */
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraObject.h"
#include "Game/Camera/CameraTransitionObject.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/GameObjectFactory.h"
#include "Graphics/CameraManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace NCameraObjectTest
{
constexpr uint32_t kAttachIdKey = 0x0a4c2bdc;
constexpr uint32_t kFocusIdKey = 0x3e727c53;
constexpr uint32_t kAttachOffsetKey = 0x80cf2614;
constexpr uint32_t kDurationKey = 0xe380ec1d;

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

class CPlacedCharacter : public CGameObject
{
public:
    bool GetTransform(CMatrix4f& matrix) const override
    {
        // Starts from a fresh matrix, so nothing the caller left in it survives beside the
        // translation.
        matrix = CMatrix4f();
        matrix.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
        return true;
    }
};

// The self pointer needs a finished shared_ptr, so it cannot be set in the constructor; it is set
// here before anyone else uses the object.
template <class T> std::shared_ptr<T> Make()
{
    auto object = std::make_shared<T>();
    object->SetSelfPointer(object);
    return object;
}

// The property node is only prepared in SetUp. Each test applies it itself, and until then
// m_camera does not know its event names.
class CameraObjectFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&m_events);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        CPlayer::SetInstance(&m_player);
        CCameraControlManager::SetInstance(&m_control);
        m_character = Make<CPlacedCharacter>();
        m_player.SetCharacter(m_character);
        // A global that outlives the test. It is set here and again in TearDown, because a test
        // that ends after a start leaves it false.
        g_playerCameraEnabled = true;
        // A camera on the player, 4 m behind.
        m_node.SetInt(kAttachIdKey, 2);
        m_node.SetInt(kFocusIdKey, 2);
        m_node.SetVec3(kAttachOffsetKey, CVector3f(0.0f, 0.0f, 4.0f));
        m_node.SetString(Key("enable_event"), "cam_on");
        m_node.SetString(Key("disable_event"), "cam_off");
        m_node.SetString(Key("start_event"), "cam_start");
        m_node.SetString(Key("stop_event"), "cam_stop");
        m_camera = Make<CCameraObject>();
    }
    void TearDown() override
    {
        // Released while the instances are still in place. Left to the fixture's own destruction,
        // the object would go only after they had been cleared.
        m_camera.reset();
        g_playerCameraEnabled = true;
        CCameraControlManager::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    // Adds an exit (type 1) or an entry (type 0) below m_camera. The order of the calls matters,
    // since a start takes the first enabled entry.
    std::shared_ptr<CCameraTransitionObject> AddTransition(bool exit, bool enabled, float duration)
    {
        CPropertyContainer node;
        node.SetInt(Key("enabled"), enabled ? 1 : 0);
        node.SetInt(Key("Type"), exit ? 1 : 0);
        node.SetFloat(kDurationKey, duration);
        auto child = Make<CCameraTransitionObject>();
        child->SetProperties(node);
        CGameObject::AddChild(*m_camera, child);
        return child;
    }
    // The tests check the effect right after this call, so they rely on events being delivered
    // within it and not on a later frame.
    static void Send(const char* name) { CSendEvent::SendMsg(name, "", nullptr); }

    CEventSystem m_events;
    NGraphicsEngine::CCameraManager m_cameras;
    CPlayer m_player;
    CCameraControlManager m_control;
    std::shared_ptr<CPlacedCharacter> m_character;
    CPropertyContainer m_node;
    std::shared_ptr<CCameraObject> m_camera;
};

TEST_F(CameraObjectFixture, NothingButTheEnableEventReachesADisabledObject)
{
    m_camera->SetProperties(m_node);
    EXPECT_FALSE(m_camera->IsEnabled());
    Send("cam_start");
    EXPECT_FALSE(m_control.IsActive());
    EXPECT_TRUE(g_playerCameraEnabled);

    // The enable is undone before the start arrives, so the object has to follow both events and
    // not just the first.
    Send("cam_on");
    Send("cam_off");
    Send("cam_start");
    EXPECT_FALSE(m_control.IsActive()) << "disabled again";
}

TEST_F(CameraObjectFixture, StartWithoutAnEntryCutsAndStopGivesTheViewBack)
{
    // Neither child may serve the start: one is enabled but an exit, the other is an entry but
    // disabled.
    AddTransition(true, true, 3.0f); // an exit only
    AddTransition(false, false, 2.0f); // an entry that is not enabled
    m_camera->SetProperties(m_node);
    Send("cam_on");
    Send("cam_start");
    EXPECT_TRUE(m_control.IsActive());
    EXPECT_EQ(m_control.GetActiveTransition(), nullptr) << "a cut";
    EXPECT_FALSE(g_playerCameraEnabled);
    EXPECT_EQ(m_control.GetCurrentCameraId(), -1) << "the next selection of any id is not a repeat";
    EXPECT_TRUE(m_control.GetCurrentController().IsSetUp());

    // Cleared by hand so that finding it set after the stop shows the stop did it.
    m_control.GetDefaultTransition().armed = false;
    Send("cam_stop");
    EXPECT_TRUE(g_playerCameraEnabled);
    EXPECT_TRUE(m_control.GetDefaultTransition().armed);
    // 3 is the exit's duration; the disabled entry has 2.
    EXPECT_FLOAT_EQ(m_control.GetDefaultTransition().duration, 3.0f) << "the exit child's transition";
}

TEST_F(CameraObjectFixture, StartTakesTheFirstEnabledEntryAndAStopWithoutExitLeavesTheDefault)
{
    // Comes first among the children but is disabled, so the search has to go past it.
    AddTransition(false, false, 1.0f);
    const auto entry = AddTransition(false, true, 2.0f);
    m_camera->SetProperties(m_node);
    Send("cam_on");
    Send("cam_start");
    // The addresses are equal, so the manager works with the child's own transition and not a
    // copy. The child therefore has to stay alive for as long as that transition is active.
    EXPECT_EQ(m_control.GetActiveTransition(), &entry->GetTransition());

    // There is no exit child here, so the stop still gives the view back but leaves the default
    // transition's duration as it was.
    const float before = m_control.GetDefaultTransition().duration;
    Send("cam_stop");
    EXPECT_TRUE(g_playerCameraEnabled);
    EXPECT_FLOAT_EQ(m_control.GetDefaultTransition().duration, before);
}

TEST_F(CameraObjectFixture, TransitionObjectStartsDisabledAndItsEventsSwitchIt)
{
    auto transition = Make<CCameraTransitionObject>();
    CPropertyContainer node;
    // One property can list several event names separated by spaces. "both" stands in the enable
    // and the disable list on purpose.
    node.SetString(Key("enable_event"), "tr_on both");
    node.SetString(Key("disable_event"), "tr_off both");
    transition->SetProperties(node);
    EXPECT_FALSE(transition->IsEnabled());
    EXPECT_FALSE(transition->IsExit());

    Send("tr_off");
    EXPECT_FALSE(transition->IsEnabled()) << "a disable while disabled changes nothing";
    // The transition is disabled at this point, so the enable list is the one that applies, and
    // the same event does not switch it off again.
    Send("both");
    EXPECT_TRUE(transition->IsEnabled()) << "an event both name enables";
    Send("tr_off");
    EXPECT_FALSE(transition->IsEnabled());

    Send("tr_on");
    // The transition was enabled by the event just before, so applying the same node again shows
    // that SetProperties resets the state.
    transition->SetProperties(node);
    EXPECT_FALSE(transition->IsEnabled()) << "without \"enabled\" the properties disable it again";
}

TEST(CameraObjectFactory, BothClassesAreMadeByName)
{
    CGameObjectFactory factory;
    // The creators have to be registered before a class can be made by its name.
    factory.RegisterCreators();
    const auto camera = factory.CreateObject("CCameraObject");
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera->GetClassName(), "CCameraObject");
    const auto transition = factory.CreateObject("CCameraTransitionObject");
    ASSERT_TRUE(transition);
    EXPECT_STREQ(transition->GetClassName(), "CCameraTransitionObject");
    const auto* object = dynamic_cast<const CGameObject*>(transition.get());
    ASSERT_NE(object, nullptr);
    // Its own class and the base class both match, so the check follows inheritance.
    EXPECT_TRUE(object->IsKindOf(CCameraTransitionObject::StaticClassId()));
    EXPECT_TRUE(object->IsKindOf(CGameObject::StaticClassId()));
}
} // namespace NCameraObjectTest
