/*
 * Implements the entity model: property copying that widens at each class level, bounds-checked
 * member lookup, and polyarc vertex edits that keep exactly one bulge per vertex. Destructors are
 * defaulted here, out of line. IsStraightPolyline compares exact dynamic types, so a subclass of
 * either polyline class counts as not straight.
 */
#include "cadlink/model/CadModel.h"

#include <typeinfo>

CmEntity::~CmEntity() = default;

void CmEntity::CopyPropertiesFromEntity(const CmEntity& entity)
{
    fLayer = entity.fLayer;
    fColor = entity.fColor;
}

CmEntities::~CmEntities() = default;

CmEntity* CmEntities::GetEntity(int id)
{
    // An id outside the list gives nullptr instead of the list's index error.
    return id < 0 || id >= Count() ? nullptr : &EntList[id];
}

const CmEntity* CmEntities::GetEntity(int id) const
{
    return id < 0 || id >= Count() ? nullptr : &EntList[id];
}

CmGraphicEntity::~CmGraphicEntity() = default;

void CmGraphicEntity::CopyPropertiesFromEntity(const CmEntity& entity)
{
    CmEntity::CopyPropertiesFromEntity(entity);
    // Copying from a non-graphic entity leaves this entity's line style and weight as they were.
    if (const auto* graphic = dynamic_cast<const CmGraphicEntity*>(&entity)) {
        fLineStyle = graphic->fLineStyle;
        fWeight = graphic->fWeight;
    }
}

// Members go in reverse order of declaration: interiors, then vertices.
CmPolylineEntity::~CmPolylineEntity() = default;

void CmPolylineEntity::AddVertex(double x, double y, double z)
{
    Vertices.AddPoint(x, y, z);
}

void CmPolylineEntity::DeleteVertex(int i)
{
    Vertices.Delete(i);
}

CmPolyarcEntity::~CmPolyarcEntity() = default;

void CmPolyarcEntity::AddVertex(double x, double y, double z)
{
    // The bulge goes in first and is taken out again if the vertex cannot be added, so the two
    // counts stay equal.
    Bulges.Add(0.0);
    try {
        CmPolylineEntity::AddVertex(x, y, z);
    } catch (...) {
        Bulges.Delete(Bulges.Count() - 1);
        throw;
    }
}

void CmPolyarcEntity::DeleteVertex(int i)
{
    // Checking the index against the vertices before either list changes means a bad index throws
    // with both lists left as they were.
    CheckListIndex(i, Vertices.Count());
    Bulges.Delete(i);
    CmPolylineEntity::DeleteVertex(i);
}

void CmPolyarcEntity::AddVertexB(double x, double y, double z, double bulge)
{
    AddVertex(x, y, z);
    Bulges.Last() = bulge;
}

CmSymbolEntity::~CmSymbolEntity() = default;
CmCircleEntity::~CmCircleEntity() = default;
CmArcEntity::~CmArcEntity() = default;
CmTextEntity::~CmTextEntity() = default;

bool IsGraphicEntity(const CmEntity* e)
{
    return dynamic_cast<const CmGraphicEntity*>(e) != nullptr;
}

bool IsStraightPolyline(const CmEntity* e)
{
    if (!e)
        return false;
    if (typeid(*e) == typeid(CmPolylineEntity))
        return true;
    if (typeid(*e) != typeid(CmPolyarcEntity))
        return false;
    for (double bulge : static_cast<const CmPolyarcEntity*>(e)->Bulges)
        if (bulge != 0)
            return false;
    return true;
}

const std::string& XDataAppName()
{
    static const std::string name = "NORVEL";
    return name;
}
