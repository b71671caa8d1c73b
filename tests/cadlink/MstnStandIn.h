/*
 * Stands in for MicroStation's automation objects in-process. Each member is a closure registered
 * on a TAutoDispatch, so a test sets only what a case needs and anything else raises.
 * TElementStandIn builds elements with default symbology. TAppStandIn hands out the active model,
 * whose scan and selection enumerate the test's lists, and records what the writer asked for.
 * TLinkStandIn answers the link calls with preset picks and handles. Tests fill the public fields
 * before the writer runs and read the recorded ones afterwards.
 */
#pragma once
// A tiny in-process stand-in for MicroStation's object model: elements
// whose members are set by the test, a model with a scan, the selection
// and reference attachments, and the application calls the dump writer
// makes. A member that is not set raises as late binding does.
#include "cadlink/MstnDumpOle.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TStandIn : public TAutoDispatch {
public:
    // The member gives value.
    TStandIn& Set(const std::string& name, TVariant value)
    {
        // The value is captured by copy, so every read returns it unchanged whatever happens later
        // to the caller's variable.
        Property(name, [value](TAutoArgs&) { return value; });
        return *this;
    }
    // The member raises an automation error.
    TStandIn& Fail(const std::string& name)
    {
        Property(name, [name](TAutoArgs&) -> TVariant { throw EAutoError(aeFailed, name + " failed"); });
        return *this;
    }
    using TAutoDispatch::Method;
};

// Walks a list of objects: MoveNext, Current.
inline TAutoObjectPtr Enumerator(std::vector<TAutoObjectPtr> items)
{
    auto e = std::make_shared<TStandIn>();
    auto pos = std::make_shared<int>(-1);
    // pos is shared by both closures and starts before the first item. With two items MoveNext
    // answers true, true, false, and Current raises before the first MoveNext or after the end.
    e->Method("MoveNext", [items, pos](TAutoArgs&) { return TVariant(++*pos < static_cast<int>(items.size())); });
    e->Method("Current", [items, pos](TAutoArgs&) -> TVariant {
        if (*pos < 0 || *pos >= static_cast<int>(items.size()))
            throw EAutoError(aeFailed, "No current element");
        return TVariant(items[static_cast<size_t>(*pos)]);
    });
    return e;
}

inline TVariant Pt(double x, double y, double z)
{
    return TVariant::DoubleArray({x, y, z});
}

// A row-major turn about z with cosine and sine in the first row; angle 0 gives the identity.
inline TVariant Matrix(double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return TVariant::DoubleArray({c, s, 0, -s, c, 0, 0, 0, 1});
}

class TElementStandIn : public TStandIn {
public:
    // An element with its type, ID and the symbology members.
    TElementStandIn(int type, std::int64_t id, const std::string& level = "", int color = 0)
    {
        Set("Type", TVariant(type));
        Set("ID", TVariant(id));
        SetLevel(level);
        Set("Color", TVariant(color));
        // The defaults are colour as given, line weight 1, a line style named "0" and not complex;
        // SetStyle, Components and Set can override them.
        Set("LineWeight", TVariant(1));
        auto style = std::make_shared<TStandIn>();
        style->Set("Name", "0");
        Set("LineStyle", TVariant(TAutoObjectPtr(style)));
        Set("IsComplexElement", TVariant(false));
        // Needs exactly one argument. It records the application name asked for and returns xdata
        // as it stands at the call, so a test may set xdata after construction.
        Method("GetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            appName = a[0].AsString();
            return xdata;
        });
        xdata = TVariant::Array(TVarArray{});
    }
    TElementStandIn& SetLevel(const std::string& name)
    {
        auto level = std::make_shared<TStandIn>();
        level->Set("Name", name);
        // Set returns the base type; casting back keeps chained calls on the element.
        return static_cast<TElementStandIn&>(Set("Level", TVariant(TAutoObjectPtr(level))));
    }
    TElementStandIn& SetStyle(const std::string& name)
    {
        auto style = std::make_shared<TStandIn>();
        style->Set("Name", name);
        return static_cast<TElementStandIn&>(Set("LineStyle", TVariant(TAutoObjectPtr(style))));
    }
    TElementStandIn& Vertices(const std::vector<std::vector<double>>& points)
    {
        TVarArray a;
        for (const auto& p : points)
            a.items.push_back(TVariant::DoubleArray(p));
        Method("GetVertices", [a](TAutoArgs&) { return TVariant::Array(a); });
        // With no points, StartPoint and EndPoint stay unset and raise when read.
        if (!points.empty()) {
            Set("StartPoint", TVariant::DoubleArray(points.front()));
            Set("EndPoint", TVariant::DoubleArray(points.back()));
        }
        return *this;
    }
    TElementStandIn& Components(std::vector<TAutoObjectPtr> items)
    {
        // The element is complex only when given components; each GetSubElements call starts a
        // fresh enumerator over the same list.
        Set("IsComplexElement", TVariant(!items.empty()));
        Method("GetSubElements", [items](TAutoArgs&) { return TVariant(Enumerator(items)); });
        return *this;
    }

    TVariant xdata;
    std::string appName;
};

// The application: element identifiers, the active model and its scan,
// the scratch text of the justification.
class TAppStandIn : public TStandIn {
public:
    TAppStandIn()
    {
        Method("DLongToString", [](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return TVariant(std::to_string(a[0].AsInt64()));
        });
        auto model = std::make_shared<TStandIn>();
        // Records the criteria and enumerates elements as the list stands at this call.
        model->Method("Scan", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            scanCriteria = a[0].AsObject();
            return TVariant(Enumerator(elements));
        });
        model->Method("GetSelectedElements", [this](TAutoArgs&) { return TVariant(Enumerator(selected)); });
        auto attachments = std::make_shared<TStandIn>();
        attachments->Method("Item", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            auto ref = std::make_shared<TStandIn>();
            ref->Method("Scan", [this](TAutoArgs&) { return TVariant(Enumerator(referenceElements)); });
            // The index is only recorded: every attachment scans the same referenceElements.
            attachment = a[0].AsInt();
            return TVariant(TAutoObjectPtr(ref));
        });
        model->Set("Attachments", TVariant(TAutoObjectPtr(attachments)));
        Set("ActiveModelReference", TVariant(TAutoObjectPtr(model)));
        Method("CreateObjectInMicroStation", [this](TAutoArgs& a) -> TVariant {
            RequireArgs(a, 1, 1);
            // Clearing criteriaInMicroStation makes this raise as for an unregistered class.
            if (!criteriaInMicroStation)
                throw EAutoError(aeClassNotRegistered, "No such class");
            return TVariant(NewCriteria(a[0].AsString()));
        });
        Method("CreateTextElement1", [this](TAutoArgs& a) -> TVariant {
            RequireArgs(a, 4, 4);
            // Needs exactly four arguments and raises when the test gave no scratch text.
            if (!scratchText)
                throw EAutoError(aeFailed, "No scratch text");
            return TVariant(scratchText);
        });
    }
    TAutoObjectPtr NewCriteria(const std::string& progId)
    {
        auto c = std::make_shared<TStandIn>();
        c->Set("ProgId", progId);
        c->Method("ExcludeNonGraphical", [this](TAutoArgs&) {
            // Counts calls so a test can check that the writer excluded non-graphical elements.
            ++excludeNonGraphical;
            return TVariant();
        });
        return c;
    }

    // The calls write scanCriteria, excludeNonGraphical and attachment; the test sets the vectors,
    // scratchText and criteriaInMicroStation.
    std::vector<TAutoObjectPtr> elements, selected, referenceElements;
    TAutoObjectPtr scanCriteria, scratchText;
    bool criteriaInMicroStation = true;
    int excludeNonGraphical = 0;
    int attachment = 0;
};

// The link as the writer sees it.
class TLinkStandIn : public TMstnDumpLink {
public:
    TAutoObjectPtr Application() override { return app; }
    double CadVersion() override { return version; }
    std::string GetElement(const std::string& Prompt, double& X, double& Y) override
    {
        // Records the prompt and hands back the preset pick: its handle and point.
        prompt = Prompt;
        X = pickX;
        Y = pickY;
        return pickHandle;
    }
    double LastPickZ() override { return pickZ; }
    std::string LastPickModel() override { return pickModel; }
    TAutoObjectPtr ElementByHandleInModel(const std::string& Handle, const std::string& Model) override
    {
        // Records the model asked for; an unknown handle gives null.
        askedModel = Model;
        auto it = byHandle.find(Handle);
        return it == byHandle.end() ? nullptr : it->second;
    }
    double TextSizeFactor() override { return factor; }

    std::shared_ptr<TAppStandIn> app = std::make_shared<TAppStandIn>();
    double version = 10;
    double factor = 1;
    std::string prompt, pickHandle, pickModel, askedModel;
    double pickX = 0, pickY = 0, pickZ = 0;
    std::map<std::string, TAutoObjectPtr> byHandle;
};
