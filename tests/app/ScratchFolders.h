#pragma once
// Points every folder the program uses (settings and data, all-users data,
// temporary files, both registry roots, the session's runtime folder) into a scratch root, so a test
// never touches the real home.
#include <QByteArray>
#include <QtGlobal>

inline void PointFoldersAt(const QByteArray& root, const QByteArray& prefix = QByteArray())
{
    const QByteArray base = root + "/" + prefix;
    qputenv("XDG_CONFIG_HOME", base + "config");
    qputenv("XDG_DATA_HOME", base + "data");
    qputenv("XDG_DATA_DIRS", base + "common");
    qputenv("DORVIK_TEMP_DIR", base + "tmp");
    qputenv("DORVIK_REGISTRY_USER", base + "reg-user");
    qputenv("DORVIK_REGISTRY_MACHINE", base + "reg-machine");
    qputenv("DORVIK_RUNTIME_DIR", base + "run");
}
