#pragma once

#include <QIcon>
#include <QImage>

// A small mark drawn on the program's icon at its lower right.
enum class IconBadge {
    None,
    Stopped, // grey, with a stop square
    Alert, // red, with an exclamation mark
};

// The program's icon (data/icons/tavrel.svg, built in as a resource), rendered at the sizes
// windows, task bars and trays ask for, with the badge drawn on top.
QIcon AppIcon(IconBadge badge = IconBadge::None);
QImage AppIconImage(int size, IconBadge badge = IconBadge::None);
