#pragma once
// The program's UTF-8 text as the toolkit's string; a file name between the
// toolkit and the file system in the file system's encoding (the one place
// names cross, so a name keeps its bytes wherever the toolkit can hold them).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

inline QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

inline QString QFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

inline std::string LocalFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}
