#pragma once
// The CAD link against the simulated CAD program (tools/cadhost) run in
// this process on one of its profiles, its application registered in the
// running-object table, with a stand-in of the CAD-side server that the
// programs register themselves with. Every case that needs the simulated
// program goes through this fixture, so it can be moved to the cadhost
// process in one place.
#include "cadlink/CadLinkState.h"
#include "cadlink/CadSeams.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tools/cadhost/CadSession.h"
#include "tools/cadhost/HostSession.h"
#include "tools/cadhost/Journal.h"
#include "tools/cadhost/Profile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// "VelmorSvr.VmApplication" with its list of registered programs, and the
// connector "VelmorSvrConnector.VmConApplication" whose AddCadApp adds to it.
class TServerStandIn : public TAutoDispatch {
public:
    struct TItem {
        TVariant app;
        double version;
        int platform;
    };
    std::vector<TItem> items;
    TServerStandIn()
    {
        Property("CadAppItemCount", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(items.size())); });
        auto item = [this](TAutoArgs& a) -> const TItem& {
            RequireArgs(a, 1, 1);
            return items.at(static_cast<size_t>(a[0].AsInt()));
        };
        Property("CadAppItemType", [item](TAutoArgs& a) { return TVariant(static_cast<std::int32_t>(item(a).platform)); });
        Property("CadAppItemVer", [item](TAutoArgs& a) { return TVariant(item(a).version); });
        Property("CadAppItemIUnk", [item](TAutoArgs& a) { return item(a).app; });
    }
};

class TConnectorStandIn : public TAutoDispatch {
public:
    explicit TConnectorStandIn(std::shared_ptr<TServerStandIn> server)
    {
        Method("AddCadApp", [server](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            server->items.push_back({a[0], a[1].AsDouble(), a[2].AsInt()});
            return TVariant();
        });
    }
};

// A DDE client that reaches the simulated program's services.
struct THostDde : TCadDdeConversation {
    THostSession& host;
    std::string service, topic;
    explicit THostDde(THostSession& h) : host(h) {}
    bool SetLink(const std::string& s, const std::string& t) override
    {
        service = s;
        topic = t;
        return host.DdeExecute(s, t, "");
    }
    void CloseLink() override {}
    bool ExecuteMacro(const std::string& text, bool) override { return host.DdeExecute(service, topic, text); }
};

class CadhostLinkTest : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        SetCadSleeper([this](int ms) { sleeps.push_back(ms); });
    }
    void TearDown() override
    {
        StopCad();
        CadLinkTest::TearDown();
    }
    // Starts the program of a profile, changed by edit first.
    TCadSession& StartCad(const std::string& profile, const std::function<void(TCadProfile&)>& edit = {})
    {
        StopCad();
        TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        if (edit)
            edit(p);
        MaterializeProgramFile(p);
        session = std::make_unique<TCadSession>(p);
        session->OpenDrawing(
            (std::filesystem::path(DORVIK_TEST_DATA).parent_path().parent_path() / "cadhost/data/sample2000.dxf")
                .string());
        host = std::make_unique<THostSession>(*session);
        host->Start();
        return *session;
    }
    // The program's DDE services answer through the simulated program.
    void UseHostDde()
    {
        SetCadDdeFactory([this] { return std::make_unique<THostDde>(*host); });
    }
    void StopCad()
    {
        host.reset();
        session.reset();
    }
    // The link started afresh, as at the program's start.
    void RestartLink()
    {
        CadLinkShutdown();
        CadLinkStartup();
    }
    // A VBA project or loader beside the program.
    std::string PutCadFile(const std::string& name)
    {
        const std::string path = dir / ("root/prog/" + name);
        EXPECT_TRUE(WriteFileAtomically(path, "project"));
        return path;
    }
    // The server stand-in in the running-object table and its connector.
    std::shared_ptr<TServerStandIn> StartServer()
    {
        auto server = std::make_shared<TServerStandIn>();
        RegisterObject("VelmorSvr.VmApplication", server);
        RegisterFactory("VelmorSvrConnector.VmConApplication",
                        [server] { return std::make_shared<TConnectorStandIn>(server); });
        return server;
    }
    // Journal entries of a kind (and name, when given).
    size_t JournalCount(const std::string& kind, const std::string& name = "") const
    {
        return session->Journal().Find(kind, name).size();
    }

    std::unique_ptr<TCadSession> session;
    std::unique_ptr<THostSession> host;
    std::vector<int> sleeps;
};
