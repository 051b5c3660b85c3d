#pragma once

// Windows here are laid out at fixed places, each control carrying its name as object
// name. Header-only and used by widget code alone, so tavrel_common itself does not link
// the widget module.
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <utility>

// A window's size is given as the outer size of a standard Windows frame: 3 px borders
// left, right and bottom and a 25 px caption. Controls are placed in the client area.
constexpr int FrameBorder = 3;
constexpr int FrameCaption = 25;

constexpr QSize ClientSizeOfFrame(int frameWidth, int frameHeight)
{
    return { frameWidth - 2 * FrameBorder, frameHeight - FrameCaption - FrameBorder };
}

constexpr QSize FrameSizeOfClient(const QSize& client)
{
    return { client.width() + 2 * FrameBorder, client.height() + FrameCaption + FrameBorder };
}

// new W(args..., parent), named and placed.
template<class W, class... Args>
W* PlacedWidget(QWidget* parent, const char* name, const QRect& geometry, Args&&... args)
{
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(geometry);
    return widget;
}
