#pragma once

// Header-only, as placed_widget.h: only widget code uses it.
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QStatusBar>
#include <QString>
#include <initializer_list>

// A status bar as Windows draws one: docked at the bottom of its window's client area
// across the whole width, whatever the window's size, with panels of fixed widths from
// the left; the space after the last panel stays empty. Each panel is a label, so
// assistive technology reads it by its current text.
class PanelStatusBar final : public QStatusBar
{
public:
    static constexpr int BarHeight = 20;

    PanelStatusBar(QWidget* window, const char* name, std::initializer_list<int> panelWidths)
        : QStatusBar(window)
    {
        setObjectName(QString::fromUtf8(name));
        setAccessibleName(QStringLiteral("状态栏"));
        setSizeGripEnabled(false);
        int x = 0;
        for (const int width : panelWidths) {
            const int index = int(m_panels.size());
            auto* panel = new QLabel(this);
            panel->setObjectName(objectName() + QStringLiteral("面板%1").arg(index));
            panel->setAccessibleDescription(QStringLiteral("状态栏面板%1").arg(index));
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setIndent(3);
            panel->setGeometry(x, 0, width, BarHeight);
            x += width;
            m_panels.append(panel);
        }
        window->installEventFilter(this);
        dock();
    }

    qsizetype panelCount() const
    {
        return m_panels.size();
    }
    QLabel* panel(qsizetype index) const
    {
        return index >= 0 && index < m_panels.size() ? m_panels.at(index) : nullptr;
    }
    QString panelText(qsizetype index) const
    {
        const QLabel* label = panel(index);
        return label ? label->text() : QString();
    }
    void setPanelText(qsizetype index, const QString& text)
    {
        if (QLabel* label = panel(index))
            label->setText(text);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            dock();
        return QStatusBar::eventFilter(watched, event);
    }

private:
    void dock()
    {
        const QWidget* window = parentWidget();
        setGeometry(0, window->height() - BarHeight, window->width(), BarHeight);
    }

    QList<QLabel*> m_panels;
};
