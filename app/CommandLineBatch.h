#pragma once
// The transformation switches of the command line ("/srcproj:",
// "/dstproj:", "/srcfile:", "/dstfile:") taken in order, by the main window
// or, for a run that needs no window, without creating it.
#include "app/FileTransform.h"

#include <functional>
#include <string>
#include <vector>

// What the switches do to the program they run in.
struct TSwitchCalls {
    // Select a system by name as the source or the destination (no
    // selection when the name is not listed).
    std::function<void(const std::string& name)> SelectSource, SelectDest;
    // Set up and transform one file; false when either failed (its message
    // shown).
    std::function<bool(const std::string& srcPath, const std::string& dstPath)> TransformFile;
};

// Runs the switches in order; sets BatchRunDone and BatchExitStatus once a
// transformation ran or a named source is missing (its message shown).
void RunTransformationSwitches(const std::vector<std::string>& args, const TSwitchCalls& calls);

// True when the switches run a transformation or report a missing source:
// the program then ends without showing its window.
bool SwitchesRunBatch(const std::vector<std::string>& args);

// The run of the switches without the main window: what the run reads is
// prepared as the window's first showing prepares it (language, message
// texts, the listed systems, the program's registration, the CAD link's
// switches); the update check of the window's closing follows. False, with
// nothing done, when the switches run no batch.
bool RunCommandLineBatch(const std::vector<std::string>& args);

// One file of a command-line run through the current set-up: the DXF
// entities left alone are named on standard error, a failure shown as a
// message; false when the transformation raised.
bool TransformBatchFile(const std::string& srcPath, const std::string& dstPath,
                        const TFileTransformContext& ctx);
