// AutoLISP: sent directly, or loaded from a ".lsp" file with the
// temporary folder made trusted for the load; the reader of the answers.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/DumpText.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadSeams.h"
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/TempEx.h"

#include <filesystem>
#include <fstream>

namespace {

constexpr size_t kDirectLispLimit = 100;  // shorter texts go without a file
const std::string kEsc = "\x1b";

// The value "TRUSTEDPATHS" had before the temporary folder was added, and
// the form of the attempt that set it (0: nothing was set).
struct TTrustedPaths {
    int form = 0;
    std::string old;
    // The folder cannot be named in the list (";" separates its entries):
    // the program would refuse the load.
    bool untrustable = false;
};

TVariant GetVar(const std::string& name)
{
    return vmCall(vmState.Document, "GetVariable", {name});
}

// Sets "TRUSTEDPATHS" of the document in form 1 (a variant value) or 2 (a
// plain string). Our automation layer carries both as the same string
// value; a CAD program may still refuse the first attempt and take the second.
bool SetTrustedPaths(const TVariant& document, const std::string& value, int /*form*/)
{
    try {
        vmCall(document, "SetVariable", {"TRUSTEDPATHS", value});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The secure-load step: adds the temporary folder to "TRUSTEDPATHS" when
// "SECURELOAD" asks for it, learning once which form the program takes.
TTrustedPaths TrustFolder(const std::string& folder)
{
    int& mode = vmTrustedPathsMode;
    const int before = mode;
    TTrustedPaths set;
    try {
        if (mode == 0) {
            int secure = 0;
            try {
                secure = GetVar("SECURELOAD").AsInt();
            } catch (const std::exception&) {
                secure = 0;
            }
            if (secure <= 0) {
                mode = -1;
                return set;
            }
        }
        if (folder.find(';') != std::string::npos) {
            set.untrustable = true;
            return set;
        }
        const std::string old = GetVar("TRUSTEDPATHS").AsString();
        const std::string added = old + ";" + folder + "/;";
        int attempt = -1;
        if ((mode == 0 || mode == 1) && SetTrustedPaths(vmState.Document, added, 1))
            attempt = 1;
        if ((mode == 2 || attempt == -1) && SetTrustedPaths(vmState.Document, added, 2))
            attempt = 2;
        if (attempt > 0)
            set = {attempt, old};
        if (attempt == -1 && (mode == 0 || mode == 1))
            mode = -1;
        else if (before == 0 && attempt > 0)
            mode = GetVar("TRUSTEDPATHS").AsString() == added ? attempt : -1;
        if (mode == -1)
            CadLinkGui().WarnSecureLoad();
    } catch (const std::exception&) {
        mode = -1;
    }
    return set;
}

// The load command of the ".lsp" file whose path without extension is P.
std::string LoadCommand(const std::string& P)
{
    const TCadLinkState& s = vmState;
    const std::string load = "(load \"" + P + "\")";
    if (s.VersionCode == cvAutoCadLtNoVba)
        return s.CancelPrefix + "_LISP\r" + load + "\r" + kEsc;
    if (s.VersionCode == cvNanoCad)
        return s.CancelPrefix + "LSP\rE\r" + load + "\r";
    return s.CancelPrefix + load + "\r";
}

std::string DirectCommand(const std::string& Expression)
{
    const TCadLinkState& s = vmState;
    if (s.VersionCode == cvAutoCadLtNoVba)
        return s.CancelPrefix + "_LISP\r" + Expression + kEsc;
    if (s.VersionCode == cvNanoCad)
        return s.CancelPrefix + "LSP\rE\r" + Expression + "\r";
    return s.CancelPrefix + Expression;
}

// Loads the expression from a ".lsp" file; Load keeps the file and the
// trusted folder. With Wait the send waits for the command's end and the
// load is ended after it.
int RunLispFile(const std::string& Expression, bool Wait, TLispLoad& Load)
{
    TCadLinkState& s = vmState;
    const std::string file = UniqueTempFileName(".lsp");
    const std::string base = PathWithoutExt(file);
    auto drop = [&file] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    };
    if (!WriteStringToFile(Expression, file)) {
        DebugLog(CannotWriteFileText(file));
        drop();
        return 0;
    }
    TTrustedPaths trusted;
    const bool icadDocumentCommand = s.Platform == cpIntelliCad && s.IcadDocumentCommand;
    if (s.UseOle && !icadDocumentCommand && vmTrustedPathsMode != -1)
        trusted = TrustFolder(base.substr(0, base.rfind('/')));
    if (trusted.untrustable) {
        DebugLog("Folderu z \";\" nie można dodać do TRUSTEDPATHS: " + file);
        drop();
        return 0;
    }
    Load.Keep(file, s.Document, trusted.form, trusted.old);
    const int result = vmSendCommandEx(LoadCommand(vmLispPathText(base)), Wait);
    if (Wait) {
        if (!s.UseOle)
            vmSleep(500);
        Load.End();
    }
    return result;
}

// The document's evaluation, the command line, or a file loaded.
int SendLisp(const std::string& Expression, bool Wait, TLispLoad& Load)
{
    TCadLinkState& s = vmState;
    if (s.Platform == cpIntelliCad && s.UseOle && !s.IcadDocumentCommand) {
        try {
            vmCall(s.Document, "EvaluateLispExpression", {Expression});
            return 1;
        } catch (const std::exception&) {
        }
    }
    if (!s.UseOle && Utf8ToAnsi(Expression).size() < kDirectLispLimit)
        return vmSendCommandEx(DirectCommand(Expression), false);
    return RunLispFile(Expression, Wait, Load);
}

} // namespace

TLispLoad::~TLispLoad()
{
    End();
}

TLispLoad::TLispLoad(TLispLoad&& other) noexcept
    : file_(std::move(other.file_)), document_(std::move(other.document_)), trustForm_(other.trustForm_),
      trustOld_(std::move(other.trustOld_))
{
    other.file_.clear();
    other.trustForm_ = 0;
}

TLispLoad& TLispLoad::operator=(TLispLoad&& other) noexcept
{
    if (this != &other) {
        End();
        file_ = std::move(other.file_);
        document_ = std::move(other.document_);
        trustForm_ = other.trustForm_;
        trustOld_ = std::move(other.trustOld_);
        other.file_.clear();
        other.trustForm_ = 0;
    }
    return *this;
}

void TLispLoad::Keep(const std::string& File, const TVariant& Document, int TrustForm, const std::string& TrustOld)
{
    End();
    file_ = File;
    document_ = Document;
    trustForm_ = TrustForm;
    trustOld_ = TrustOld;
}

void TLispLoad::End()
{
    // Put back whatever was set, also when the form was not learnt.
    if (trustForm_ > 0)
        SetTrustedPaths(document_, trustOld_, trustForm_);
    trustForm_ = 0;
    document_ = TVariant();
    if (file_.empty())
        return;
    if (vmState.InHost) {
        // The CAD program may still be loading it.
        RegisterTempFile(file_, 1);
    } else {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
    file_.clear();
}

int vmRunLisp(const std::string& Expression)
{
    TLinkForCall link;
    TLispLoad load;
    return SendLisp(Expression, true, load);
}

int vmStartLisp(const std::string& Expression, TLispLoad& Load)
{
    TLinkForCall link;
    Load.End();
    return SendLisp(Expression, false, Load);
}

std::string vmLispPathText(const std::string& Path)
{
    std::string out;
    out.reserve(Path.size() + 8);
    for (char c : Path) {
        if (c == '\r' || c == '\n') {
            // A line end would end the command line the text may go on.
            out += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string vmLispEndMarker(const std::string& Path)
{
    return "(if (setq ff (open \"" + vmLispPathText(Path) + "\" \"w\")) (progn (princ \"123\" ff) (close ff)))";
}

bool vmLispEndMarkerDone(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::string text;
    std::getline(in, text);
    return DumpTrim(text) == "123";
}

TLispAnswer vmParseLispAnswer(const std::string& Text)
{
    TLispAnswer answer;
    for (std::string line : SplitTextLines(Text)) {
        ReplaceAll(line, "\"", "");
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        size_t p = 0;
        while ((p = line.find_first_not_of(" \t", p)) != std::string::npos) {
            const size_t e = line.find_first_of(" \t", p);
            answer.Values.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
            p = e;
        }
        break;
    }
    if (answer.Values.size() == 1 && answer.Values[0] == "nil") {
        answer.Values.clear();
        answer.Cancelled = true;
    }
    return answer;
}

TLispAnswer vmReadLispAnswer(const std::string& FileName)
{
    std::string bytes;
    if (!ReadFileBytes(FileName, bytes))
        return TLispAnswer();
    return vmParseLispAnswer(AnsiToUtf8(bytes));
}
