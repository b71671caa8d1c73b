#pragma once
// The channel tests against the simulated CAD program: a cadhost process
// serving the test's session, started on a profile of tools/cadhost with
// keys put over it, and what it journalled. The CAD link runs over scratch
// folders that both sides share; the pauses and the priority are recorded,
// the message boxes answered.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "foundation/AppIniFile.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Automation.h"
#include "tests/foundation/Scratch.h"
#include "tests/support/ServedCadhost.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <string>
#include <vector>

class CadChannelsTest : public ::testing::Test {
protected:
    using Strings = std::vector<std::string>;

    void SetUp() override;
    void TearDown() override;

    // Starts cadhost on the profile NAME of tools/cadhost/profiles, each
    // "Section.Key=value" of keys replacing or adding that key, on a drawing
    // of the JSON entities given; the process already running on the same
    // is kept (the journal is marked instead).
    void StartCad(const std::string& profile, const Strings& keys = {}, const std::string& entities = "[]");
    // Ends it (it saves and leaves); the journal stays readable.
    void StopCad();
    // The link state as the first connection sets it for the platform.
    void Use(int platform, int versionCode = 0, bool ole = true);
    std::string Temp(const std::string& name) const { return dir / ("tmp/" + name); }

    // The journal's entries since the last Mark(), of one kind when given.
    std::vector<QJsonObject> Journal(const std::string& kind = "") const;
    void Mark();
    // The command lines received since the mark: "origin: text" in the
    // AutoCAD family (SendCommand, RunCommand, DDE), the key-in in MicroStation.
    Strings KeyIns() const;
    // The object-model calls since the mark, "Object.Member", that begin
    // with one of the names given ("CadInputQueue", "Application.RunCommand").
    Strings Calls(const Strings& objects) const;
    // Waits, bounded, until at least n command lines came since the mark.
    Strings AwaitKeyIns(size_t n) const;
    // Waits, bounded, until at least n entries of the kind came since the mark.
    std::vector<QJsonObject> AwaitJournal(const std::string& kind, size_t n) const;
    // The SetVariable calls since the mark, "NAME=value" ("NAME=value
    // refused" when it failed).
    Strings SetVars() const;

    TScratchDir dir;
    TEnvGuard env;
    std::vector<int> sleeps;
    std::vector<TProcessPriority> priorities;
    std::vector<std::string> warnings;
    std::string journal;
    TServedCadhost cad;

private:
    size_t mark_ = 0;
    std::string running_;  // profile and keys of the running process
    bool mstn_ = false;
};
