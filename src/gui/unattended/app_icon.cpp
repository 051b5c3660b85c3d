/*
 * Renders the program's SVG resource into square images and, when a badge is asked for, paints a
 * filled circle at the lower-right corner with a white glyph on it. AppIcon gathers one such image
 * for each size in kSizes into a QIcon, so every size is drawn from the vector source rather than
 * scaled from another bitmap.
 */
#include "gui/unattended/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

constexpr int kSizes[] = { 16, 22, 24, 32, 48, 64, 128, 256 };

void drawBadge(QPainter& painter, int size, IconBadge badge)
{
    // Big enough to be told apart at 16 px, where it covers half the icon.
    const qreal diameter = size * (size <= 24 ? 0.56 : 0.46);
    // The circle touches the right and bottom edges; at size 16 its diameter is 16 × 0.56 = 8.96
    // px, and at size 32 it is 32 × 0.46 = 14.72 px.
    const QRectF circle(size - diameter, size - diameter, diameter, diameter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, qMax<qreal>(1.0, size / 32.0)));
    painter.setBrush(badge == IconBadge::Alert ? QColor(0xd9, 0x30, 0x25) : QColor(0x6b, 0x6b, 0x6b));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF c = circle.center();
    // Glyph measures are tenths of the diameter: the exclamation bar is 1.6 by 4.4 units with its
    // dot below the centre, and the stop square is 4.4 units wide, centred.
    const qreal unit = diameter / 10.0;
    if (badge == IconBadge::Alert) {
        painter.drawRoundedRect(
            QRectF(c.x() - unit * 0.8, c.y() - unit * 3.4, unit * 1.6, unit * 4.4), unit * 0.5, unit * 0.5);
        painter.drawEllipse(QPointF(c.x(), c.y() + unit * 2.5), unit * 0.9, unit * 0.9);
    } else {
        painter.drawRect(QRectF(c.x() - unit * 2.2, c.y() - unit * 2.2, unit * 4.4, unit * 4.4));
    }
}

} // namespace

QImage AppIconImage(int size, IconBadge badge)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Filled with transparency first, since the pixels of a new QImage are not initialised.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/tavrel.svg"));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    if (badge != IconBadge::None)
        drawBadge(painter, size, badge);
    painter.end();
    return image;
}

QIcon AppIcon(IconBadge badge)
{
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size, badge)));
    return icon;
}
