#pragma once

#include <QString>
#include <QStringList>

// tavrel-headless's command line.
struct HeadlessOptions
{
    QString listenHost = QStringLiteral("127.0.0.1");
    quint16 port = 8370;
    QStringList serverNames;
    QString certFile;
    QString keyFile;
    bool setWebPassword = false;
    bool help = false;
    // Empty when the line was understood; else what is wrong with it.
    QString error;
};

HeadlessOptions ParseHeadlessOptions(const QStringList& arguments);
QString HeadlessUsage();
