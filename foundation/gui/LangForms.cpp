/*
 * Applies a language file's "Translations" section to the open forms. Each entry of the language's
 * property list is a dotted path. The first name picks a top-level window, and each further name
 * picks a descendant, found depth-first without entering other windows. The last part names the
 * property. The value is looked up in the section by the whole path, folded for case and trimmed,
 * and its "#13" marks become Qt line breaks. ApplyProperty then maps the property name onto a
 * caption, tooltip, list, geometry field or matching Qt property.
 */
#include "foundation/gui/LangForms.h"

#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/IniFile.h"
#include "foundation/Lang.h"
#include "foundation/NvDebug.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace {

bool IsInternal(const QObject* o)
{
    // Qt gives its own helper children names with a "qt_" prefix, and these never match a
    // translation path.
    return o->objectName().startsWith(QLatin1String("qt_"));
}

bool NameMatches(const QObject* o, const QString& name)
{
    // Unnamed objects never match, so an empty path segment finds nothing.
    return !IsInternal(o) && !o->objectName().isEmpty() &&
           o->objectName().compare(name, Qt::CaseInsensitive) == 0;
}

// A window of its own (a dialog opened over the form) is another form;
// the form's menus are its own.
bool IsOtherForm(const QObject* o)
{
    auto* w = qobject_cast<const QWidget*>(o);
    // A popped-up menu is a window too, so menus are excluded here and stay searchable under their
    // form.
    return w && w->isWindow() && !qobject_cast<const QMenu*>(w);
}

// Depth-first over the descendants, through Qt's internal containers.
QObject* FindDescendant(QObject* parent, const QString& name)
{
    // The first match in child order wins, so two descendants with the same name (in any case)
    // resolve to the one met first, even if it sits deeper in an earlier child.
    for (QObject* child : parent->children()) {
        if (IsOtherForm(child))
            continue;
        if (NameMatches(child, name))
            return child;
        // Recursion also enters children that are internal themselves; only their own names are
        // kept out of matching.
        if (QObject* found = FindDescendant(child, name))
            return found;
    }
    return nullptr;
}

QObject* FindForm(const QString& name)
{
    // Only top-level widgets are tried, so the first segment of a path must name a window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (NameMatches(w, name))
            return w;
    return nullptr;
}

// "#13" stands for a line break; Qt widgets break lines at "\n".
QString ToQtText(std::string value)
{
    // Example: "Line1#13Line2" becomes "Line1\rLine2", then "Line1\nLine2". A "\r\n" pair already
    // in the value becomes one "\n", not two.
    ReplaceAll(value, "#13", "\r");
    QString s = QString::fromStdString(value);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Parts before each separator (trimmed, also empty), and the text after
// the last one when it is not blank.
QStringList SplitListValue(const QString& value, const QString& separator)
{
    QStringList parts;
    qsizetype pos = 0;
    for (;;) {
        // An empty separator never matches, so the whole value becomes one part. Example with "|":
        // "a||b| " gives "a", "", "b", and the blank tail is dropped.
        qsizetype at = separator.isEmpty() ? -1 : value.indexOf(separator, pos);
        if (at < 0) {
            QString last = value.mid(pos).trimmed();
            if (!last.isEmpty())
                parts << last;
            break;
        }
        parts << value.mid(pos, at - pos).trimmed();
        pos = at + separator.size();
    }
    return parts;
}

int ToInteger(const QString& value)
{
    bool ok = false;
    // A value that is not a base-10 integer, such as "12.5", raises EConvertError, which
    // ApplyTranslationsToForms catches per entry.
    int v = value.toInt(&ok, 10);
    if (!ok)
        throw EConvertError("'" + value.toStdString() + "' is not a valid integer value");
    return v;
}

QTabWidget* TabOfPage(QWidget* w)
{
    // A tab page sits inside the tab widget's QStackedWidget, so the tab widget is its
    // grandparent; any other parent chain gives null.
    QWidget* stack = w->parentWidget();
    if (!stack || !qobject_cast<QStackedWidget*>(stack))
        return nullptr;
    return qobject_cast<QTabWidget*>(stack->parentWidget());
}

bool SetCaption(QObject* o, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setText(text);
        return true;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return false;
    // The tab-page check comes first, so a page gets its tab label changed rather than its own
    // text or title.
    if (QTabWidget* tab = TabOfPage(w)) {
        tab->setTabText(tab->indexOf(w), text);
        return true;
    }
    // The first matching widget kind takes the text. A combo box takes it only when editable, and
    // a window of none of these kinds gets its title. Anything else returns false, so the caller
    // tries a Qt property.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(w))
        m->setTitle(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
        c->setEditText(text);
    else if (w->isWindow())
        w->setWindowTitle(text);
    else
        return false;
    return true;
}

bool SetList(QObject* o, const QStringList& parts)
{
    if (auto* c = qobject_cast<QComboBox*>(o)) {
        // Signals are blocked so that clearing and refilling does not run the control's
        // index-change handlers.
        QSignalBlocker block(c);
        int old = c->currentIndex();
        c->clear();
        c->addItems(parts);
        // The previous index is kept when the new list still has it; for example, index 4 with
        // three new items becomes -1 (no selection).
        c->setCurrentIndex(old >= 0 && old < c->count() ? old : -1);
        return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(o)) {
        QSignalBlocker block(l);
        int old = l->currentRow();
        l->clear();
        l->addItems(parts);
        l->setCurrentRow(old >= 0 && old < l->count() ? old : -1);
        return true;
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
        p->setPlainText(parts.join(QLatin1Char('\n')));
        return true;
    }
    if (auto* t = qobject_cast<QTextEdit*>(o)) {
        t->setPlainText(parts.join(QLatin1Char('\n')));
        return true;
    }
    return false;
}

bool SetGeometryPart(QObject* o, const QString& prop, const QString& value)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return false;
    // Only the named coordinate or size changes; the other one is taken from the current geometry.
    QRect g = w->geometry();
    if (prop == QLatin1String("left"))
        w->move(ToInteger(value), g.y());
    else if (prop == QLatin1String("top"))
        w->move(g.x(), ToInteger(value));
    else if (prop == QLatin1String("width"))
        w->resize(ToInteger(value), g.height());
    else if (prop == QLatin1String("height"))
        w->resize(g.width(), ToInteger(value));
    else
        return false;
    return true;
}

// Any other property: a writable Qt property of that name (without regard
// to case) of string or integer type.
void SetQtProperty(QObject* o, const QString& prop, const QString& value)
{
    QString name = prop;
    // "ItemIndex" is accepted as another name for the Qt "currentIndex" property.
    if (name.compare(QLatin1String("ItemIndex"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("currentIndex");
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        QMetaProperty mp = mo->property(i);
        // Names are compared without regard to case, and the first match in meta-object order
        // wins. No match leaves the object unchanged.
        if (QString::fromLatin1(mp.name()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!mp.isWritable())
            return;
        // Properties of other types, such as bool, double or enums, are found but left unchanged.
        switch (mp.metaType().id()) {
        case QMetaType::QString:
            mp.write(o, value);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            mp.write(o, ToInteger(value));
            break;
        default:
            break;
        }
        return;
    }
}

void ApplyProperty(QObject* o, const QString& propName, const QString& value,
                   const QString& separator)
{
    // Only the lowercase copy chooses the branch; SetQtProperty gets the name as written and
    // compares it case-insensitively itself.
    const QString prop = propName.toLower();
    if (prop == QLatin1String("caption") || prop == QLatin1String("text")) {
        // A caption that no known widget kind accepts goes to a Qt property named "caption" or
        // "text", if the object has one.
        if (!SetCaption(o, value))
            SetQtProperty(o, propName, value);
        return;
    }
    if (prop == QLatin1String("hint")) {
        if (auto* w = qobject_cast<QWidget*>(o))
            w->setToolTip(value);
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setToolTip(value);
        return;
    }
    if (prop == QLatin1String("items") || prop == QLatin1String("lines")) {
        QStringList parts = SplitListValue(value, separator);
        // A value with fewer than two parts is ignored, so a single item never replaces a list.
        if (parts.size() >= 2)
            SetList(o, parts);
        return;
    }
    // left, top, width and height are handled before the generic lookup so that they move or
    // resize the widget.
    if (SetGeometryPart(o, prop, value))
        return;
    SetQtProperty(o, propName, value);
}

QString FoldKey(const std::string& key)
{
    // File keys and property-list entries go through the same folding, so " form1.button1.caption"
    // meets "Form1.Button1.Caption".
    return QString::fromStdString(key).trimmed().toCaseFolded();
}

} // namespace

void ApplyTranslationsToForms(TLanguage& lang)
{
    // Without a language file or a property list there is nothing to look up.
    if (lang.LanguageFile().empty() || lang.Properties().empty())
        return;
    // One read of the section; the first line of a key wins, as in a lookup.
    QHash<QString, std::string> values;
    for (const std::string& line : TIniFile(lang.LanguageFile()).ReadSectionValues("Translations")) {
        auto eq = line.find('=');
        // A line without "=" becomes a key with an empty value.
        QString key = FoldKey(line.substr(0, eq));
        if (!values.contains(key))
            values.insert(key, eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    const QString separator = QString::fromStdString(lang.Separator());
    const std::vector<std::string> entries = lang.Properties();
    for (const std::string& entry : entries) {
        // The path is used up segment by segment; after the loop it holds only the property name.
        QString path = QString::fromStdString(entry).trimmed();
        if (path.isEmpty())
            continue;
        std::string raw = values.value(FoldKey(entry));
        QString value = ToQtText(raw);
        QObject* target = nullptr;
        bool lost = false;
        qsizetype dot;
        // Example: "Form1.Panel1.Button1.Caption" finds the window Form1, then Panel1 under it,
        // then Button1 under Panel1, and leaves "Caption". An entry with no dot never gets a
        // target and is skipped.
        while ((dot = path.indexOf(QLatin1Char('.'))) >= 0) {
            QString name = path.left(dot).trimmed();
            path = path.mid(dot + 1);
            target = target ? FindDescendant(target, name) : FindForm(name);
            if (!target) {
                lost = true;
                break;
            }
        }
        // An empty or missing value leaves the property as it is, so untranslated keys keep the
        // design text.
        if (lost || !target || value.isEmpty())
            continue;
        try {
            ApplyProperty(target, path.trimmed(), value, separator);
        } catch (const EConvertError& e) {
            // A damaged value costs only its own entry.
            DebugLog("Translation " + entry + " skipped: " + e.what());
        }
    }
}

void InstallFormTranslator()
{
    // Registers the form side with TLanguage, which then passes itself to
    // ApplyTranslationsToForms.
    TLanguage::SetApplier([](TLanguage& lang) { ApplyTranslationsToForms(lang); });
}
