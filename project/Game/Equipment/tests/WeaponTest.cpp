/*
 * Checks weapons and scopes without drawing: which models the settings create, zoom and
 * magnification, mounting, visibility, reload ammunition, equipping and look modes. Small builders
 * put together a minimal settings tree, let the test adjust it through a callback and then run
 * Setup, so a test states just what differs from a plain rifle or scope. Most state belongs to the
 * objects of a single test. The scope view flag is global, and the render block factory is
 * installed globally by the one test that needs it, so both have to be put back afterwards.
 */
#include "Game/Equipment/Item/Weapon.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Gui/VireoGui.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

namespace
{
uint32_t W(const char* name) { return CPropertyContainer::MakeKey(name); }

// A missing model counts as not shown, so callers can pass the pointer of an entry that has no
// spent case.
bool Shown(const CItemModelInstance* model)
{
    return model && (model->GetInstanceFlags() & CItemModelInstance::kFlagVisible) != 0;
}

// fill runs after the common settings and before Setup, so it can replace them as well as add to
// them. No magnification is set here, which leaves the choice between continuous and stepped zoom
// to the caller.
std::shared_ptr<CWeaponScope> MakeScope(const std::function<void(CPropertyContainer&)>& fill)
{
    CPropertyContainer settings;
    settings.SetString(W("model"), "scope.rbm");
    settings.SetString(W("reticle"), "reticle_duplex");
    settings.SetFloat(W("weight"), 0.5f);
    fill(settings);
    auto scope = std::make_shared<CWeaponScope>();
    scope->Setup(4, settings);
    return scope;
}

// The limits are ordinary magnifications such as 4 and 16. The lambda copies them, and an increase
// of 1.0 completes the settings for continuous zoom.
std::shared_ptr<CWeaponScope> ContinuousScope(int32_t minimum, int32_t maximum)
{
    return MakeScope([=](CPropertyContainer& settings) {
        settings.SetInt(W("min_magnification"), minimum);
        settings.SetInt(W("max_magnification"), maximum);
        settings.SetFloat(W("magnification_increase"), 1.0f);
    });
}

// Point-in-triangle on the plane, either winding.
bool InsideTriangle(float px, float py, const SScopeMaskVertex* v)
{
    const auto side = [&](const SScopeMaskVertex& a, const SScopeMaskVertex& b) {
        // The cross product of the edge with the line to the point: its sign tells on which side
        // of the edge the point lies, and zero means on the line.
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    const float d0 = side(v[0], v[1]), d1 = side(v[1], v[2]), d2 = side(v[2], v[0]);
    const bool negative = d0 < 0 || d1 < 0 || d2 < 0;
    const bool positive = d0 > 0 || d1 > 0 || d2 > 0;
    // A point is outside when it lies to the left of one edge and to the right of another. Zero
    // counts as neither sign, so points on an edge are inside.
    return !(negative && positive);
}

// Takes the vertices as a plain triangle list, three per triangle with nothing shared. The bound
// index + 2 keeps an empty or incomplete list from being read past its end.
bool MaskCovers(const std::vector<SScopeMaskVertex>& mask, float x, float y)
{
    for (size_t index = 0; index + 2 < mask.size(); index += 3)
        if (InsideTriangle(x, y, &mask[index]))
            return true;
    return false;
}
} // namespace

namespace NWeaponTest
{
// A holder whose right hand sits 1 m up from its origin, 5 m along x.
class CHandHolder final : public CGameCharacter
{
public:
    CHandHolder()
    {
        CMatrix4f world;
        world.SetTranslation({5.0f, 0.0f, 0.0f});
        GetBase().SetWorldTransform(world);
    }
    // The matrix is relative to the holder, not to the world. Other attach points answer 2 m where
    // the default one answers 1 m, so using the wrong hand would show up in the height.
    bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const override
    {
        out.SetIdentity();
        out.SetTranslation({0.0f, attachPoint == CItem::kDefaultAttachPoint ? 1.0f : 2.0f, 0.0f});
        return true;
    }
};

class WeaponTest : public ::testing::Test
{
protected:
    // The flag is global and would carry over into the next test. TearDown runs even when an
    // ASSERT leaves the test body early, which a reset at the end of the test would not.
    void TearDown() override { g_bScopeView = false; }

    // Builds a rifle with a magazine of 5, a weight of 4.0 and a bone map. fill receives the
    // "weapon_parameters" child, not the root, and runs last, so it can override these values
    // before Setup reads them.
    std::shared_ptr<CWeapon> MakeWeapon(const std::function<void(CPropertyContainer&)>& fill)
    {
        CPropertyContainer settings;
        CPropertyContainer& parameters = settings.CreateChild(W("weapon_parameters"));
        parameters.SetString(W("model"), "rifle.rbm");
        parameters.SetInt(W("magazinesize"), 5);
        parameters.SetFloat(W("weight"), 4.0f);
        parameters.SetString(W("attach_scope_bone"), "scope_mount");
        CPropertyContainer& boneMap = settings.CreateChild(W("bone_index_map"));
        // The map is a count followed by numbered names. "scope_mount" stands at position 1, which
        // is the index a mounted scope is expected to report.
        boneMap.SetInt(W("num_bones"), 2);
        boneMap.SetString(W("bone_name_0"), "root");
        boneMap.SetString(W("bone_name_1"), "scope_mount");
        fill(parameters);
        auto weapon = std::make_shared<CWeapon>();
        weapon->Setup(2, settings);
        return weapon;
    }
    std::shared_ptr<CWeapon> MakeBow()
    {
        return MakeWeapon([](CPropertyContainer& p) {
            p.SetInt(W("weapontype"), 4);
            p.SetString(W("propmodel"), "arrow.rbm");
        });
    }
    // Creates bones numbered from 0 without gaps, so the lists come out as long as the counts ask.
    // They all share one name, as these tests look at the number of entries and not at their
    // placement.
    std::shared_ptr<CWeapon> MakeRifleWithBones(int cartridges, int cases)
    {
        return MakeWeapon([=](CPropertyContainer& p) {
            CPropertyContainer& bones = p.CreateChild(W("ammo_attachment"));
            for (int index = 0; index < cartridges; ++index)
                bones.SetString(W(("attach_bone" + std::to_string(index)).c_str()), "round");
            for (int index = 0; index < cases; ++index)
                bones.SetString(W(("used_attach_bone" + std::to_string(index)).c_str()), "case");
        });
    }
    // Names a model for the live round and one for the spent case; a type without either yields no
    // attached ammunition.
    static SAmmunitionType Rounds()
    {
        SAmmunitionType type;
        type.model = "round.rbm";
        type.usedModel = "case.rbm";
        return type;
    }
};

TEST_F(WeaponTest, SetupBuildsOnlyTheModelsItsSettingsName)
{
    const auto rifle = MakeWeapon([](CPropertyContainer&) {});
    ASSERT_NE(rifle->GetItemModel(), nullptr);
    EXPECT_EQ(rifle->GetItemModel()->GetModelName(), "rifle.rbm");
    EXPECT_EQ(rifle->GetSecondModel(), nullptr);
    EXPECT_EQ(rifle->GetPropModel(), nullptr);
    EXPECT_EQ(rifle->GetTimeSinceLastShot(), FLT_MAX) << "the first shot is never held back";
    EXPECT_EQ(rifle->GetItemIndex(), 2);
    EXPECT_TRUE(rifle->IsConsumable());

    const auto piped = MakeWeapon([](CPropertyContainer& p) { p.SetString(W("pipemodel"), "pipe.rbm"); });
    ASSERT_NE(piped->GetSecondModel(), nullptr);
    EXPECT_EQ(piped->GetSecondModel()->GetModelName(), "pipe.rbm");

    const auto bow = MakeBow();
    ASSERT_NE(bow->GetPropModel(), nullptr);
    EXPECT_EQ(bow->GetBowZoom().GetOverlayId(), "apa");
}

// "laser_aim" makes the laser spot: a simple decal block from the factory
// with identity matrices, held by the weapon's render-block instance. Without
// the setting, or without a factory to make it, there is none.
TEST_F(WeaponTest, ALaserAimedWeaponBuildsItsSpotFromTheFactory)
{
    const auto laserAim = [](CPropertyContainer& p) { p.SetInt(W("laser_aim"), 1); };
    // This has to run before a factory is installed. The setting is on, so the missing factory is
    // what leaves the block null.
    EXPECT_EQ(MakeWeapon(laserAim)->GetLaserBlock(), nullptr) << "no factory";

    NGraphicsEngine::CRenderBlockFactory factory;
    NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
    // The types must be registered before a weapon is set up, because the laser block is requested
    // from the factory during Setup.
    NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
    {
        EXPECT_EQ(MakeWeapon([](CPropertyContainer&) {})->GetLaserBlock(), nullptr);
        // The inner scope releases the weapon and its laser block while the factory is still
        // installed; the instance is cleared after that.
        const auto laser = MakeWeapon(laserAim);
        ASSERT_NE(laser->GetLaserBlock(), nullptr);
        EXPECT_STREQ(laser->GetLaserBlock()->GetType()->GetName(), "DecalSimple");
        ASSERT_NE(laser->GetLaserInstance(), nullptr);
        // The instance must refer to the very block the weapon reports, not to a second one.
        EXPECT_EQ(laser->GetLaserInstance()->GetRenderBlock(), laser->GetLaserBlock());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(laser->GetLaserMatrices()[i] == CMatrix4f()) << i;
    }
    NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
}

TEST_F(WeaponTest, ABowAnswersItsOverlayUnscopedAndUnequippingZoomsFullyOut)
{
    const auto bow = MakeBow();
    // Starts as true so that the check below proves the call writes false, and does not merely
    // leave the variable alone.
    bool scoped = true;
    EXPECT_FALSE(bow->IsZooming(scoped));
    EXPECT_FALSE(scoped);
    EXPECT_EQ(bow->GetZoomOverlay(), "apa");
    EXPECT_FLOAT_EQ(bow->GetZoomFactor(), 1.0f) << "not drawn, not zooming";

    // The starting zoom is remembered instead of written as a number, so the test holds whatever
    // range the bow uses.
    const float lowest = bow->GetBowZoom().GetCurrentZoom();
    bow->BowZoom().ZoomIn(10.0f);
    // Without this check the last comparison could pass simply because the zoom never moved.
    ASSERT_GT(bow->GetBowZoom().GetCurrentZoom(), lowest);
    bow->Equip(CItem::kDefaultAttachPoint);
    bow->Unequip(CItem::kDefaultAttachPoint);
    EXPECT_FLOAT_EQ(bow->GetBowZoom().GetCurrentZoom(), lowest);
}

TEST_F(WeaponTest, AMountedScopeGivesZoomWeightAndReticleOnlyWhileShown)
{
    const auto rifle = MakeWeapon([](CPropertyContainer&) {});
    const auto scope = ContinuousScope(4, 16);
    rifle->AttachScope(scope);
    EXPECT_EQ(rifle->GetScopeBone(), 1) << "position of the mount in the bone map";
    // A continuous scope starts at its lowest magnification, here 4. The weight is the rifle's 4.0
    // plus the scope's 0.5.
    EXPECT_FLOAT_EQ(rifle->GetZoomFactor(), 4.0f);
    EXPECT_FLOAT_EQ(rifle->GetWeight(), 4.5f);
    EXPECT_EQ(rifle->GetZoomOverlay(), "reticle_duplex");

    rifle->HideScope();
    EXPECT_FLOAT_EQ(rifle->GetZoomFactor(), 1.0f);
    EXPECT_FLOAT_EQ(rifle->GetWeight(), 4.0f);
    EXPECT_EQ(rifle->GetZoomOverlay(), "");

    // The scope is shown again before it is removed, so the drop back to 4.0 comes from detaching
    // and not from the earlier hiding.
    rifle->ShowScope();
    rifle->DetachScope();
    EXPECT_EQ(rifle->GetScope(), nullptr);
    EXPECT_FLOAT_EQ(rifle->GetWeight(), 4.0f);
    rifle->AttachScope(std::make_shared<CItem>());
    EXPECT_EQ(rifle->GetScope(), nullptr) << "only scopes mount";
}

TEST_F(WeaponTest, TheScopeViewKeepsTheWeaponHiddenButHidingStillHides)
{
    const auto rifle = MakeWeapon([](CPropertyContainer&) {});
    const auto scope = ContinuousScope(4, 16);
    rifle->AttachScope(scope);
    rifle->SetModelVisible(true);
    ASSERT_TRUE(rifle->IsModelVisible());
    EXPECT_TRUE(scope->IsModelVisible());

    // With the scope view on, hiding still works but showing is refused, for the rifle and for the
    // scope itself. The order matters: the models must be hidden first, or the refused calls would
    // prove nothing.
    g_bScopeView = true;
    rifle->SetModelVisible(false);
    EXPECT_FALSE(rifle->IsModelVisible());
    EXPECT_FALSE(scope->IsModelVisible());
    rifle->SetModelVisible(true);
    EXPECT_FALSE(rifle->IsModelVisible());
    scope->SetModelVisible(true);
    EXPECT_FALSE(scope->IsModelVisible());
}

// minimum and maximum go into the settings; lowest and highest are the magnifications the scope
// should really reach. They differ when a setting is not a power of two or the limits are
// reversed.
struct SScopeCase
{
    int32_t minimum;
    int32_t maximum;
    float lowest;
    float highest;
};

class ContinuousScopeCases : public ::testing::TestWithParam<SScopeCase>
{
};

TEST_P(ContinuousScopeCases, ZoomRunsBetweenThePowersOfTwo)
{
    const auto scope = ContinuousScope(GetParam().minimum, GetParam().maximum);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), GetParam().lowest);
    // An amount of 100 goes far past the range, so the result shows that the zoom stops at its
    // end.
    scope->ZoomIn(100.0f);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), GetParam().highest);
    scope->ZoomOut(0.5f);
    // A scope whose two ends are equal has nowhere to go, so the check for a smaller value is made
    // only where there is a range.
    if (GetParam().lowest < GetParam().highest)
    {
        EXPECT_LT(scope->GetMagnification(), GetParam().highest);
    }
    scope->ZoomOut(100.0f);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), GetParam().lowest);
}

// A minimum of 3 is lowered to 2, the power of two below it. With 16 and 4 the limits are
// reversed, and the scope then stays fixed at its minimum of 16.
INSTANTIATE_TEST_SUITE_P(Table, ContinuousScopeCases,
                         ::testing::Values(SScopeCase{4, 16, 4.0f, 16.0f}, SScopeCase{3, 16, 2.0f, 16.0f},
                                           SScopeCase{1, 1, 1.0f, 1.0f}, SScopeCase{16, 4, 16.0f, 16.0f}));

TEST(WeaponScopeTest, ExponentsCountTheHalvings)
{
    // The exponent is the number of whole halvings before reaching 1. For 16 that is 8, 4, 2, 1,
    // so four; for 3 it is one. Zero, one and negative values give 0.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {16, 4}, {-8, 0}};
    for (const auto& [magnification, exponent] : cases)
        EXPECT_EQ(ScopeMagnificationExponent(magnification), exponent) << magnification;
}

TEST(WeaponScopeTest, SteppedScopesHoldAtBothEndsAndUseAtMostFourSteps)
{
    const auto scope = MakeScope([](CPropertyContainer& settings) {
        CPropertyContainer& steps = settings.CreateChild(W("steps"));
        // Five steps are offered and four are kept, so 15 can never be selected.
        const int32_t values[] = {3, 6, 9, 12, 15};
        for (int index = 0; index < 5; ++index)
            steps.CreateChild(W(("step_" + std::to_string(index)).c_str()))
                .SetInt(W("magnification"), values[index]);
    });
    EXPECT_EQ(scope->GetProperties().stepCount, 4);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), 3.0f);
    scope->ZoomOut(1.0f);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), 3.0f);
    // Six calls are more than the three moves from step 0 to step 3, so the last ones must hold at
    // 12. Each call moves by a step even though the amount is zero.
    for (int step = 0; step < 6; ++step)
        scope->ZoomIn(0.0f);
    EXPECT_EQ(scope->GetStepIndex(), 3);
    EXPECT_FLOAT_EQ(scope->GetMagnification(), 12.0f);
}

TEST(WeaponScopeTest, AnIncompleteContinuousScopeIsReportedAndKeepsWhatItRead)
{
    NTest::CDiagnostics diagnostics;
    const auto scope =
        MakeScope([](CPropertyContainer& settings) { settings.SetInt(W("max_magnification"), 8); });
    EXPECT_TRUE(diagnostics.Contains("ERROR: Incorrect scope data.\n"));
    EXPECT_FLOAT_EQ(scope->GetProperties().values[1], 3.0f);
    EXPECT_FLOAT_EQ(scope->GetProperties().values[0], 0.0f);
    EXPECT_FLOAT_EQ(scope->GetWeight(), 0.5f);
}

TEST(WeaponScopeTest, TheRingMaskLeavesTheCentreClearAndCoversTheCorners)
{
    const float aspect = 16.0f / 9.0f;
    const std::vector<SScopeMaskVertex> mask = BuildScopeRingMask(aspect);
    // The ring has 24 segments, each made of two separate triangles, which gives 144 vertices.
    ASSERT_EQ(mask.size(), 24u * 6u);
    EXPECT_FALSE(MaskCovers(mask, 0.0f, 0.0f));
    // x is divided by the aspect because the ellipse is narrower than the screen is wide: 0.5 /
    // 1.778 is about 0.28, well inside.
    EXPECT_FALSE(MaskCovers(mask, 0.5f / aspect, 0.5f));
    for (const auto& [x, y] : {std::pair{0.99f, 0.99f}, {-0.99f, 0.99f}, {0.99f, -0.99f}, {-0.99f, -0.99f}})
        EXPECT_TRUE(MaskCovers(mask, x, y)) << x << " " << y;
    // At y = 0 the ellipse ends at 1.05 / aspect, about 0.59, so 1.1 / aspect, about 0.62, falls
    // just into the dark part.
    EXPECT_TRUE(MaskCovers(mask, 1.1f / aspect, 0.0f)) << "just outside the ellipse";
    EXPECT_FLOAT_EQ(mask[0].r, 0.1f);
    EXPECT_FLOAT_EQ(mask[0].z, 1.0f);
}

TEST_F(WeaponTest, AReloadShowsCasesOfTheShotsAndCartridgesOfTheRest)
{
    const auto rifle = MakeRifleWithBones(5, 5);
    const SAmmunitionType rounds = Rounds();
    rifle->BuildAttachedAmmunition(&rounds);
    ASSERT_EQ(rifle->GetAttachedAmmunition().size(), 5u);
    // The counters are set directly instead of firing. Of five rounds loaded two are spent, so
    // entries 0 and 1 show a case and entries 2 to 4 a cartridge, with no entry showing both.
    rifle->Rounds().loadedThisReload = 5;
    rifle->Rounds().shotsSinceReload = 2;
    rifle->ShowAmmunitionForReloadStart();
    const auto& attached = rifle->GetAttachedAmmunition();
    for (size_t index = 0; index < 5; ++index)
    {
        EXPECT_EQ(Shown(attached[index].spentCase.get()), index < 2) << index;
        EXPECT_EQ(Shown(attached[index].cartridge.get()), index >= 2) << index;
    }
    rifle->ShowAmmunitionForReloadFinish();
    for (const auto& entry : attached)
        EXPECT_FALSE(Shown(entry.cartridge.get()) || Shown(entry.spentCase.get()));
}

TEST_F(WeaponTest, AShortCaseListLeavesTheLaterCartridgesWithoutACase)
{
    // Three cartridge bones against one case bone: the entry count follows the cartridges, entry 0
    // gets both models and entry 2 has a null case, so users of the list must check that pointer.
    const auto rifle = MakeRifleWithBones(3, 1);
    const SAmmunitionType rounds = Rounds();
    rifle->BuildAttachedAmmunition(&rounds);
    const auto& attached = rifle->GetAttachedAmmunition();
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_NE(attached[0].spentCase, nullptr);
    EXPECT_EQ(attached[2].spentCase, nullptr);

    SAmmunitionType bare;
    // Building again replaces the old entries. A type that names no models therefore empties the
    // list instead of leaving the three from before.
    rifle->BuildAttachedAmmunition(&bare);
    EXPECT_TRUE(rifle->GetAttachedAmmunition().empty()) << "no models, no entries";
}

TEST_F(WeaponTest, EquipIgnoresTheHolderAndFollowsItsHand)
{
    const auto rifle = MakeWeapon([](CPropertyContainer& p) {
        // A weapon that needs cocking and is not cocked when taken in hand, so equipping must
        // leave NeedsCocking set.
        p.SetInt(W("requires_cocking"), 1);
        p.SetInt(W("auto_cocked_on_start_wielding"), 0);
    });
    const auto scope = ContinuousScope(4, 16);
    rifle->AttachScope(scope);
    CHandHolder holder;
    // The holder has to be set before Equip, which puts it on the rifle's ignore list; Unequip
    // empties the list again.
    rifle->SetHolder(&holder);
    rifle->Equip(CItem::kDefaultAttachPoint);
    EXPECT_TRUE(rifle->IsEquipped());
    EXPECT_TRUE(rifle->IsEnabled());
    EXPECT_TRUE(rifle->IsModelVisible());
    EXPECT_TRUE(rifle->NeedsCocking());
    ASSERT_EQ(rifle->GetIgnoreList().size(), 1u);
    EXPECT_EQ(rifle->GetIgnoreList()[0], &holder);

    rifle->FollowHolder();
    CMatrix4f placed;
    rifle->GetTransform(placed);
    // The hand's offset is applied on top of the holder's place: x of 5 comes from the holder's
    // world matrix and y of 1 from the default hand.
    EXPECT_FLOAT_EQ(placed.GetTranslation().x, 5.0f);
    EXPECT_FLOAT_EQ(placed.GetTranslation().y, 1.0f);
    CMatrix4f scopePlaced;
    scope->GetTransform(scopePlaced);
    EXPECT_FLOAT_EQ(scopePlaced.GetTranslation().y, 1.0f) << "no skeleton: the scope sits on the weapon";

    rifle->Unequip(CItem::kDefaultAttachPoint);
    EXPECT_TRUE(rifle->GetIgnoreList().empty());
    EXPECT_FALSE(rifle->IsEnabled());
    EXPECT_FALSE(rifle->IsModelVisible());
    EXPECT_FALSE(scope->IsModelVisible());
    // Locals are destroyed in reverse order, so the holder goes before the rifle. Clearing the
    // pointer keeps the rifle from holding the address of a dead object.
    rifle->SetHolder(nullptr);
}

TEST_F(WeaponTest, WithoutAHolderFollowingLeavesTheWeaponWhereItIs)
{
    const auto rifle = MakeWeapon([](CPropertyContainer&) {});
    CMatrix4f at;
    at.SetTranslation({7.0f, 8.0f, 9.0f});
    // Placed away from the origin, so that a reset to identity by FollowHolder would be noticed.
    rifle->SetTransform(at);
    rifle->FollowHolder();
    CMatrix4f placed;
    rifle->GetTransform(placed);
    EXPECT_FLOAT_EQ(placed.GetTranslation().z, 9.0f);
    // With no skeleton to supply a muzzle bone, the muzzle takes the weapon's position with a
    // quarter turn about y. The x axis then points along z, and the absolute value accepts either
    // direction.
    const CMatrix4f muzzle = rifle->GetMuzzleMatrix();
    EXPECT_FLOAT_EQ(muzzle.GetTranslation().x, 7.0f);
    const CVector3f forward = CVector3f::TransformNormal({1.0f, 0.0f, 0.0f}, muzzle);
    EXPECT_NEAR(std::fabs(forward.z), 1.0f, 1e-5f) << "a quarter turn about y";
}

TEST_F(WeaponTest, LookModesMapThroughTheOverrides)
{
    const auto rifle = MakeWeapon([](CPropertyContainer& p) {
        // One override record lists "aim" as the mode it replaces. MapKey works on hashed keys, so
        // "aim" answers the key of "scoped", while a mode that no record lists answers 0.
        CPropertyContainer& entry = p.CreateChild(W("look_mode_overrides")).CreateChild(0u);
        entry.SetString(W("override"), "scoped");
        entry.CreateChild(W("look_modes")).SetString(0u, "aim");
        p.SetString(W("weapon_anim_modifier"), "MOD_RIFLE01");
    });
    EXPECT_EQ(uint32_t(rifle->MapKey(int32_t(W("aim")))), W("scoped"));
    EXPECT_EQ(rifle->MapKey(int32_t(W("walk"))), 0);
    // The modifier comes back as a pointer, so it is checked for null before its id is compared.
    ASSERT_NE(rifle->GetAnimModifier(), nullptr);
    EXPECT_EQ(*rifle->GetAnimModifier(), uint32_t(NAnimationSystem::ModifierIdString("MOD_RIFLE01").GetId()));
}
} // namespace NWeaponTest
