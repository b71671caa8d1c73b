#pragma once
// Shared by the pick roads: answer files, the AutoLISP pick commands, the
// busy guard and the object model's calls with output arguments.
#include "platform/Automation.h"

#include <string>
#include <vector>

namespace vmpicks {

bool Exists(const std::string& path);
void Remove(const std::string& path);
// The file's lines (ANSI read as UTF-8); empty when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);
// The lines that hold more than blanks, trimmed.
std::vector<std::string> NonEmptyLines(const std::string& path);
std::string Trimmed(const std::string& s);

// A member call whose arguments the callee may change; args keeps them.
TVariant CallOut(const TVariant& object, const std::string& name, TAutoArgs& args);

// Runs the assignments (and, the first time in this drawing, the
// definition) of an AutoLISP pick command; the result of vmRunLisp. The
// defined-command flag goes on once the definition has run.
int SendPickLisp(const std::string& Command, const std::string& Prompt, const std::string& AnswerPath,
                 bool& Defined);
// The text that starts the command at the CAD's command line.
std::string PickCommandText(const std::string& Command, bool WithCancelPrefix);

// While a pick waits for the user, a second pick gets nothing at once, so
// the waiting pick's AutoLISP variables and files stay its own.
class TPickScope {
public:
    TPickScope();
    ~TPickScope();
    TPickScope(const TPickScope&) = delete;
    TPickScope& operator=(const TPickScope&) = delete;
    bool Busy() const { return busy_; }

private:
    bool busy_;
};

} // namespace vmpicks
