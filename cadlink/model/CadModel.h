#pragma once
// The in-memory model of entities read from a CAD program. Coordinates
// are in drawing units, x before y; angles in radians. Every object has
// exactly one owner: a group owns its members, a symbol its attribute
// texts, a polyline its vertices, bulges and interiors, a text its leader.
// Entities are not copyable; CopyPropertiesFromEntity copies the common
// properties.
#include "cadlink/model/CadTypes.h"
#include "cadlink/model/OwnedList.h"

#include <memory>
#include <string>

class CmEntity {
public:
    CmEntity() = default;
    CmEntity(const CmEntity&) = delete;
    CmEntity& operator=(const CmEntity&) = delete;
    virtual ~CmEntity();

    // Layer and colour; graphic entities also line style and weight.
    virtual void CopyPropertiesFromEntity(const CmEntity& entity);

    const std::string& Layer() const { return fLayer; }
    void SetLayer(const std::string& value) { fLayer = value; }
    int Color() const { return fColor; }
    void SetColor(int value) { fColor = value; }

    std::string Handle;
    std::string XDataString;
    bool Selected = false;

protected:
    std::string fLayer;
    int fColor = 0;
};

// A group of entities; the group owns its members.
class CmEntities : public CmEntity {
public:
    ~CmEntities() override;

    // The group takes entity; returns it for filling.
    template <class E>
    E* AddEntity(std::unique_ptr<E> entity)
    {
        E* added = entity.get();
        EntList.Add(std::move(entity));
        return added;
    }
    // The member at index id, nullptr outside 0..Count - 1.
    CmEntity* GetEntity(int id);
    const CmEntity* GetEntity(int id) const;
    int Count() const { return EntList.Count(); }
    // Frees the members, the last first.
    void Clear() { EntList.Clear(); }

    TOwnedList<CmEntity> EntList;
};

class CmGraphicEntity : public CmEntity {
public:
    ~CmGraphicEntity() override;
    void CopyPropertiesFromEntity(const CmEntity& entity) override;

    const std::string& LineStyle() const { return fLineStyle; }
    void SetLineStyle(const std::string& value) { fLineStyle = value; }
    double Weight() const { return fWeight; }
    void SetWeight(double value) { fWeight = value; }

protected:
    std::string fLineStyle;
    double fWeight = 0;
};

class CmPolylineEntity : public CmGraphicEntity {
public:
    ~CmPolylineEntity() override;
    virtual void AddVertex(double x, double y, double z);
    // Frees and removes vertex i.
    virtual void DeleteVertex(int i);

    bool Closed = false;
    TPointList Vertices;
    TOwnedList<CmEntity> Interiors;
};

// A polyline with arcs: bulge i describes the segment from vertex i to
// vertex i + 1 (0 straight, else tan(sweep / 4)); always one per vertex.
class CmPolyarcEntity : public CmPolylineEntity {
public:
    ~CmPolyarcEntity() override;
    // Adds the vertex with bulge 0.
    void AddVertex(double x, double y, double z) override;
    // Removes bulge i and vertex i.
    void DeleteVertex(int i) override;
    void AddVertexB(double x, double y, double z, double bulge);

    TOwnedList<double> Bulges;
};

// A block, cell or point.
class CmSymbolEntity : public CmGraphicEntity {
public:
    ~CmSymbolEntity() override;

    std::string SymbolName;
    double x = 0, y = 0, z = 0;
    double rotation = 0;
    double scale = 1.0;
    // Attribute texts (CmTextEntity).
    CmEntities Attributes;
};

class CmCircleEntity : public CmGraphicEntity {
public:
    ~CmCircleEntity() override;

    double x = 0, y = 0, z = 0;
    double radius = 0;
};

// Starts at startAngle and runs through sweepAngle (counter-clockwise when
// positive).
class CmArcEntity : public CmCircleEntity {
public:
    ~CmArcEntity() override;

    double startAngle = 0;
    double sweepAngle = 0;
};

// A text; alignment is the sum of one horizontal and one vertical code.
enum TTextAlignment : int {
    taLeft = 0,
    taRight = 2,
    taCentre = 6,
    taTop = 0,
    taBottom = 8,
    taMiddle = 24,
    taBaseline = 25,
};

class CmTextEntity : public CmEntity {
public:
    ~CmTextEntity() override;

    std::string Text;
    double x = 0, y = 0, z = 0;
    double rotation = 0;
    double FontHeight = 1.0;
    double FontWidith = 1.0;
    float Weight = 0;
    int alignment = 0;
    bool mask = false;
    std::unique_ptr<CmPolylineEntity> Leader;
};

// True for every graphic entity (a CmGraphicEntity of any class): only
// those have line style and weight. False for nullptr.
bool IsGraphicEntity(const CmEntity* e);
// True for exactly a CmPolylineEntity, and for exactly a CmPolyarcEntity
// whose bulges are all exactly 0.
bool IsStraightPolyline(const CmEntity* e);

// The application name of the link's extended data: "NORVEL".
const std::string& XDataAppName();
