/*
 * Draws the tool-button pictures in code and turns each one into a multi-size icon. Draw paints on
 * a 16-unit grid that is scaled to the pixmap size. It starts every picture with a round-capped
 * 1.4-unit pen in the ink colour and no brush, and each case may then change the pen or brush,
 * often ending with a filled red dot. ToolPicture calls Draw six times per picture: three sizes,
 * each in a normal and a disabled colour.
 */
#include "app/DorvikIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// The circle has radius r and four ticks. Each tick runs from r/3 off the centre to 2 units past
// the circle, so the centre stays open for the red dot. For example, with r = 4.5 at (8, 8), the
// left tick spans x = 1.5 to 6.5.
static void DrawCrossHair(QPainter& p, QPointF c, qreal r)
{
    p.drawEllipse(c, r, r);
    p.drawLine(QPointF(c.x() - r - 2, c.y()), QPointF(c.x() - r / 3, c.y()));
    p.drawLine(QPointF(c.x() + r / 3, c.y()), QPointF(c.x() + r + 2, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r - 2), QPointF(c.x(), c.y() - r / 3));
    p.drawLine(QPointF(c.x(), c.y() + r / 3), QPointF(c.x(), c.y() + r + 2));
}

static void DrawTable(QPainter& p, QRectF r)
{
    p.drawRect(r);
    for (int i = 1; i < 3; ++i) {
        const qreal y = r.top() + r.height() * i / 3;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.drawLine(QPointF(r.left() + r.width() / 3, r.top()), QPointF(r.left() + r.width() / 3, r.bottom()));
}

static QPixmap Draw(TToolPicture picture, int size, QColor ink)
{
    QPixmap pm(size, size);
    // The transparent fill makes only the strokes show on the button.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale maps 16 units to the pixmap's pixels, so every case can use the same coordinates
    // from 0 to 16. For example, size 24 gives a factor of 1.5, and the pen width grows with it.
    p.scale(size / 16.0, size / 16.0);
    QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QColor red(0xc0, 0x30, 0x30);
    switch (picture) {
    case TToolPicture::GetPoint:
        DrawCrossHair(p, QPointF(8, 8), 4.5);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QPointF(8, 8), 1.4, 1.4);
        break;
    case TToolPicture::GetPointFromTable:
        DrawTable(p, QRectF(1.5, 7.5, 9, 7));
        DrawCrossHair(p, QPointF(11, 5), 3);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QPointF(11, 5), 1.2, 1.2);
        break;
    case TToolPicture::ZoomToPoint:
        p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
        // The painter keeps its own copy of the pen, so the wider width only takes effect after
        // setPen is called again.
        pen.setWidthF(2.4);
        p.setPen(pen);
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QPointF(6.5, 6.5), 1.4, 1.4);
        break;
    case TToolPicture::FindPoint: {
        DrawTable(p, QRectF(5.5, 5.5, 9, 9));
        p.setPen(Qt::NoPen);
        // The translucent blue band (alpha 90) covers y = 8.5 to 11.5, which is the middle row of
        // the table.
        p.setBrush(QColor(0x2f, 0x5f, 0xa8, 90));
        p.drawRect(QRectF(5.5, 8.5, 9, 3));
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(1, 8);
        arrow.lineTo(3, 6);
        arrow.lineTo(5, 9);
        arrow.lineTo(6, 8.3);
        arrow.lineTo(4, 5.5);
        arrow.lineTo(7, 5.2);
        arrow.closeSubpath();
        // A white fill under a thinner 1-unit outline keeps the arrow readable where it overlaps
        // the table.
        p.setBrush(Qt::white);
        p.setPen(QPen(ink, 1.0));
        p.drawPath(arrow);
        break;
    }
    case TToolPicture::Calculate: {
        QPainterPath sigma;
        sigma.moveTo(12.5, 4);
        sigma.lineTo(12.5, 2);
        sigma.lineTo(3.5, 2);
        sigma.lineTo(8.5, 8);
        sigma.lineTo(3.5, 14);
        sigma.lineTo(12.5, 14);
        sigma.lineTo(12.5, 12);
        pen.setWidthF(1.8);
        p.setPen(pen);
        p.drawPath(sigma);
        break;
    }
    case TToolPicture::MoreOptions:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (qreal x : {3.5, 8.0, 12.5})
            p.drawEllipse(QPointF(x, 9), 1.5, 1.5);
        break;
    }
    return pm;
}

QIcon ToolPicture(TToolPicture picture)
{
    QIcon icon;
    // Qt picks the nearest of the 16, 24 and 32 pixel versions. The disabled pixmap replaces Qt's
    // own greyed-out rendering.
    for (int size : {16, 24, 32}) {
        icon.addPixmap(Draw(picture, size, QColor(0x1f, 0x3f, 0x78)), QIcon::Normal);
        icon.addPixmap(Draw(picture, size, QColor(0xa0, 0xaa, 0xb8)), QIcon::Disabled);
    }
    return icon;
}
