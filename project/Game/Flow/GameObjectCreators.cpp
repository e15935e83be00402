/*
 * Maps class names, as text, to functions that build a creator for the class of that name, so that
 * the game object factory can go from a string to a C++ type. A template supplies one such
 * function per class, a constant table pairs each with its name, and GetCreatorRows hands the
 * table to the factory's users. Building the table makes no creator and no game object: a row
 * holds only a function pointer, and a creator appears when somebody calls it. A class joins by
 * having its header included above and a row added, with the checked row count raised to match.
 */
#include "Game/World/GameObjectFactory.h"

#include "Game/AI/AICoverGameObject.h"
#include "Game/AI/AIWorldObjects.h"
#include "Game/AI/PatrolRouteGameObject.h"

#include "Game/AnimalBehaviour/AIAvoidObject.h"
#include "Game/Camera/CameraObject.h"
#include "Game/Camera/CameraTransitionObject.h"
#include "Game/Effects/ClothObject.h"
#include "Game/Effects/DayCycle.h"
#include "Game/Effects/DynamicLightObject.h"
#include "Game/Effects/EffectPointEmitter.h"
#include "Game/Effects/InputControlledEffectPE.h"
#include "Game/Effects/Outline.h"
#include "Game/Effects/ParticleObject.h"
#include "Game/Equipment/Item/ClayPigeon.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ShootingRangeTarget.h"
#include "Game/Equipment/Item/TrapHouse.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponHolder.h"
#include "Game/Player/AimTarget.h"
#include "Game/Player/HealthControl.h"
#include "Game/Player/PlayerSettings.h"
#include "Game/Player/ReserveObject.h"
#include "Game/Sound/MusicObjects.h"
#include "Game/Sound/SoundEmitters.h"
#include "Game/Sound/SoundOcclusion.h"

#include "Game/AnimalPopulation/Scenario/ScnAnimalClueSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/World/Constraints/AnimRotation.h"
#include "Game/World/Constraints/AnimSpline.h"
#include "Game/World/Constraints/AnimTranslation.h"
#include "Game/World/Constraints/Constraint.h"
#include "Game/World/EventRouter.h"
#include "Game/World/FactionHandler.h"
#include "Game/World/Physics/AnimatedRigidObject.h"
#include "Game/World/Physics/AnimatedTexture.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/ResourceObject.h"
#include "Game/World/RestartPoint.h"
#include "Game/World/RoadFileLoader.h"
#include "Game/World/RoadObject.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "Game/World/Splines/ExtrudeSplineObject.h"
#include "Game/World/Splines/JunctionObject.h"
#include "Game/World/Splines/SplineObject.h"
#include "Game/WorldObjects/AreaDamage.h"
#include "Game/WorldObjects/CutsceneObject.h"
#include "Game/WorldObjects/DamageableObject.h"
#include "Game/WorldObjects/Destruction/ConstraintControl.h"
#include "Game/WorldObjects/Destruction/DamageControl.h"
#include "Game/WorldObjects/Destruction/DestroyLocationManager.h"
#include "Game/WorldObjects/Destruction/DestroyedLoadState.h"
#include "Game/WorldObjects/Destruction/DlmTrigger.h"
#include "Game/WorldObjects/Destruction/GeometryObject.h"
#include "Game/WorldObjects/ForcePulse.h"
#include "Game/WorldObjects/Magnet.h"
#include "Game/WorldObjects/MessageObject.h"
#include "Game/WorldObjects/Scenario/ScnDistanceTrigger.h"
#include "Game/WorldObjects/Scenario/ScnEventRelay.h"
#include "Game/WorldObjects/Scenario/ScnInputActionMapLock.h"
#include "Game/WorldObjects/Scenario/ScnMessage.h"
#include "Game/WorldObjects/Scenario/ScnMoveTurn.h"
#include "Game/WorldObjects/Scenario/ScnRequiredItems.h"
#include "Game/WorldObjects/Scenario/ScnShapeTrigger.h"
#include "Game/WorldObjects/Scenario/ScnTargetIndicator.h"
#include "Game/WorldObjects/Scenario/ScnTimeTrigger.h"
#include "Game/WorldObjects/Scenario/ScnWorldSettings.h"
#include "Game/WorldObjects/Teleport.h"
#include "Game/WorldObjects/Triggers/ButtonTrigger.h"
#include "Game/WorldObjects/Triggers/CountTrigger.h"
#include "Game/WorldObjects/Triggers/CreationTrigger.h"
#include "Game/WorldObjects/Triggers/DistanceTrigger.h"
#include "Game/WorldObjects/Triggers/EventTrigger.h"
#include "Game/WorldObjects/Triggers/LookAtTrigger.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"
#include "Game/WorldObjects/Triggers/TimeTrigger.h"

namespace
{
// Gives every class in the table a function of the same signature, which is what lets unrelated
// types share one array. The type is fixed when the template is instantiated, so the function
// takes no arguments and the caller needs to know nothing about T. For the CScnMessage row,
// calling the stored pointer runs the copy made for NScenario::CScnMessage and returns a creator
// for that class behind the common interface. The result is a creator, not an object of class T,
// and the caller owns it; a second call makes a second, separate creator.
template <class T> std::unique_ptr<IGameObjectCreator> MakeGameObjectCreator()
{
    // The return converts a pointer to the concrete creator into one to its interface, which
    // compiles only while CGameObjectCreator<T> derives accessibly from IGameObjectCreator. The
    // creator is later deleted through that interface pointer, so the interface has to keep a
    // virtual destructor.
    return std::make_unique<CGameObjectCreator<T>>();
}

// The text and the template argument of a row are written separately and nothing here compares
// them: a row whose two halves disagree still compiles and pairs the name with the other class's
// creator. Change both together when a class is renamed, and remember that the text may have to
// stay as it is wherever stored data refers to it. The scenario classes show that the halves may
// differ on purpose: the text is the bare class name, such as CScnMoveTurn, while the type needs
// its NScenario qualifier. Nothing here rejects the same name entered twice either.
const CGameObjectFactory::SCreatorRow kCreatorRows[] = {
    // The engine's classes.
    {"CRoadObject", &MakeGameObjectCreator<CRoadObject>},
    {"CRoadHelperObject", &MakeGameObjectCreator<CRoadHelperObject>},
    {"CJunctionObject", &MakeGameObjectCreator<CJunctionObject>},
    {"CSmartObject", &MakeGameObjectCreator<CSmartObject>},
    {"CSmartArea", &MakeGameObjectCreator<CSmartArea>},
    {"CCutsceneObject", &MakeGameObjectCreator<CCutsceneObject>},
    {"CTeleport", &MakeGameObjectCreator<CTeleport>},
    {"CSoundPointEmitter", &MakeGameObjectCreator<CSoundPointEmitter>},
    {"CSoundLineEmitter", &MakeGameObjectCreator<CSoundLineEmitter>},
    {"CMusicTrack", &MakeGameObjectCreator<CMusicTrack>},
    {"CSoundOcclusionPlane", &MakeGameObjectCreator<CSoundOcclusionPlane>},
    {"CSoundOcclusionBox", &MakeGameObjectCreator<CSoundOcclusionBox>},
    {"CMusicTrackGroupSelector", &MakeGameObjectCreator<CMusicTrackGroupSelector>},
    {"CMusicConditionSelector", &MakeGameObjectCreator<CMusicConditionSelector>},
    {"CAICoverGameObject", &MakeGameObjectCreator<CAICoverGameObject>},
    {"CAOOBoxGameObject", &MakeGameObjectCreator<CAOOBoxGameObject>},
    {"CPatrolRouteGameObject", &MakeGameObjectCreator<CPatrolRouteGameObject>},
    {"CNamedPoint", &MakeGameObjectCreator<CNamedPoint>},
    {"CNavMeshShape", &MakeGameObjectCreator<CNavMeshShape>},
    {"CSplineObject", &MakeGameObjectCreator<CSplineObject>},
    // The game's classes.
    {"CMessageObject", &MakeGameObjectCreator<CMessageObject>},
    {"CExtrudeSplineObject", &MakeGameObjectCreator<CExtrudeSplineObject>},
    {"CEventRouter", &MakeGameObjectCreator<CEventRouter>},
    {"CFactionRelationSetter", &MakeGameObjectCreator<CFactionRelationSetter>},
    {"CHealthControl", &MakeGameObjectCreator<CHealthControl>},
    {"CAnimSpline", &MakeGameObjectCreator<CAnimSpline>},
    {"CAnimRotation", &MakeGameObjectCreator<CAnimRotation>},
    {"CAnimTranslation", &MakeGameObjectCreator<CAnimTranslation>},
    {"CDamageControl", &MakeGameObjectCreator<CDamageControl>},
    {"CConstraintControl", &MakeGameObjectCreator<CConstraintControl>},
    {"CDestroyedLoadState", &MakeGameObjectCreator<CDestroyedLoadState>},
    {"CGeometryObject", &MakeGameObjectCreator<CGeometryObject>},
    {"CConstraint", &MakeGameObjectCreator<CConstraint>},
    {"CMagnet", &MakeGameObjectCreator<CMagnet>},
    {"CIncludeTrigger", &MakeGameObjectCreator<CIncludeTrigger>},
    {"CExcludeTrigger", &MakeGameObjectCreator<CExcludeTrigger>},
    {"CDestroyLocationManager", &MakeGameObjectCreator<CDestroyLocationManager>},
    {"CCameraObject", &MakeGameObjectCreator<CCameraObject>},
    {"CCameraTransitionObject", &MakeGameObjectCreator<CCameraTransitionObject>},
    {"CShapeTrigger", &MakeGameObjectCreator<CShapeTrigger>},
    {"CTimeTrigger", &MakeGameObjectCreator<CTimeTrigger>},
    {"CEventTrigger", &MakeGameObjectCreator<CEventTrigger>},
    {"CCountTrigger", &MakeGameObjectCreator<CCountTrigger>},
    {"CLookAtTrigger", &MakeGameObjectCreator<CLookAtTrigger>},
    {"CButtonTrigger", &MakeGameObjectCreator<CButtonTrigger>},
    {"CDistanceTrigger", &MakeGameObjectCreator<CDistanceTrigger>},
    {"CSimpleRigidObject", &MakeGameObjectCreator<CSimpleRigidObject>},
    {"CAnimatedRigidObject", &MakeGameObjectCreator<CAnimatedRigidObject>},
    {"CDayCycle", &MakeGameObjectCreator<CDayCycle>},
    {"CDynamicLightObject", &MakeGameObjectCreator<CDynamicLightObject>},
    {"CDynamicLightFlasher", &MakeGameObjectCreator<CDynamicLightFlasher>},
    {"CClothObject", &MakeGameObjectCreator<CClothObject>},
    {"CItem", &MakeGameObjectCreator<CItem>},
    {"CWeapon", &MakeGameObjectCreator<CWeapon>},
    {"CWeaponHolder", &MakeGameObjectCreator<CWeaponHolder>},
    {"CAnimatedTexture", &MakeGameObjectCreator<CAnimatedTexture>},
    {"CDamageableObject", &MakeGameObjectCreator<CDamageableObject>},
    {"CParticleObject", &MakeGameObjectCreator<CParticleObject>},
    {"CForcePulse", &MakeGameObjectCreator<CForcePulse>},
    {"CPlayerSettings", &MakeGameObjectCreator<CPlayerSettings>},
    {"CCreationTrigger", &MakeGameObjectCreator<CCreationTrigger>},
    {"CRoadFileLoader", &MakeGameObjectCreator<CRoadFileLoader>},
    {"CResourceObject", &MakeGameObjectCreator<CResourceObject>},
    {"CRestartPoint", &MakeGameObjectCreator<CRestartPoint>},
    {"CAimTarget", &MakeGameObjectCreator<CAimTarget>},
    {"CEffectPointEmitter", &MakeGameObjectCreator<CEffectPointEmitter>},
    {"CInputControlledEffectPE", &MakeGameObjectCreator<CInputControlledEffectPE>},
    {"COutline", &MakeGameObjectCreator<COutline>},
    {"CAreaDamage", &MakeGameObjectCreator<CAreaDamage>},
    {"CAIAvoidObject", &MakeGameObjectCreator<CAIAvoidObject>},
    {"CShootingRangeTarget", &MakeGameObjectCreator<CShootingRangeTarget>},
    {"CClayPigeon", &MakeGameObjectCreator<CClayPigeon>},
    {"CTrapHouse", &MakeGameObjectCreator<CTrapHouse>},
    {"CScnAnimalSpawn", &MakeGameObjectCreator<NScenario::CScnAnimalSpawn>},
    {"CScnPlayerSpawn", &MakeGameObjectCreator<NScenario::CScnPlayerSpawn>},
    {"CScnRequiredItems", &MakeGameObjectCreator<NScenario::CScnRequiredItems>},
    {"CScnWorldSettings", &MakeGameObjectCreator<NScenario::CScnWorldSettings>},
    {"CScnAnimalSpline", &MakeGameObjectCreator<NScenario::CScnAnimalSpline>},
    {"CScnAnimalClueSpawn", &MakeGameObjectCreator<NScenario::CScnAnimalClueSpawn>},
    {"CScnTargetIndicator", &MakeGameObjectCreator<NScenario::CScnTargetIndicator>},
    {"CScnInputActionMapLock", &MakeGameObjectCreator<NScenario::CScnInputActionMapLock>},
    {"CScnDistanceTrigger", &MakeGameObjectCreator<NScenario::CScnDistanceTrigger>},
    {"CScnMessage", &MakeGameObjectCreator<NScenario::CScnMessage>},
    {"CScnTimeTrigger", &MakeGameObjectCreator<NScenario::CScnTimeTrigger>},
    {"CScnShapeTrigger", &MakeGameObjectCreator<NScenario::CScnShapeTrigger>},
    {"CScnMoveTurn", &MakeGameObjectCreator<NScenario::CScnMoveTurn>},
    {"CScnEventRelay", &MakeGameObjectCreator<NScenario::CScnEventRelay>},
    {"CGroundBlindObject", &MakeGameObjectCreator<CGroundBlindObject>},
    {"CReserveObject", &MakeGameObjectCreator<CReserveObject>},
};
// The array takes its length from its initialiser, so a row lost or added by accident would
// otherwise go unnoticed; this turns it into a build error. Adding one class makes the size 90,
// and the build stops until the number and the message are both brought up to date. Only the count
// is checked: replacing one row by another, or entering one class twice while dropping a different
// one, still gives 89 and passes.
static_assert(std::size(kCreatorRows) == 89, "the factory registers 89 classes");
} // namespace

// The table is private to this source file, so this member is the way to reach it from elsewhere.
// The span is a view, a pointer and a length of 89, and copies no rows. It may be kept after the
// call because the array has static storage duration, and its const element type lets callers read
// and call the rows but not change them.
std::span<const CGameObjectFactory::SCreatorRow> CGameObjectFactory::GetCreatorRows() { return kCreatorRows; }
