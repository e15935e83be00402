#include "Game/World/GameObjectFactory.h"

#include "Game/AnimalBehaviour/AIAvoidObject.h"
#include "Game/Camera/CameraObject.h"
#include "Game/Camera/CameraTransitionObject.h"
#include "Game/Effects/ClothObject.h"
#include "Game/Effects/DayCycle.h"
#include "Game/Effects/DynamicLightObject.h"
#include "Game/Effects/Outline.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponHolder.h"
#include "Game/Player/ReserveObject.h"

#include "Game/World/Constraints/AnimRotation.h"
#include "Game/World/Constraints/AnimSpline.h"
#include "Game/World/Constraints/AnimTranslation.h"
#include "Game/World/Constraints/Constraint.h"
#include "Game/World/Cutscene/CutsceneObject.h"
#include "Game/World/Destruction/ConstraintControl.h"
#include "Game/World/Destruction/DamageControl.h"
#include "Game/World/Destruction/DestroyLocationManager.h"
#include "Game/World/Destruction/DestroyedLoadState.h"
#include "Game/World/Destruction/DlmTrigger.h"
#include "Game/World/Destruction/GeometryObject.h"
#include "Game/World/EventRouter.h"
#include "Game/World/FactionHandler.h"
#include "Game/World/MessageObject.h"
#include "Game/World/Physics/AnimatedRigidObject.h"
#include "Game/World/Physics/AnimatedTexture.h"
#include "Game/World/Physics/AreaDamage.h"
#include "Game/World/Physics/DamageableObject.h"
#include "Game/World/Physics/ForcePulse.h"
#include "Game/World/Physics/Magnet.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/ResourceObject.h"
#include "Game/World/RoadFileLoader.h"
#include "Game/World/SmartObjects/SmartObject.h"
#include "Game/World/Splines/ExtrudeSplineObject.h"
#include "Game/World/Splines/JunctionObject.h"
#include "Game/World/Splines/SplineObject.h"
#include "Game/World/Splines/Teleport.h"
#include "Game/World/Triggers/ButtonTrigger.h"
#include "Game/World/Triggers/CountTrigger.h"
#include "Game/World/Triggers/CreationTrigger.h"
#include "Game/World/Triggers/DistanceTrigger.h"
#include "Game/World/Triggers/EventTrigger.h"
#include "Game/World/Triggers/LookAtTrigger.h"
#include "Game/World/Triggers/ShapeTrigger.h"
#include "Game/World/Triggers/TimeTrigger.h"

namespace
{
template <class T> std::unique_ptr<IGameObjectCreator> MakeGameObjectCreator()
{
    return std::make_unique<CGameObjectCreator<T>>();
}

// A class binds its row here when it is written; until then the row has none.
constexpr std::unique_ptr<IGameObjectCreator> (*kNotWrittenYet)() = nullptr;

const CGameObjectFactory::SCreatorRow kCreatorRows[] = {
    // The engine's classes.
    {"CRoadObject", kNotWrittenYet},
    {"CRoadHelperObject", kNotWrittenYet},
    {"CJunctionObject", &MakeGameObjectCreator<CJunctionObject>},
    {"CSmartObject", &MakeGameObjectCreator<CSmartObject>},
    {"CSmartArea", &MakeGameObjectCreator<CSmartArea>},
    {"CCutsceneObject", &MakeGameObjectCreator<CCutsceneObject>},
    {"CTeleport", &MakeGameObjectCreator<CTeleport>},
    {"CSoundPointEmitter", kNotWrittenYet},
    {"CSoundLineEmitter", kNotWrittenYet},
    {"CMusicTrack", kNotWrittenYet},
    {"CSoundOcclusionPlane", kNotWrittenYet},
    {"CSoundOcclusionBox", kNotWrittenYet},
    {"CMusicTrackGroupSelector", kNotWrittenYet},
    {"CMusicConditionSelector", kNotWrittenYet},
    {"CAICoverGameObject", kNotWrittenYet},
    {"CAOOBoxGameObject", kNotWrittenYet},
    {"CPatrolRouteGameObject", kNotWrittenYet},
    {"CNamedPoint", kNotWrittenYet},
    {"CNavMeshShape", kNotWrittenYet},
    {"CSplineObject", &MakeGameObjectCreator<CSplineObject>},
    // The game's classes.
    {"CMessageObject", &MakeGameObjectCreator<CMessageObject>},
    {"CExtrudeSplineObject", &MakeGameObjectCreator<CExtrudeSplineObject>},
    {"CEventRouter", &MakeGameObjectCreator<CEventRouter>},
    {"CFactionRelationSetter", &MakeGameObjectCreator<CFactionRelationSetter>},
    {"CHealthControl", kNotWrittenYet},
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
    {"CParticleObject", kNotWrittenYet},
    {"CForcePulse", &MakeGameObjectCreator<CForcePulse>},
    {"CPlayerSettings", kNotWrittenYet},
    {"CCreationTrigger", &MakeGameObjectCreator<CCreationTrigger>},
    {"CRoadFileLoader", &MakeGameObjectCreator<CRoadFileLoader>},
    {"CResourceObject", &MakeGameObjectCreator<CResourceObject>},
    {"CRestartPoint", kNotWrittenYet},
    {"CAimTarget", kNotWrittenYet},
    {"CEffectPointEmitter", kNotWrittenYet},
    {"CInputControlledEffectPE", kNotWrittenYet},
    {"COutline", &MakeGameObjectCreator<COutline>},
    {"CAreaDamage", &MakeGameObjectCreator<CAreaDamage>},
    {"CAIAvoidObject", &MakeGameObjectCreator<CAIAvoidObject>},
    {"CShootingRangeTarget", kNotWrittenYet},
    {"CClayPigeon", kNotWrittenYet},
    {"CTrapHouse", kNotWrittenYet},
    {"CScnAnimalSpawn", kNotWrittenYet},
    {"CScnPlayerSpawn", kNotWrittenYet},
    {"CScnRequiredItems", kNotWrittenYet},
    {"CScnWorldSettings", kNotWrittenYet},
    {"CScnAnimalSpline", kNotWrittenYet},
    {"CScnAnimalClueSpawn", kNotWrittenYet},
    {"CScnTargetIndicator", kNotWrittenYet},
    {"CScnInputActionMapLock", kNotWrittenYet},
    {"CScnDistanceTrigger", kNotWrittenYet},
    {"CScnMessage", kNotWrittenYet},
    {"CScnTimeTrigger", kNotWrittenYet},
    {"CScnShapeTrigger", kNotWrittenYet},
    {"CScnMoveTurn", kNotWrittenYet},
    {"CScnEventRelay", kNotWrittenYet},
    {"CGroundBlindObject", kNotWrittenYet},
    {"CReserveObject", &MakeGameObjectCreator<CReserveObject>},
};
static_assert(std::size(kCreatorRows) == 89, "the factory registers 89 classes");
} // namespace

std::span<const CGameObjectFactory::SCreatorRow> CGameObjectFactory::GetCreatorRows() { return kCreatorRows; }
