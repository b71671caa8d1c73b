/*
 * Keeps a transformation run's record and per-entity marks in an AutoCAD-family drawing through
 * its object model. The record is an Xrecord of group-coded values under a named dictionary, and
 * the marks are extended data under the same application name. BeginDrawingRun and EndDrawingRun
 * move the record through its stages using only the four functions of a TDrawingRunStore, so they
 * work the same over any store. An absent record reads as false and one that does not parse raises
 * EDrawingRunUnreadable, while an unreadable entity mark simply reads as no mark.
 */
#include "cadlink/walkers/DrawingRun.h"

#include "foundation/NvLang.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

const char* const DrawingRunName = "DORVIK_RUN";

namespace {

// The Xrecord's key inside the DrawingRunName dictionary; ReadDrawingRun, WriteDrawingRun and
// RemoveDrawingRun all go through that dictionary.
const char* const kRecordKey = "RUN";

// Extended-data and Xrecord group codes.
constexpr std::int32_t kApp = 1001, kXText = 1000, kXInt = 1070, kXReal = 1040;
constexpr std::int32_t kText = 1, kInt = 70, kRasters = 71;

// Two parallel arrays, group codes and values, in the shape SetXData and SetXRecordData take; Add
// keeps them the same length.
struct TArrays {
    TVarArray types, data;
    void Add(std::int32_t code, TVariant value)
    {
        types.items.push_back(TVariant(code));
        data.items.push_back(std::move(value));
    }
};

std::string Hex(unsigned long long v)
{
    // Sixteen lowercase hex digits, zero-padded, plus the terminator: Hex(255) gives
    // "00000000000000ff".
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", v);
    return buf;
}

bool Near(double a, double b)
{
    // The tolerance is absolute 1e-9 plus 1e-12 of the first value's magnitude: for a = 1e6 two
    // values may differ by about 1.000001e-6.
    return std::fabs(a - b) <= 1e-9 + 1e-12 * std::fabs(a);
}

} // namespace

std::string DrawingRunKey(const std::string& description)
{
    // FNV-1a, 64 bits.
    unsigned long long h = 0xcbf29ce484222325ULL;
    // Bytes are taken unsigned so that non-ASCII characters hash the same on every platform; equal
    // descriptions always give equal keys.
    for (unsigned char c : description) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return Hex(h);
}

std::string NewDrawingRunId()
{
    std::random_device device;
    // The clock's tick count since the epoch (its unit is the clock's own), then the process id,
    // then the last eight hex digits of a value built from the random device.
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return Hex(static_cast<unsigned long long>(now)) + "-" + std::to_string(::getpid()) + "-" +
           Hex((static_cast<unsigned long long>(device()) << 32) | device()).substr(8);
}

bool ReadDrawingRun(TAutoObject& Dictionaries, TDrawingRun& Run)
{
    // A key the drawing does not have: no record.
    auto item = [](TAutoObject& owner, const char* method, const char* key) -> TAutoObjectPtr {
        try {
            return owner.Call(method, {std::string(key)}).AsObject();
        } catch (const EAutoError& e) {
            // aeFailed from Item or GetObject is taken as a missing key; any other automation
            // error means the drawing raised on the read.
            if (e.Code() == aeFailed)
                return nullptr;
            throw EDrawingRunUnreadable(DrawingRunUnreadableText(e.what()));
        }
    };
    TAutoObjectPtr dict = item(Dictionaries, "Item", DrawingRunName);
    TAutoObjectPtr record = dict ? item(*dict, "GetObject", kRecordKey) : nullptr;
    if (!record)
        return false;
    try {
        TAutoArgs args{TVariant(), TVariant()};
        record->Invoke("GetXRecordData", args);
        // Both out-arguments empty means the Xrecord holds no data at all.
        if (args[0].IsEmpty() && args[1].IsEmpty())
            return false;
        const auto& types = args[0].AsArray().items;
        const auto& data = args[1].AsArray().items;
        // Empty: a kill between the first write's two steps, before any mark.
        if (types.empty() && data.empty())
            return false;
        std::vector<std::string> texts;
        TDrawingRun run;
        // Codes are read in order: the code-1 texts fill Id, Source, Destination and Key in turn,
        // and unknown codes are skipped. A stage outside 0..2 or a negative raster count stops the
        // parse.
        bool parsed = types.size() == data.size();
        for (size_t i = 0; parsed && i < types.size(); ++i) {
            const std::int32_t code = types[i].AsInt();
            if (code == kText)
                texts.push_back(data[i].AsString());
            else if (code == kInt) {
                const std::int32_t stage = data[i].AsInt();
                parsed = stage >= 0 && stage <= 2;
                run.Stage = static_cast<TRunStage>(stage);
            } else if (code == kRasters) {
                run.Rasters = data[i].AsInt();
                parsed = run.Rasters >= 0;
            }
        }
        // Id and Key must not be empty, because BeginDrawingRun compares Key and resumes under Id.
        // Run is assigned only after this check, so a failed read leaves it as it was.
        if (!parsed || texts.size() < 4 || texts[0].empty() || texts[3].empty())
            throw EDrawingRunUnreadable(DrawingRunUnreadableText());
        run.Id = texts[0];
        run.Source = texts[1];
        run.Destination = texts[2];
        run.Key = texts[3];
        Run = run;
        return true;
    } catch (const EDrawingRunUnreadable&) {
        throw;
    } catch (const std::exception& e) {
        throw EDrawingRunUnreadable(DrawingRunUnreadableText(e.what()));
    }
}

void WriteDrawingRun(TAutoObject& Dictionaries, const TDrawingRun& Run)
{
    TAutoObjectPtr dict = Dictionaries.Call("Add", {std::string(DrawingRunName)}).AsObject();
    TAutoObjectPtr record = dict->Call("AddXRecord", {std::string(kRecordKey)}).AsObject();
    // The texts go in the order ReadDrawingRun assigns them, followed by the stage under 70 and
    // Rasters under 71.
    TArrays a;
    for (const std::string* text : {&Run.Id, &Run.Source, &Run.Destination, &Run.Key})
        a.Add(kText, TVariant(*text));
    a.Add(kInt, TVariant(static_cast<std::int32_t>(Run.Stage)));
    a.Add(kRasters, TVariant(Run.Rasters));
    record->Call("SetXRecordData", {TVariant::Array(a.types), TVariant::Array(a.data)});
}

void RemoveDrawingRun(TAutoObject& Dictionaries)
{
    try {
        // Every failure is ignored, including a drawing that has no such dictionary.
        Dictionaries.Call("Item", {std::string(DrawingRunName)}).AsObject()->Call("Delete");
    } catch (const std::exception&) {
    }
}

std::string DrawingRunInterruptedText(const TDrawingRun& Recorded)
{
    return FormatMessageText(
        GetTranslatedMessage("msgDrawingRunInterrupted",
                             "W tym rysunku przerwano transformację z „%s” do „%s”. Aby ją dokończyć, uruchom "
                             "ponownie tę samą transformację; aby przeliczyć rysunek inaczej, przywróć go "
                             "najpierw z kopii."),
        {Recorded.Source, Recorded.Destination});
}

std::string DrawingRunUnreadableText(const std::string& Cause)
{
    const std::string text = GetTranslatedMessage(
        "msgDrawingRunUnreadable", "Rysunek zawiera zapis przebiegu transformacji, którego nie można odczytać: nie "
                                   "wiadomo, co już przeliczono, więc rysunku nie zmieniono.");
    // The CAD's own error, when there is one, follows the translated text after a carriage return.
    return Cause.empty() ? text : text + "\r" + Cause;
}

std::string DrawingRunCutOffText(const TDrawingRun& Recorded)
{
    return FormatMessageText(
        GetTranslatedMessage("msgDrawingRunCutOff",
                             "Ten rysunek przetransformowano już z „%s” do „%s” w przebiegu, który przerwano przed "
                             "jego zakończeniem. Nie przeliczono go ponownie."),
        {Recorded.Source, Recorded.Destination});
}

void WriteEntityMark(TAutoObject& Entity, const TEntityMark& Mark)
{
    TArrays a;
    // The application name has to come first; ReadEntityMark ignores it and relies on the order of
    // the rest: three ints (path, step, has-box), then four box reals, then Values.
    a.Add(kApp, TVariant(std::string(DrawingRunName)));
    a.Add(kXText, TVariant(Mark.RunId));
    a.Add(kXInt, TVariant(static_cast<std::int32_t>(Mark.Path)));
    a.Add(kXInt, TVariant(Mark.Step));
    a.Add(kXInt, TVariant(std::int32_t(Mark.HasBox ? 1 : 0)));
    for (double v : Mark.Box)
        a.Add(kXReal, TVariant(v));
    for (double v : Mark.Values)
        a.Add(kXReal, TVariant(v));
    Entity.Call("SetXData", {TVariant::Array(a.types), TVariant::Array(a.data)});
}

bool ReadEntityMark(TAutoObject& Entity, TEntityMark& Mark)
{
    try {
        TAutoArgs args{TVariant(std::string(DrawingRunName)), TVariant(), TVariant()};
        Entity.Invoke("GetXData", args);
        if (args[1].IsEmpty())
            return false;
        const auto& types = args[1].AsArray().items;
        const auto& data = args[2].AsArray().items;
        TEntityMark m;
        std::vector<std::int32_t> ints;
        std::vector<double> reals;
        bool text = false;
        for (size_t i = 0; i < types.size() && i < data.size(); ++i) {
            switch (types[i].AsInt()) {
            case kXText:
                m.RunId = data[i].AsString();
                text = true;
                break;
            case kXInt:
                ints.push_back(data[i].AsInt());
                break;
            case kXReal:
                reals.push_back(data[i].AsDouble());
                break;
            default:
                break;
            }
        }
        // Exactly three ints and at least four reals are required, and the path must lie in
        // 1..Done. A Line mark with six old-end values therefore carries ten reals, of which
        // Values takes the last six.
        if (!text || ints.size() != 3 || reals.size() < 4 || ints[0] < 1 || ints[0] > static_cast<std::int32_t>(TMarkPath::Done))
            return false;
        m.Path = static_cast<TMarkPath>(ints[0]);
        m.Step = ints[1];
        m.HasBox = ints[2] != 0;
        for (int k = 0; k < 4; ++k)
            m.Box[k] = reals[static_cast<size_t>(k)];
        m.Values.assign(reals.begin() + 4, reals.end());
        Mark = m;
        return true;
    } catch (const std::exception&) {
        // A failing read counts as an unmarked entity rather than raising.
        return false;
    }
}

void ClearEntityMark(TAutoObject& Entity)
{
    TArrays a;
    a.Add(kApp, TVariant(std::string(DrawingRunName)));
    Entity.Call("SetXData", {TVariant::Array(a.types), TVariant::Array(a.data)});
}

bool SameBox(const double (&a)[4], const double (&b)[4])
{
    for (int k = 0; k < 4; ++k)
        if (!Near(a[k], b[k]))
            return false;
    return true;
}

TRunStart BeginDrawingRun(TDrawingRun& Run, const TDrawingRunStore& Store)
{
    // An empty key keeps no record and never reads the store.
    if (Run.Key.empty())
        return TRunStart::Unrecorded;
    TDrawingRun recorded;
    // Read's EDrawingRunUnreadable passes through, so an unreadable record stops the run before
    // anything is written.
    if (Store.Read(recorded)) {
        // A record with a different key raises whatever its stage is.
        if (recorded.Key != Run.Key)
            throw EDrawingRunInterrupted(DrawingRunInterruptedText(recorded));
        Run.Id = recorded.Id;
        if (recorded.Stage == TRunStage::Walking)
            return TRunStart::Resume;
        // A kill during the clearing stage left marks behind, so the clearing is finished here
        // before Nothing is returned. Complete also returns Nothing.
        if (recorded.Stage == TRunStage::Clearing)
            EndDrawingRun(Run, Store);
        return TRunStart::Nothing;
    }
    Run.Id = NewDrawingRunId();
    Run.Stage = TRunStage::Walking;
    Run.Rasters = 0;
    Run.Fitting = 0;
    try {
        Store.Write(Run);
        return TRunStart::New;
    } catch (const std::exception&) {
        // A write that failed may have left an empty or partial Xrecord; it is removed, and the
        // walk then goes on without a record.
        Store.Remove();
        return TRunStart::Unrecorded;
    }
}

void EndDrawingRun(TDrawingRun& Run, const TDrawingRunStore& Store)
{
    // A record that cannot be rewritten stays as it was: the next run of
    // the same transformation finds every entity marked.
    try {
        // Clearing is written before any mark is removed, so a kill in the middle of ClearMarks
        // leaves a Clearing record, and the next BeginDrawingRun runs this function again.
        Run.Stage = TRunStage::Clearing;
        Store.Write(Run);
        // With any mark left, the record stays Clearing and is never marked Complete.
        if (!Store.ClearMarks())
            return;
        Run.Stage = TRunStage::Complete;
        Store.Write(Run);
    } catch (const std::exception&) {
    }
}
