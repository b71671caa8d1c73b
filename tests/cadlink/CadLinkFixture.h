#pragma once
// A CAD link started afresh over scratch folders (registry roots, data
// folders, temporary folder, program folder), with the message boxes,
// DDE, window lookups and the not-running dialog answered by the test.
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadDde.h"
#include "cadlink/gui/CadDetect.h"
#include "cadlink/gui/CadForms.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadWindowMessages.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadWindowClass.h"
#include "foundation/AppIniFile.h"
#include "foundation/GWindows.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Windows.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The windows of the CAD link need an application object (offscreen).
inline void EnsureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "cadlink_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Frees that application when the tests end, inside the test run (before
// the leak check): at exit Qt's thread storage is gone and its font cache
// can no longer be freed.
struct TFreeQtApplication : ::testing::Environment {
    void TearDown() override { delete QCoreApplication::instance(); }
};
inline ::testing::Environment* const gFreeQtApplication =
    ::testing::AddGlobalTestEnvironment(new TFreeQtApplication);

class CadLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQtApplication(); }
    void SetUp() override
    {
        for (const char* d : {"reg-user", "reg-machine", "common", "config", "data", "tmp", "root/prog"})
            std::filesystem::create_directories(dir / d);
        env.Set("DORVIK_REGISTRY_USER", dir / "reg-user");
        env.Set("DORVIK_REGISTRY_MACHINE", dir / "reg-machine");
        env.Set("XDG_DATA_DIRS", dir / "common");
        env.Set("XDG_CONFIG_HOME", dir / "config");
        env.Set("XDG_DATA_HOME", dir / "data");
        env.Set("DORVIK_TEMP_DIR", dir / "tmp");
        SetProgramPath(dir / "root/prog/Dorvik");
        SetMessageResponder([this](const TMessageRequest& r) {
            questions.push_back(r);
            return answer;
        });
        SetModalResponder([this](QDialog& d) {
            if (qobject_cast<TVelmorrunerrFrm*>(&d))
                ++notRunningShown;
            return modalAnswer ? modalAnswer(d) : int(mrCancel);
        });
        CadLinkStartup();
    }
    void TearDown() override
    {
        CadLinkShutdown();
        for (int c : objectCookies)
            RevokeActiveObject(c);
        for (int c : factoryCookies)
            RevokeClassFactory(c);
        SetModalResponder({});
        SetCadWindowLayer({});
        SetCadSleeper({});
        SetWow64Probe({});
        SetMessageResponder({});
        SetCadDdeFactory({});
        SetWindowClassProbe({});
        SetWindowLister({});
        SetProgramPath("");
    }

    void RegisterObject(const std::string& progId, TAutoObjectPtr object)
    {
        objectCookies.push_back(RegisterActiveObject(progId, std::move(object)));
    }
    void RegisterFactory(const std::string& progId, TAutoFactory factory)
    {
        factoryCookies.push_back(RegisterClassFactory(progId, std::move(factory)));
    }
    // Top-level windows with these captions.
    static void ShowWindows(std::vector<std::string> captions)
    {
        SetWindowLister([captions] {
            std::vector<TTopLevelWindow> windows;
            for (size_t i = 0; i < captions.size(); ++i)
                windows.push_back({static_cast<TWindowHandle>(i + 1), captions[i]});
            return windows;
        });
    }
    // The platform set as the first connection sets it, link closed.
    // The platform as a first connection sets it, before it attaches.
    static void SetPlatform(int platform, int versionCode = 0)
    {
        vmState.Platform = platform;
        vmState.VersionCode = versionCode;
        vmState.CadName = vmPlatformName(platform);
        vmState.AttachedProcess = 0;
    }
    static std::string UserValue(const std::string& key, const std::string& name)
    {
        return RegReadString(HKEY_CURRENT_USER, key, name);
    }

    TScratchDir dir;
    TEnvGuard env;
    std::vector<TMessageRequest> questions;
    int answer = mrYes;
    int notRunningShown = 0;
    // Answers the CAD link's modal windows other than by Cancel.
    std::function<int(QDialog&)> modalAnswer;
    std::vector<int> objectCookies, factoryCookies;
};
