#pragma once
// The automation objects of the simulated CAD program, reached by member
// name: application, documents, document, utility, model and paper space, entities,
// blocks, dictionaries, extended-data records and point objects. Every
// access is journalled and passes the profile's faults first.
#include <string>

#include "platform/Automation.h"
#include "tools/cadhost/acad/CadSession.h"

class TCadObject : public TAutoDispatch {
public:
    TCadObject(TCadSession& session, std::string className)
        : session_(session), className_(std::move(className)) {}
    TVariant Get(const std::string& name, TAutoArgs& args) override;
    void Put(const std::string& name, TAutoArgs& args, const TVariant& value) override;
    TVariant Invoke(const std::string& name, TAutoArgs& args) override;
    using TAutoObject::Get;
    using TAutoObject::Put;
    const std::string& ClassName() const { return className_; }

protected:
    TCadSession& session_;
    std::string className_;
};

TAutoObjectPtr NewApplicationObject(TCadSession& s);
TAutoObjectPtr NewDocumentObject(TCadSession& s);
TAutoObjectPtr NewEntityObject(TCadSession& s, const std::string& handle);
TAutoObjectPtr NewModelSpaceObject(TCadSession& s);
TAutoObjectPtr NewPaperSpaceObject(TCadSession& s);
TAutoObjectPtr NewBlocksObject(TCadSession& s);
TAutoObjectPtr NewDictionariesObject(TCadSession& s);
TAutoObjectPtr NewUtilityObject(TCadSession& s);
TAutoObjectPtr NewLibraryObject(TCadSession& s);
TAutoObjectPtr NewPointObject(TCadSession& s, const TPoint3& p);
// The vertices of a polyline as point objects (point-object mode).
TAutoObjectPtr NewPointsObject(TCadSession& s, const std::vector<TPoint3>& points, int base);
// Points of a points object, or nullptr when v is no such object.
bool ReadPointsObject(const TVariant& v, std::vector<TPoint3>& points);
bool ReadPointObject(const TVariant& v, TPoint3& p);

// An argument of a call that the callee fills (out parameter).
inline TVariant& OutArg(TAutoArgs& args, size_t i)
{
    if (args.size() <= i)
        args.resize(i + 1);
    return args[i];
}
