#pragma once
// The CAD link against the simulated CAD program's code in this process:
// the AutoCAD/IntelliCAD session of cadhost_core, the MicroStation host of
// cadhost_mstn and its TurboCAD, DesignCAD and Corel models, registered in
// the running-object table (and reached over DDE through a conversation
// that hands texts to them). Picks are scripted. This is the one place to
// switch to the cadhost process once the cross-process layer is there.
#include "cadlink/CadChannels.h"
#include "cadlink/CadDde.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadSeams.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tools/cadhost/CadSession.h"
#include "tools/cadhost/HostSession.h"
#include "tools/cadhost/mstn/MstnHost.h"
#include "tools/cadhost/mstn/OtherCads.h"

#include <QApplication>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Forwards to an object, raising for the member paths in raising
// ("ActiveDocument.GetUserClick"); objects it hands out are wrapped too.
class TRaisingProxy final : public TAutoObject {
public:
    TRaisingProxy(TAutoObjectPtr inner, std::shared_ptr<std::set<std::string>> raising, std::string path = "")
        : inner_(std::move(inner)), raising_(std::move(raising)), path_(std::move(path))
    {
    }
    TVariant Get(const std::string& name, TAutoArgs& args) override
    {
        Check(name);
        return Wrap(name, inner_->Get(name, args));
    }
    void Put(const std::string& name, TAutoArgs& args, const TVariant& value) override
    {
        Check(name);
        inner_->Put(name, args, value);
    }
    TVariant Invoke(const std::string& name, TAutoArgs& args) override
    {
        Check(name);
        return Wrap(name, inner_->Invoke(name, args));
    }

private:
    std::string Path(const std::string& name) const { return path_.empty() ? name : path_ + "." + name; }
    void Check(const std::string& name) const
    {
        if (raising_->count(Path(name)))
            throw EAutoError(aeException, Path(name) + " failed");
    }
    TVariant Wrap(const std::string& name, TVariant v) const
    {
        if (v.Type() != TVarType::Object)
            return v;
        return TVariant(TAutoObjectPtr(std::make_shared<TRaisingProxy>(v.AsObject(), raising_, Path(name))));
    }
    TAutoObjectPtr inner_;
    std::shared_ptr<std::set<std::string>> raising_;
    std::string path_;
};

class CadHostLinkTest : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        // Cases that run several roads call TearDown and SetUp in turn.
        sleeps.clear();
        prompts.clear();
        mstnPicks.clear();
        mstnLog.Clear();
        macroSources.clear();
        raising->clear();
        waitWindows = 0;
        macrosToIgnore = 0;
        SetCadSleeper([this](int ms) { sleeps.push_back(ms); });
        if (!QCoreApplication::instance()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "cadlink_tests";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
        // A wait window that comes up is aborted at once.
        SetModalResponder([this](QDialog&) {
            ++waitWindows;
            return static_cast<int>(mrAbort);
        });
    }
    void TearDown() override
    {
        StopHosts();
        CadLinkTest::TearDown();
        SetCadSleeper({});
        SetModalResponder({});
    }

    // The AutoCAD or IntelliCAD family on a profile of tools/cadhost,
    // with an empty drawing; DDE reaches the command line.
    TCadSession& StartAcad(const std::string& profile, int platform, int variant, bool ole,
                           const std::function<void(TCadProfile&)>& tweak = {})
    {
        StopHosts();
        TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        // Without OLE the link cannot make the temporary folder trusted.
        if (!ole)
            p.secureLoad = 0;
        if (tweak)
            tweak(p);
        acad = std::make_unique<TCadSession>(p);
        acad->NewDrawing();
        acadHost = std::make_unique<THostSession>(*acad);
        acadHost->Start();
        THostSession* host = acadHost.get();
        const std::vector<std::string> services = p.ddeServices;
        UseDde([host, services](const std::string& service, const std::string& text) {
            if (text.empty())
                return std::find(services.begin(), services.end(), service) != services.end();
            return host->DdeExecute(service, "SYSTEM", text);
        });
        SetPlatform(platform, variant);
        vmState.UseOle = ole;
        if (platform == cpIntelliCad) {
            vmState.PointObjects = p.pointObjects;
            vmState.IcadClassString = p.progIds.at(0);
        }
        return *acad;
    }
    // The AutoCAD family's picks file lines.
    void AcadPicks(const std::string& lines) { acad->Picks().Load(lines); }
    // The journal entries of one kind, as their JSON text.
    std::vector<std::string> AcadJournal(const std::string& kind)
    {
        std::vector<std::string> out;
        for (const TJson& j : acad->Journal().Find(kind))
            out.push_back(j.Dump());
        return out;
    }

    // MicroStation of generation 7, 8 or 10 at version, with its object
    // model registered (from 8 on) and DDE, answering the prompts from picks.
    mstn::TMstnHost& StartMstn(int generation, float version, bool ole, mstn::TMstnDesign design = {})
    {
        StopHosts();
        mstn::TMstnProfile p;
        p.generation = generation;
        p.basic = generation < 10;
        p.objectModel = true;
        if (design.fileName.empty())
            design.fileName = dir / "plan.dgn";
        mstnHost = std::make_unique<mstn::TMstnHost>(p, std::move(design));
        mstnHost->SetPicks([this](const std::string& prompt) {
            prompts.push_back(prompt);
            if (mstnPicks.empty())
                return mstn::TMstnInput{};
            mstn::TMstnInput in = mstnPicks.front();
            mstnPicks.pop_front();
            return in;
        });
        mstnHost->SetJournal(&mstnLog);
        mstn::TMstnHost* host = mstnHost.get();
        UseDde([this, host](const std::string& service, const std::string& text) {
            if (service != "Ustn")
                return false;
            if (text.empty())
                return true;
            // The generated macro as MicroStation reads it.
            if (text.rfind("MACRO ", 0) == 0) {
                if (macrosToIgnore > 0) {
                    --macrosToIgnore;  // accepted, never run
                    return true;
                }
                std::string source;
                ReadFileBytes(text.substr(6), source);
                macroSources.push_back(source);
            }
            host->KeyIn(text);
            return true;
        });
        TAutoObjectPtr app = generation >= 8 ? mstnHost->Application() : mstn::MakeMstnV7Application(*mstnHost);
        RegisterObject(generation >= 8 ? "MicroStationDGN.Application" : "MicroStation.Application",
                       std::make_shared<TRaisingProxy>(app, raising));
        SetPlatform(generation >= 8 ? cpMicroStation8 : cpMicroStation7);
        vmState.UseOle = ole;
        vmState.CadVersion = version;
        return *mstnHost;
    }
    static mstn::TMstnInput DataPoint(double x, double y, double z = 0, std::int64_t element = 0)
    {
        mstn::TMstnInput in;
        in.kind = mstn::TMstnInput::TKind::DataPoint;
        in.point = {x, y, z};
        in.elementId = element;
        return in;
    }
    static mstn::TMstnInput Reset() { return {}; }

    // TurboCAD, DesignCAD or Corel with picks.
    std::shared_ptr<mstn::TOtherCadState> StartOther(int platform, const std::vector<mstn::TMstnPoint>& points)
    {
        StopHosts();
        other = std::make_shared<mstn::TOtherCadState>();
        other->kind = platform == cpTurboCad    ? mstn::TOtherCad::TurboCad
                      : platform == cpDesignCad ? mstn::TOtherCad::DesignCad
                                                : mstn::TOtherCad::Corel;
        auto left = std::make_shared<std::deque<mstn::TMstnPoint>>(points.begin(), points.end());
        other->picks = [this, left](const std::string& prompt) {
            prompts.push_back(prompt.empty() ? other->prompt : prompt);
            mstn::TMstnInput in;
            if (left->empty())
                return in;
            in.kind = mstn::TMstnInput::TKind::DataPoint;
            in.point = left->front();
            left->pop_front();
            return in;
        };
        const char* progId = platform == cpTurboCad    ? "TurboCAD.Application"
                             : platform == cpDesignCad ? "DesignCAD.Application"
                                                       : "CorelDRAW.Application";
        RegisterObject(progId, std::make_shared<TRaisingProxy>(mstn::MakeOtherCadApplication(other), raising));
        if (platform == cpCorel)
            ShowWindows({"CorelDRAW - plan.cdr"});
        SetPlatform(platform);
        vmState.UseOle = true;
        return other;
    }

    std::unique_ptr<TCadSession> acad;
    std::unique_ptr<THostSession> acadHost;
    std::unique_ptr<mstn::TMstnHost> mstnHost;
    std::deque<mstn::TMstnInput> mstnPicks;
    TJournal mstnLog;
    // The MicroStation host's journal entries as JSON texts.
    std::vector<std::string> MstnJournalLines() const
    {
        std::vector<std::string> lines;
        for (const TJson& e : mstnLog.Entries())
            lines.push_back(e.Dump());
        return lines;
    }
    std::vector<std::string> macroSources;  // macros run over DDE
    int macrosToIgnore = 0;                 // the next MACRO key-ins over DDE never run
    std::shared_ptr<mstn::TOtherCadState> other;
    std::shared_ptr<std::set<std::string>> raising = std::make_shared<std::set<std::string>>();
    std::vector<std::string> prompts;
    std::vector<int> sleeps;
    int waitWindows = 0;

private:
    // A case may start one program after another: the objects of the last
    // one leave the running-object table before the program goes.
    void StopHosts()
    {
        vmCloseLink();
        vmState.LastAppInterface.reset();
        for (int c : objectCookies)
            RevokeActiveObject(c);
        objectCookies.clear();
        acadHost.reset();
        acad.reset();
        mstnHost.reset();
        other.reset();
    }

    using TDdeSink = std::function<bool(const std::string& service, const std::string& text)>;
    static void UseDde(TDdeSink sink)
    {
        class TConv final : public TCadDdeConversation {
        public:
            explicit TConv(TDdeSink sink) : sink_(std::move(sink)) {}
            bool SetLink(const std::string& Service, const std::string&) override
            {
                service_ = Service;
                return sink_(Service, "");
            }
            void CloseLink() override {}
            bool ExecuteMacro(const std::string& Text, bool) override { return sink_(service_, Text); }

        private:
            TDdeSink sink_;
            std::string service_;
        };
        SetCadDdeFactory([sink] { return std::make_unique<TConv>(sink); });
    }
};
