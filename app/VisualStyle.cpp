/*
 * Applies one of the style sheets compiled into the program's resources. The name with its spaces
 * removed picks ":/styles/<name>.qss". Only when that file opens are the Fusion style, a fixed
 * light palette with greyed disabled colours, and the sheet set on the application.
 */
#include "app/VisualStyle.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

// Registration runs on every ApplyVisualStyle call.
static void InitStyleResources()
{
    // The resources live in a static library: register them explicitly.
    Q_INIT_RESOURCE(DorvikResources);
}

bool ApplyVisualStyle(QApplication& app, const QString& name)
{
    InitStyleResources();
    QString file = name;
    // Example: "Sapphire Kamri" gives ":/styles/SapphireKamri.qss".
    file.remove(QLatin1Char(' '));
    QFile sheet(QStringLiteral(":/styles/") + file + QStringLiteral(".qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Fusion is set only when the style factory provides it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, QColor(0xee, 0xf3, 0xfa));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(0xf1, 0xf6, 0xfd));
    pal.setColor(QPalette::Button, QColor(0xe4, 0xec, 0xf8));
    pal.setColor(QPalette::Highlight, QColor(0x2f, 0x5f, 0xa8));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(0x10, 0x26, 0x4a));
    pal.setColor(QPalette::Text, QColor(0x10, 0x18, 0x2a));
    pal.setColor(QPalette::ButtonText, QColor(0x10, 0x26, 0x4a));
    pal.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfe, 0xf0));
    pal.setColor(QPalette::ToolTipText, QColor(0x10, 0x26, 0x4a));
    // Disabled controls (check boxes above all) look disabled: their text
    // and the field of their indicator are greyed.
    const QColor greyText(0x9a, 0xa6, 0xb6);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, greyText);
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0xee, 0xf1, 0xf6));
    // The palette is set before the sheet.
    app.setPalette(pal);
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}
