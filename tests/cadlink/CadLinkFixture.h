#pragma once
// A CAD link started afresh over scratch folders (registry roots, data
// folders, temporary folder, program folder), with the message boxes
// and the not-running dialog answered by the test.
#include "cadlink/CadConnect.h"
#include "cadlink/CadDde.h"
#include "cadlink/CadDetect.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadWindowClass.h"
#include "foundation/AppIniFile.h"
#include "foundation/GWindows.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Windows.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class CadLinkTest : public ::testing::Test {
protected:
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
        SetNotRunningDialogHandler([this] { ++notRunningShown; });
        CadLinkStartup();
    }
    void TearDown() override
    {
        CadLinkShutdown();
        for (int c : objectCookies)
            RevokeActiveObject(c);
        SetNotRunningDialogHandler({});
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
    // The platform set as the first connection sets it, link closed.
    static void SetPlatform(int platform, int versionCode = 0)
    {
        vmState.Platform = platform;
        vmState.VersionCode = versionCode;
        vmState.CadName = vmPlatformName(platform);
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
    std::vector<int> objectCookies;
};
