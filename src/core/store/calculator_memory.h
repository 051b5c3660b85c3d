#pragma once

#include <QString>

class SettingsFile;

// The plan editor's time calculator remembers its boxes in pz.ini [界面], under the keys
// the settings file has always used ("编辑框时1" and the like): whichever editor opens
// next, the desktop's or the web page's, starts with what either last had.
class CalculatorMemory
{
public:
    enum class Box {
        StartHour,
        StartMinute,
        EndHour,
        EndMinute,
        PerNode, // 每次刷新 … 个房源
    };
    static constexpr Box Boxes[] = { Box::StartHour, Box::StartMinute, Box::EndHour, Box::EndMinute, Box::PerNode };

    explicit CalculatorMemory(SettingsFile& settings);

    QString read(Box box) const;
    // Kept trimmed; false when pz.ini refused the write.
    bool write(Box box, const QString& text);
    // The key in pz.ini.
    static QString keyOf(Box box);

private:
    SettingsFile& m_settings;
};
