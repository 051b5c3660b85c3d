#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

// A property that does not hold ends the run as a crash does, so libFuzzer keeps the
// input and prints what was seen. A view, so that a check that holds costs nothing.
inline void FuzzCheck(bool holds, const char* property, QStringView seen = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n  seen: %s\n", property, seen.toUtf8().constData());
    std::abort();
}

// Texts are taken as UTF-8, so the mutations reach Chinese and other non-ASCII text.
inline QString FuzzText(FuzzedDataProvider& in, size_t maxLength)
{
    return QString::fromUtf8(in.ConsumeRandomLengthString(maxLength));
}

inline QByteArray FuzzBytes(FuzzedDataProvider& in, size_t maxLength)
{
    return QByteArray::fromStdString(in.ConsumeRandomLengthString(maxLength));
}

inline QByteArray FuzzRest(FuzzedDataProvider& in)
{
    return QByteArray::fromStdString(in.ConsumeRemainingBytesAsString());
}
