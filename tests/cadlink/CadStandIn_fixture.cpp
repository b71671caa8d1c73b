#include "tests/cadlink/CadStandIn.h"

#include "cadlink/CadCodes.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// An object whose members are the handlers given to it.
class TObject : public TAutoDispatch {
public:
    using TAutoDispatch::Method;
    using TAutoDispatch::Property;
};

// Folds only ASCII a-z to upper case and leaves other bytes as they are, so names such as
// "cmdactive" match the upper-case keys of vars.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Each call makes a new object whose x, y and z properties return the captured coordinates.
TAutoObjectPtr PointObject(double x, double y, double z)
{
    auto p = std::make_shared<TObject>();
    p->Property("x", [x](TAutoArgs&) { return TVariant(x); });
    p->Property("y", [y](TAutoArgs&) { return TVariant(y); });
    p->Property("z", [z](TAutoArgs&) { return TVariant(z); });
    return p;
}

// Delivers macros only while linked to a service listed in ddeServices; the topic and
// ExecuteMacro's second argument are ignored.
class TStandInDde final : public TCadDdeConversation {
public:
    explicit TStandInDde(TStandInCad& cad) : cad_(cad) {}
    bool SetLink(const std::string& Service, const std::string&) override
    {
        // A failed SetLink also drops an earlier successful link.
        linked_ = cad_.ddeServices.count(Service) > 0;
        return linked_;
    }
    void CloseLink() override { linked_ = false; }
    bool ExecuteMacro(const std::string& Text, bool) override
    {
        // An unlinked conversation reports a failed send and journals nothing.
        if (!linked_)
            return false;
        cad_.Receive("DDE", Text);
        return true;
    }

private:
    TStandInCad& cad_;
    bool linked_ = false;
};

} // namespace

TStandInCad::TStandInCad()
{
    // The raising set is checked at each call, so a test can make a member fail or recover between
    // calls.
    auto raiseIf = [this](const std::string& name) {
        if (raising.count(name))
            throw EAutoError(aeException, name + " failed");
    };
    auto text = [](TAutoArgs& a) { return a.at(0).AsString(); };

    auto modelSpace = std::make_shared<TObject>();
    modelSpace->Property("count", [this](TAutoArgs&) {
        return TVariant(static_cast<std::int32_t>(handles.size()));
    });
    modelSpace->Method("Item", [this, raiseIf](TAutoArgs& a) {
        raiseIf("Item");
        // Index i reads handles with at(), so it must lie in 0..count-1; each call returns a fresh
        // entity that carries only Handle.
        const std::string h = handles.at(static_cast<size_t>(a.at(0).AsInt()));
        auto e = std::make_shared<TObject>();
        e->Property("Handle", [h](TAutoArgs&) { return TVariant(h); });
        return TVariant(TAutoObjectPtr(e));
    });

    auto doc = std::make_shared<TObject>();
    // Utility returns a new, memberless object on each read.
    doc->Property("Utility", [](TAutoArgs&) { return TVariant(TAutoObjectPtr(std::make_shared<TObject>())); });
    doc->Property("ModelSpace", [modelSpace](TAutoArgs&) { return TVariant(TAutoObjectPtr(modelSpace)); });
    doc->Property("FullName", [](TAutoArgs&) { return TVariant("/drawings/a.dwg"); });
    doc->Method("GetVariable", [this, raiseIf](TAutoArgs& a) {
        const std::string name = Upper(a.at(0).AsString());
        std::lock_guard<std::mutex> lock(mutex_);
        // Each read counts in cmdActiveReads and takes the front of cmdActive, then cmdActiveRest
        // once it is empty: with cmdActive {1, nullopt} and rest 0, reads give 1, then a rejected
        // call, then 0 every time after.
        if (name == "CMDACTIVE") {
            ++cmdActiveReads;
            std::optional<int> v = cmdActiveRest;
            if (!cmdActive.empty()) {
                v = cmdActive.front();
                cmdActive.pop_front();
            }
            if (!v)
                throw EAutoError(aeCallRejected, "CMDACTIVE not readable");
            return TVariant(static_cast<std::int32_t>(*v));
        }
        // Any other name must exist in vars and not be listed as "GetVariable NAME" in raising.
        if (raising.count("GetVariable " + name) || !vars.count(name))
            throw EAutoError(aeException, "Error getting system variable " + name);
        return vars[name];
    });
    doc->Method("SetVariable", [this](TAutoArgs& a) {
        const std::string name = Upper(a.at(0).AsString());
        const TVariant& value = a.at(1);
        // Only names already in vars can be set, and only with a type outside refusedTypes, so
        // SetVariable never creates a variable.
        bool taken = !refusedTypes.count(value.Type()) && vars.count(name);
        // An answer is consumed only when the write would otherwise be taken, so a refused type
        // leaves trustedAnswers untouched.
        if (taken && name == "TRUSTEDPATHS" && !trustedAnswers.empty()) {
            taken = trustedAnswers.front();
            trustedAnswers.pop_front();
        }
        std::string shown;
        // Values that cannot convert to text are journalled as "<value>".
        try {
            shown = value.AsString();
        } catch (const std::exception&) {
            shown = "<value>";
        }
        // Refused writes are journalled too, before the throw, under their own channel name.
        Note(taken ? "SetVariable" : "SetVariable refused", name + "=" + shown);
        if (!taken)
            throw EAutoError(aeException, "Error setting system variable " + name);
        std::string stored = value.AsString();
        // With trustedNormalise, "C:/a;C:/b;;" is stored as "C:/a;C:/b"; TRUSTEDPATHS is stored as
        // a string, other names keep the variant as given.
        if (name == "TRUSTEDPATHS" && trustedNormalise)
            while (!stored.empty() && stored.back() == ';')
                stored.pop_back();
        vars[name] = name == "TRUSTEDPATHS" ? TVariant(stored) : value;
        return TVariant();
    });
    doc->Method("SendCommand", [this, raiseIf, text](TAutoArgs& a) {
        raiseIf("SendCommand");
        Receive("SendCommand", text(a));
        return TVariant();
    });
    doc->Method("EvaluateLispExpression", [this, raiseIf, text](TAutoArgs& a) {
        raiseIf("EvaluateLispExpression");
        // Only journalled, not passed to Receive, so a (load ...) or MACRO text sent this way
        // starts nothing.
        Note("EvaluateLispExpression", text(a));
        return TVariant();
    });

    auto queue = std::make_shared<TObject>();
    queue->Method("SendKeyIn", [this, raiseIf, text](TAutoArgs& a) {
        raiseIf("SendKeyIn");
        Receive("SendKeyIn", text(a));
        return TVariant();
    });
    queue->Method("SendCommand", [this, raiseIf, text](TAutoArgs& a) {
        // Raises and journals under "QueueCommand", keeping the queue's SendCommand apart from the
        // document's.
        raiseIf("QueueCommand");
        Receive("QueueCommand", text(a));
        return TVariant();
    });
    auto state = std::make_shared<TObject>();
    state->Method("StartDefaultCommand", [this](TAutoArgs&) {
        Note("StartDefaultCommand", "");
        return TVariant();
    });
    auto library = std::make_shared<TObject>();
    library->Method("CreatePoint", [](TAutoArgs& a) {
        return TVariant(PointObject(a.at(0).AsDouble(), a.at(1).AsDouble(), a.at(2).AsDouble()));
    });
    auto dgnInfo = std::make_shared<TObject>();
    dgnInfo->Property("dgnFileName", [](TAutoArgs&) { return TVariant("/drawings/a.dgn"); });

    auto app = std::make_shared<TObject>();
    app->Property("ActiveDocument", [doc, raiseIf](TAutoArgs&) {
        raiseIf("ActiveDocument");
        return TVariant(TAutoObjectPtr(doc));
    });
    // The same document object as ActiveDocument, but reading it never raises.
    app->Property("ActiveDesignFile", [doc](TAutoArgs&) { return TVariant(TAutoObjectPtr(doc)); });
    app->Property("HasActiveDesignFile", [](TAutoArgs&) { return TVariant(true); });
    app->Property("MbeDgnInfo", [dgnInfo](TAutoArgs&) { return TVariant(TAutoObjectPtr(dgnInfo)); });
    app->Property("Name", [](TAutoArgs&) { return TVariant("Stand-in CAD"); });
    app->Property("Library", [library](TAutoArgs&) { return TVariant(TAutoObjectPtr(library)); });
    app->Property("CadInputQueue", [queue](TAutoArgs&) { return TVariant(TAutoObjectPtr(queue)); });
    app->Property("CommandState", [state](TAutoArgs&) { return TVariant(TAutoObjectPtr(state)); });
    app->Method("RunCommand", [this, raiseIf, text](TAutoArgs& a) {
        raiseIf("RunCommand");
        Receive("RunCommand", text(a));
        return TVariant();
    });
    app->Method("MbeSendCommand", [this, raiseIf, text](TAutoArgs& a) {
        raiseIf("MbeSendCommand");
        Receive("MbeSendCommand", text(a));
        return TVariant();
    });
    // Each member gets its own lambda capturing its name, so it can be made to raise alone and is
    // journalled under that name.
    for (const char* member : {"LoadDVB", "UnloadDVB", "LoadVBI", "UnloadVBI", "LoadZVB", "UnloadZVB", "RunMacro"}) {
        const std::string name = member;
        app->Method(name, [this, raiseIf, text, name](TAutoArgs& a) {
            raiseIf(name);
            Note(name, text(a));
            return TVariant();
        });
    }
    app_ = app;
    // Defaults present at construction; since SetVariable accepts only known names, a test must
    // add any other variable to vars before setting it.
    vars = {{"SECURELOAD", TVariant(std::int32_t{1})}, {"TRUSTEDPATHS", TVariant("C:/Cad/Support")},
            {"CMDECHO", TVariant(std::int32_t{1})}, {"OSMODE", TVariant(std::int32_t{0})}};
    // Started last, once every member the worker touches is initialised.
    worker_ = std::thread([this] { Worker(); });
}

TStandInCad::~TStandInCad()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the worker's wait predicate sees it; the worker then returns even
        // with files still in pending_.
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    for (int c : cookies_)
        RevokeActiveObject(c);
}

void TStandInCad::Register(const std::string& progId)
{
    // Each call adds a registration, so several progIds leave several entries, all revoked by the
    // destructor.
    cookies_.push_back(RegisterActiveObject(progId, app_));
}

std::unique_ptr<TCadDdeConversation> TStandInCad::NewDdeConversation()
{
    return std::make_unique<TStandInDde>(*this);
}

std::vector<std::string> TStandInCad::Journal() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return journal_;
}

std::vector<std::string> TStandInCad::Sent(const std::string& channel) const
{
    std::vector<std::string> out;
    const std::string head = channel + ": ";
    // Filters a snapshot by the prefix "channel: ": "SetVariable: CMDECHO=0" yields "CMDECHO=0"
    // for "SetVariable", while "SetVariable refused: ..." lines do not match because ": " must
    // follow the name directly.
    for (const std::string& line : Journal())
        if (line.compare(0, head.size(), head) == 0)
            out.push_back(line.substr(head.size()));
    return out;
}

void TStandInCad::Note(const std::string& channel, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    journal_.push_back(channel + ": " + text);
}

std::vector<std::string> TStandInCad::Macros() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return macros_;
}

std::vector<std::string> TStandInCad::Loaded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

void TStandInCad::Receive(const std::string& channel, const std::string& text)
{
    Note(channel, text);
    // "head;@file": MicroStation reads the remaining key-ins from the file.
    const size_t at = text.find(";@");
    if (at != std::string::npos) {
        std::string rest;
        // For "X;@k.txt" whose file holds "A", the entry is "X;A": the head keeps its ";" and the
        // file's bytes follow; an unreadable file gives "<missing>".
        Note("Expanded", ReadFileBytes(text.substr(at + 2), rest) ? text.substr(0, at + 1) + rest : "<missing>");
    }
    // Journalling and expansion above still happen; only macro runs and load recording are
    // skipped.
    if (ignoreMacros)
        return;
    if (text.compare(0, 6, "MACRO ") == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        // With queued set, the caller returns before the macro's output files exist; they appear
        // once Worker has run it.
        if (queued) {
            pending_.push_back(text.substr(6));
            wake_.notify_all();
            return;
        }
        // Released before running inline, because RunMacro takes mutex_ itself and std::mutex is
        // not recursive.
        lock.unlock();
        RunMacro(text.substr(6));
        return;
    }
    // (load "P"): the AutoLISP file P.lsp, with the string's escapes undone.
    const size_t load = text.find("(load \"");
    if (load != std::string::npos) {
        std::string path;
        // Each backslash makes the next byte literal, so the text (load "a\\b") gives path a\b and
        // reads a\b.lsp.
        for (size_t i = load + 7; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            path += text[i];
        }
        std::string content;
        // The file is read outside the lock; only the append to loaded_ needs it.
        const bool there = ReadFileBytes(path + ".lsp", content);
        std::lock_guard<std::mutex> lock(mutex_);
        loaded_.push_back(there ? content : "<missing>");
    }
}

// The file statements of the generated macros: Open, Print, Close; the
// key-ins of MbeSendCommand and MbeStartDefaultCommand are journalled.
void TStandInCad::RunMacro(const std::string& file)
{
    std::string source;
    const bool there = ReadFileBytes(file, source);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The source is recorded before interpretation, so Macros() lists a macro even when none
        // of its lines match.
        macros_.push_back(there ? source : "<missing>");
    }
    if (!there)
        return;
    // Case-insensitive and anchored to whole lines; a line matching none of the statements is
    // ignored.
    static const std::regex open(R"re(^\s*Open\s+"([^"]*)"\s+For\s+Output\s+As\s+#(\d+)\s*$)re", std::regex::icase);
    static const std::regex print(R"re(^\s*Print\s+#(\d+)\s*,\s*(.*?)\s*$)re", std::regex::icase);
    static const std::regex close(R"re(^\s*Close\s+#(\d+)\s*$)re", std::regex::icase);
    static const std::regex mbe(R"re(^\s*MbeSendCommand\s+"(.*)"\s*$)re", std::regex::icase);
    // files maps a channel number to its open path; texts collects what was printed to that
    // number.
    std::map<std::string, std::string> files, texts;
    for (std::string line : SplitTextLines(source)) {
        std::smatch m;
        if (std::regex_match(line, m, open)) {
            files[m[2].str()] = m[1].str();
            // Opening a number again redirects it and discards what was printed to it before.
            texts[m[2].str()].clear();
        } else if (std::regex_match(line, m, print)) {
            std::string v = m[2];
            // A quoted argument prints its contents, a bare name prints its macroValues entry or
            // the name itself when absent; every print ends in CRLF.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            else if (macroValues.count(v))
                v = macroValues.at(v);
            texts[m[1].str()] += v + "\r\n";
        } else if (std::regex_match(line, m, close) && files.count(m[1].str())) {
            // Only an open number writes; binary mode keeps the CRLF endings, the file is created
            // or truncated, and the number is freed for reuse.
            std::ofstream(files[m[1].str()], std::ios::binary) << texts[m[1].str()];
            files.erase(m[1].str());
        } else if (std::regex_match(line, m, mbe)) {
            // Journalled directly rather than through Receive, so a key-in inside a macro never
            // starts another macro.
            Note("MbeSendCommand", m[1].str());
        } else if (line.find("MbeStartDefaultCommand") != std::string::npos) {
            Note("StartDefaultCommand", "");
        }
    }
}

void TStandInCad::Worker()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The lock is held except during the pause and the run.
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (stop_)
            return;
        const std::string file = pending_.front();
        pending_.pop_front();
        // Unlocked so Receive can queue more and RunMacro can lock; macros run one at a time in
        // arrival order, each about 50 ms after it is taken.
        lock.unlock();
        // A program that is busy for a moment before it takes the next key-in.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RunMacro(file);
        lock.lock();
    }
}
