/*
 * Supplies the game object that the world tests build their trees from, with helpers to make one
 * and to fill a translation matrix. The object counts or logs the calls made on it, and its public
 * fields let a test choose its matrix, its priority and whether it wants more updates.
 */
#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Game/World/GameObjectFactory.h"

#include <memory>
#include <string>
#include <vector>

// A game object with an optional matrix that records what was done to it.
class CTestGameObject : public CGameObject
{
public:
    GAMEOBJECT_IDENTITY("CTestGameObject", "CTestGameObject", CGameObject)

    bool GetTransform(CMatrix4f& out) const override
    {
        // Leaves the output as it was when the object has no matrix.
        if (!hasMatrix)
            return false;
        out = matrix;
        return true;
    }
    void SetTransform(const CMatrix4f& value) override
    {
        // Does not set hasMatrix, so an object placed by its parent still reports no matrix of its
        // own.
        matrix = value;
        ++transforms;
    }
    void Teleport(const CMatrix4f& value) override
    {
        matrix = value;
        ++teleports;
    }
    bool Update(float dt) override
    {
        (void)dt;
        if (log)
            log->push_back(label);
        // The test decides through this field whether the object asks for further updates.
        return keepUpdating;
    }
    int32_t GetUpdatePriority() const override { return priority; }
    void SetAlpha(float alpha) override { alphas.push_back(alpha); }
    void SetProperties(const CPropertyContainer& node) override
    {
        // The base reads its own properties first, then the test's label and matrix are added.
        CGameObject::SetProperties(node);
        node.GetString(CPropertyContainer::MakeKey("label"), label);
        CMatrix4f read;
        if (node.GetMatrix(CPropertyContainer::MakeKey("matrix"), read))
        {
            matrix = read;
            // Set only after a matrix was read, so a node without one leaves the object unplaced.
            hasMatrix = true;
        }
    }

    bool hasMatrix = false;
    CMatrix4f matrix;
    int transforms = 0;
    int teleports = 0;
    bool keepUpdating = true;
    int32_t priority = 0;
    std::string label;
    std::vector<std::string>* log = nullptr;
    std::vector<float> alphas;
};

inline CMatrix4f TranslationMatrix(float x, float y, float z)
{
    CMatrix4f matrix;
    // The translation sits in the last row of the matrix.
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
    return matrix;
}

// Made by the creator, as the factory makes them.
inline std::shared_ptr<CTestGameObject> MakeTestGameObject()
{
    CGameObjectCreator<CTestGameObject> creator;
    // The final cast is unchecked and holds because this creator makes that very type.
    return std::static_pointer_cast<CTestGameObject>(
        std::dynamic_pointer_cast<CGameObject>(creator.Create()));
}
