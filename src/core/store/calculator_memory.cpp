/*
 * Reads and writes the plan editor's calculator boxes as trimmed text in the 界面 section of the
 * settings file, one fixed key per box.
 */
#include "core/store/calculator_memory.h"

#include "core/base/text_helpers.h"
#include "core/store/settings_file.h"

namespace {

const QString kSection = QStringLiteral("界面");

} // namespace

CalculatorMemory::CalculatorMemory(SettingsFile& settings)
    : m_settings(settings)
{ }

QString CalculatorMemory::keyOf(Box box)
{
    switch (box) {
    case Box::StartHour:
        return QStringLiteral("编辑框时1");
    case Box::StartMinute:
        return QStringLiteral("编辑框分1");
    case Box::EndHour:
        return QStringLiteral("编辑框时2");
    case Box::EndMinute:
        return QStringLiteral("编辑框分2");
    case Box::PerNode:
        // PerNode leaves the switch, so it gets the key returned after it.
        break;
    }
    return QStringLiteral("编辑框个数");
}

QString CalculatorMemory::read(Box box) const
{
    return m_settings.ReadSetting(kSection, keyOf(box));
}

bool CalculatorMemory::write(Box box, const QString& text)
{
    return m_settings.WriteSetting(kSection, keyOf(box), TrimSpaces(text));
}
