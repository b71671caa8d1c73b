/*
 * Sets up a per-test scratch folder and a simulated CAD session bound to a chosen profile. SetUp
 * creates a unique folder under /tmp and points DORVIK_TEMP_DIR at its tmp subfolder before
 * reading GetTempDir into temp_. Start loads the profile, copies the requested sample drawing into
 * that folder and opens the copy, then starts a host session on top of the CAD session. TearDown
 * releases the host before the session it was built on, deletes the folder and clears the
 * variable. App and Doc reach the object model through the profile's first prog id.
 */
#pragma once
// A scratch temporary folder (the program's temporary-folder rule points
// into it) and a session of the simulated CAD program on a profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/acad/CadSession.h"
#include "tools/cadhost/acad/CommandLine.h"
#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/host/HostSession.h"

class CadhostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cadhost-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        root_ = ::mkdtemp(pattern);
        ::setenv("DORVIK_TEMP_DIR", (root_ + "/tmp").c_str(), 1);
        // This is read only after setenv, so temp_ sees the variable as it now stands.
        temp_ = GetTempDir();
    }
    void TearDown() override
    {
        // The host was built from *session_, so it is released first and never outlives the
        // session it refers to.
        host_.reset();
        session_.reset();
        std::filesystem::remove_all(root_);
        ::unsetenv("DORVIK_TEMP_DIR");
    }
    TCadSession& Start(const std::string& profile, const std::string& drawing = "sample2000.dxf")
    {
        TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        MaterializeProgramFile(p);
        session_ = std::make_unique<TCadSession>(p);
        // An empty name starts the session with no drawing open, and the test then opens its own
        // file.
        if (!drawing.empty()) {
            std::string copy = root_ + "/" + drawing;
            // Opening a copy keeps the shared test data unchanged; copy_file without options
            // throws if the copy already exists.
            std::filesystem::copy_file(Data(drawing), copy);
            session_->OpenDrawing(copy);
        }
        host_ = std::make_unique<THostSession>(*session_);
        host_->Start();
        return *session_;
    }
    static std::string Data(const std::string& name) { return std::string(DORVIK_TEST_DATA) + "/" + name; }
    static std::string Read(const std::string& path)
    {
        std::string s;
        ReadFileBytes(path, s);
        return s;
    }
    // ASSERT_TRUE inside a void helper only leaves Write, so the calling test goes on after a
    // failed write.
    static void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(WriteFileAtomically(path, text)); }
    // at(0) throws std::out_of_range when the profile lists no prog ids.
    TAutoObjectPtr App() { return GetActiveObject(session_->Profile().progIds.at(0)); }
    TAutoObjectPtr Doc() { return App()->Get("ActiveDocument").AsObject(); }
    // Runs AutoLISP as the CAD's command line does; errors are reported there.
    void Lisp(const std::string& text) { session_->SendCommand(text + "\r", "test"); }

    std::string root_, temp_;
    std::unique_ptr<TCadSession> session_;
    std::unique_ptr<THostSession> host_;
};
