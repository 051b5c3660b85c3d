#pragma once

#include <QtGlobal>

// The process's resident memory in bytes, 0 where it cannot be read.
qint64 ResidentBytes();
