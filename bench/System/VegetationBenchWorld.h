/*
 * Builds a small planted landscape in memory, and gives the plain terrain query loop that planting
 * is compared with. The world's constructor writes one terrain patch, describes a vegetation set
 * through property containers, gives its types stand-alone models and finally builds the
 * vegetation tables. Names tie the pieces together: the material names the group, and the group's
 * entries name the types. The query loop uses free functions that take no map, so a world has to
 * exist before it is called.
 */
#pragma once
// The vegetation benchmarks' ground, shared by the placement and impostor
// programs.
#include "Base/PropertyContainer.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationPatch.h"
#include "System/Landscape/VegetationSet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace NVegetationBench
{
inline uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// The reference the placement walks are timed against: a material, height
// and normal query at each of count points, columns to a row, step apart,
// from (x0, x0).
inline float QueryTerrainGrid(float x0, int count, int columns, float step)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // Columns run along x and rows along z. With x0 = 128, 35 columns and a step of 1.8, point
        // 1216 is column 26 of row 34, at x = 174.8 and z = 189.2.
        const CVector3f p(x0 + float(i % columns) * step, 0.0f, x0 + float(i / columns) * step);
        // All three results go into the returned sum, so the compiler cannot drop one of the
        // queries as unused.
        sum += float(GetTerrainMaterial(p)->road) + GetTerrainHeight(p) + GetTerrainNormal(p).y;
    }
    return sum;
}

// Rolling meadow on patch 32, 32 (x and z 0..512 m), a set growing a tree,
// a bush and a grass on it.
struct SMeadowWorld
{
    SMeadowWorld()
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr)), sets(1, false, false)
    {
        // The record is found by ring slot, and its x and z are then set to the patch it stands
        // for.
        CTerrainMapStreamPatchGame& record = map->GetPatch(NPatchGrid::RingSlot(32, 32));
        record.x = 32;
        record.z = 32;
        for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
            for (int i = 0; i < NTerrainMap::kSamplesPerSide; ++i)
            {
                // Heights swing between 370 and 430; the conversion below divides by the height
                // unit and drops the fraction.
                const float h = 400.0f + 30.0f * std::sin(float(i) * 0.11f) * std::cos(float(j) * 0.07f);
                record.heights[NTerrainMap::SampleIndex(i, j)] = uint16_t(h / NTerrainMap::kHeightUnit);
                record.materials[NTerrainMap::SampleIndex(i, j)] = 1;
            }
        // Must match the group's name below; the samples above all carry material 1.
        map->EditMaterial(1).vegetationSet = "meadow";
        auto set = std::make_unique<CVegetationSet>();
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
        for (const char* name : {"tree", "bush"})
        {
            CPropertyContainer& entry = list.CreateChild(K(name));
            entry.SetString(K("name"), name);
            entry.SetFloat(K("safe_radius"), 2.0f);
        }
        // The group read further down refers to these types, and to the grass, by the names given
        // here.
        set->ReadVegetationTypes(types);
        CPropertyContainer grass;
        CPropertyContainer& blade = grass.CreateChild(K("grass_types")).CreateChild(K("g"));
        blade.SetString(K("name"), "g");
        blade.SetFloat(K("width"), 0.3f);
        blade.SetFloat(K("height"), 0.5f);
        set->ReadGrassTypes(grass, 0);
        CPropertyContainer group;
        group.SetString(K("name"), "meadow");
        CPropertyContainer& entries = group.CreateChild(K("types"));
        for (const char* kind : {"tree", "bush", "grass"})
        {
            CPropertyContainer& entry = entries.CreateChild(K(kind));
            entry.SetString(K("group"), kind);
            // The grass type is registered as "g", while the tree and bush entries use their own
            // names.
            entry.SetString(K("type"), std::string(kind) == "grass" ? "g" : kind);
            // Grass fills its whole selector: a single type takes entry 0.
            entry.SetFloat(K("probability"), std::string(kind) == "grass" ? 1.0f : 0.4f);
        }
        set->ReadGroup(group);
        set->CreateCollision();
        // Gives each type a box 2 m wide and 5 m high as its model, so no model file is needed.
        for (SVegetationType& type : set->GetTypes())
        {
            auto model = std::make_shared<NModelSystem::CMeshModel>();
            const float lo[3] = {-1.0f, 0.0f, -1.0f}, hi[3] = {1.0f, 5.0f, 1.0f};
            std::copy(lo, lo + 3, model->boundsMin);
            std::copy(hi, hi + 3, model->boundsMax);
            type.model = std::make_unique<NModelSystem::CModelInstance>(model);
        }
        // Hands the set over; the local pointer is null afterwards, so any change to the set
        // belongs above.
        sets.SetSet(0, std::move(set));
        // Comes last, when the material's set name and the filled collection are both in place.
        BuildVegetationTables();
    }

    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    CVegetationSetCollection sets;
};
} // namespace NVegetationBench
