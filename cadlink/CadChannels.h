#pragma once
// Command and macro channels to the CAD program: the running application
// object and the MicroStation BASIC macro runner.
#include "platform/Automation.h"

#include <string>
#include <vector>

// The lines of the MicroStation BASIC macro being built.
extern std::vector<std::string> vmMacroLines;

// The supplied application when there is one, else the running object of
// ProgID (kept as the last application interface); raises
// EAutoError(aeNotRunning) when nothing runs under ProgID.
void vmGetActiveApplication(const std::string& ProgID, TVariant& App);

// Runs a generated macro. With Wait: the result of the wait for its end
// marker (0 aborted); without: 1; 0 when the macro was not started. The
// runner is not built yet: nothing is started and the result is 0.
int vmRunMacroList(const std::vector<std::string>& Lines, bool Wait, const std::string& WaitText,
                   int Options, int LimitSeconds, const std::string& WaitText2);
// vmRunMacroList with Wait, the communication text, options 1, 12 s and
// the not-responding text.
int vmRunMacroListAndWait(const std::vector<std::string>& Lines);
// vmRunMacroListAndWait on vmMacroLines.
int vmRunMacroAndWait();
