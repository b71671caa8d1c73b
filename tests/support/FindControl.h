#pragma once
// A form's control by its object name; a missing one ends the program, as a
// test cannot go on without it.
#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

template <class T> T* C(QObject& form, const char* name)
{
    T* c = form.findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}
