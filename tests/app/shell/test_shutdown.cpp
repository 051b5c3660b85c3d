/*
 * Checks the timed power-off at three levels. PlanShutdownTick picks one tick's action from the
 * armed flag, the moment, the time and whether a countdown was shown or running. ScheduledShutdown
 * applies those actions tick by tick through a fake view, message presenter and power control. The
 * main window's one-second timer drives the same logic in the full program. The check box and date
 * edit are wired both ways to one ShutdownSchedule, so tests arm the power-off and move the moment
 * through the widgets, and init resets these shared members before every test.
 */
#include "core/unattended/platform/power_control.h"
#include "core/unattended/scheduled_shutdown.h"
#include "core/unattended/shutdown_schedule.h"
#include "gui/main_window.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTest>
#include <QTimer>
#include <array>

namespace {

const QDateTime Start(QDate(2026, 12, 11), QTime(14, 0, 0));
const QString Rejected = QStringLiteral("请设置正确的关机时间");
const QString Cancelled = QStringLiteral("已经取消定时关机");

} // namespace

class TestShutdown : public QObject
{
    Q_OBJECT

private slots:
    void countdownText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Hours are not wrapped at a day: 3725 s is 1 h, 2 min and 5 s, and 90061 s is 25 h, 1 min
        // and 1 s.
        QTest::newRow("hour, minutes, seconds") << qint64(3725) << QStringLiteral("距离开机时间还有 1时2分5秒");
        QTest::newRow("under a minute") << qint64(59) << QStringLiteral("距离开机时间还有 0时0分59秒");
        QTest::newRow("whole hour") << qint64(3600) << QStringLiteral("距离开机时间还有 1时0分0秒");
        QTest::newRow("more than a day") << qint64(90061) << QStringLiteral("距离开机时间还有 25时1分1秒");
    }

    void countdownText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(CountdownText(seconds), expected);
    }

    void planTick_data()
    {
        QTest::addColumn<bool>("armed");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("countdownShown");
        QTest::addColumn<bool>("countingDown");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");

        using A = ShutdownStep::Action;
        // Disarmed, a shown countdown is replaced once by the cancellation text; with nothing
        // shown the panel is left alone whatever the moment.
        QTest::newRow("cleared after a countdown")
            << false << Start << Start.addSecs(5) << true << false << int(A::WritePanel) << Cancelled;
        QTest::newRow("cleared, nothing shown")
            << false << Start << Start.addSecs(5) << false << false << int(A::Nothing) << QString();
        QTest::newRow("cleared, already cancelled")
            << false << Start << Start.addSecs(5) << false << false << int(A::Nothing) << QString();
        QTest::newRow("cleared, moment past")
            << false << Start << Start.addSecs(-5) << false << false << int(A::Nothing) << QString();
        // A moment already past with no countdown running is refused; within the moment's own
        // second the power goes off, even 999 ms into it.
        QTest::newRow("armed, past") << true << Start << Start.addSecs(-1) << true << false << int(A::RejectMoment)
                                     << QString();
        QTest::newRow("armed, this second") << true << Start << Start << true << false << int(A::PowerOff) << QString();
        QTest::newRow("armed, this second, late in it")
            << true << Start.addMSecs(999) << Start << true << false << int(A::PowerOff) << QString();
        // At 900 ms into the second before the moment, the panel still shows one second left.
        QTest::newRow("armed, next second, late in this one")
            << true << Start.addMSecs(900) << Start.addSecs(1) << false << false << int(A::WritePanel)
            << CountdownText(1);
        // Once a countdown was running, a late tick still powers off up to 60 s past the moment;
        // at 61 s or an hour past it is refused.
        QTest::newRow("armed, past, counting down before")
            << true << Start << Start.addSecs(-1) << true << true << int(A::PowerOff) << QString();
        QTest::newRow("armed, 60 s past, counting down before")
            << true << Start.addSecs(60) << Start << true << true << int(A::PowerOff) << QString();
        QTest::newRow("armed, 61 s past, counting down before")
            << true << Start.addSecs(61) << Start << true << true << int(A::RejectMoment) << QString();
        QTest::newRow("armed, an hour past, counting down before")
            << true << Start.addSecs(3600) << Start << true << true << int(A::RejectMoment) << QString();
        QTest::newRow("armed, this second, counting down before")
            << true << Start << Start << true << true << int(A::PowerOff) << QString();
        QTest::newRow("armed, ahead") << true << Start << Start.addSecs(3725) << false << false << int(A::WritePanel)
                                      << CountdownText(3725);
        QTest::newRow("armed, days ahead") << true << Start << Start.addDays(3) << false << false << int(A::WritePanel)
                                           << QStringLiteral("距离开机时间还有 72时0分0秒");
    }

    void planTick()
    {
        QFETCH(bool, armed);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, moment);
        QFETCH(bool, countdownShown);
        QFETCH(bool, countingDown);
        QFETCH(int, action);
        QFETCH(QString, text);
        // The decision depends only on these five inputs, so each row checks just the returned
        // action and panel text.
        const ShutdownStep step = PlanShutdownTick(armed, moment, now, countdownShown, countingDown);
        QCOMPARE(int(step.action), action);
        QCOMPARE(step.panelText, text);
    }

    void initTestCase()
    {
        // The check box emits toggled only on a real change, so the echo back from the schedule
        // ends there.
        connect(&m_date, &QDateTimeEdit::dateTimeChanged, &m_schedule, &ShutdownSchedule::setMoment);
        connect(&m_box, &QCheckBox::toggled, &m_schedule, &ShutdownSchedule::setArmed);
        // This path lets ScheduledShutdown clear the box when it refuses a moment, which tests
        // read back through m_box.
        connect(&m_schedule, &ShutdownSchedule::armedChanged, &m_box, &QCheckBox::setChecked);
        connect(&m_schedule, &ShutdownSchedule::momentChanged, &m_date, &QDateTimeEdit::setDateTime);
    }

    void init()
    {
        m_clock.set(Start);
        m_box.setChecked(false);
        m_date.setDateTime(Start);
        m_view = FakeEngineView();
        m_messages = FakeMessagePresenter();
        m_power = FakePowerControl();
        // Every power-off is refused, so a test can see whether a later tick tries again.
        m_power.result = false;
    }

    void countdownFollowsTheClockAndTheDateBox()
    {
        ScheduledShutdown shutdown(m_schedule, m_view, m_clock, m_messages, m_power);
        m_date.setDateTime(Start.addSecs(3725));
        m_box.setChecked(true);
        shutdown.ShutdownTick();
        // Panel 3 carries the countdown.
        QCOMPARE(m_view.panels[3], CountdownText(3725));
        m_clock.advance(1000);
        shutdown.ShutdownTick();
        QCOMPARE(m_view.panels[3], CountdownText(3724));
        // A new moment counts from the next tick on, without asking.
        m_date.setDateTime(Start.addSecs(61));
        // The clock is at Start+1 s and the new moment at Start+61 s, so 60 s remain.
        shutdown.ShutdownTick();
        QCOMPARE(m_view.panels[3], CountdownText(60));
        QCOMPARE(m_view.panels[0], QString());
    }

    void pastMomentShowsOneMessageThenClears()
    {
        ScheduledShutdown shutdown(m_schedule, m_view, m_clock, m_messages, m_power);
        m_date.setDateTime(Start.addSecs(2));
        m_box.setChecked(true);
        shutdown.ShutdownTick();
        const QString countdown = m_view.panels[3];

        m_date.setDateTime(Start.addSecs(-10));
        bool checkedWhileOpen = false;
        // This handler plays the timer firing while the message is open; the box must still be
        // checked then, so it is cleared only after the message returns.
        m_messages.onMessage = [&](const QString&) {
            checkedWhileOpen = m_box.isChecked();
            // The timer goes on while the message is open.
            for (int i = 0; i < 3; ++i) {
                m_clock.advance(1000);
                shutdown.ShutdownTick();
            }
        };
        m_clock.advance(1000);
        // The moment is 11 s past; this tick shows the single rejection, and the three ticks made
        // during the message add no second one.
        shutdown.ShutdownTick();
        QCOMPARE(m_messages.messages, QStringList { Rejected });
        QVERIFY(checkedWhileOpen);
        QVERIFY(!m_box.isChecked());
        // The refusal leaves the old countdown on the panel and never calls the power control.
        QCOMPARE(m_view.panels[3], countdown);
        QCOMPARE(m_power.calls, 0);

        // The next tick turns the stale countdown into the cancellation, and it stays.
        shutdown.ShutdownTick();
        // The box was cleared with a countdown still shown, so this tick writes the cancellation
        // text.
        QCOMPARE(m_view.panels[3], Cancelled);
        const int writes = m_view.panelWrites;
        shutdown.ShutdownTick();
        // Once the panel shows the cancellation, further ticks write nothing.
        QCOMPARE(m_view.panelWrites, writes);
        QCOMPARE(m_messages.messages.size(), 1);
    }

    void tickAndClearWithinASecondLeavesThePanel()
    {
        ScheduledShutdown shutdown(m_schedule, m_view, m_clock, m_messages, m_power);
        m_view.panels[3] = QStringLiteral("earlier text");
        m_date.setDateTime(Start.addSecs(100));
        m_box.setChecked(true);
        // Armed and cleared before any tick, so no countdown was ever shown and the earlier text
        // stays.
        m_box.setChecked(false);
        shutdown.ShutdownTick();
        QCOMPARE(m_view.panels[3], QStringLiteral("earlier text"));
        QCOMPARE(m_view.panelWrites, 0);
    }

    // Only the tick in the chosen second powers off; when the system refuses, the next
    // tick finds the moment past.
    void powerOffOnceThenRefusalDisarms()
    {
        ScheduledShutdown shutdown(m_schedule, m_view, m_clock, m_messages, m_power);
        m_date.setDateTime(Start.addSecs(2));
        m_box.setChecked(true);
        // Ticks at Start, +1 s and +2 s: the last meets the moment and calls the power control
        // once, and the one-second countdown stays because a power-off writes no text.
        for (int i = 0; i < 3; ++i) {
            shutdown.ShutdownTick();
            m_clock.advance(1000);
        }
        QCOMPARE(m_power.calls, 1);
        QCOMPARE(m_view.panels[3], CountdownText(1));
        QVERIFY(m_messages.messages.isEmpty());
        QVERIFY(m_box.isChecked());

        // At Start+3 s the refused power-off is not retried: the past moment is rejected and the
        // box cleared.
        shutdown.ShutdownTick();
        QCOMPARE(m_messages.messages, QStringList { Rejected });
        QVERIFY(!m_box.isChecked());
        QCOMPARE(m_power.calls, 1);
    }

    // A tick that comes late because the thread was busy (up to 60 s) still powers off
    // when the countdown was running; one later than that (the machine slept, the clock
    // jumped) and a moment moved into the past are refused, and the box is cleared.
    void lateTick_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("movedBySeconds");
        QTest::addColumn<int>("powerOffs");
        QTest::addColumn<QStringList>("messages");
        // The moment is Start+1 s: 2500 ms late lands 1.5 s past it and 61000 ms late exactly 60 s
        // past, and both still power off.
        QTest::newRow("skips the chosen second") << 2500 << 0 << 1 << QStringList();
        QTest::newRow("a minute late") << 61 * 1000 << 0 << 1 << QStringList();
        QTest::newRow("just over a minute late") << 62 * 1000 << 0 << 0 << QStringList { Rejected };
        QTest::newRow("woken hours later") << 5 * 3600 * 1000 << 0 << 0 << QStringList { Rejected };
        // Moved 60 s back, the moment is Start-59 s against a clock at Start+1 s, 60 s past like
        // the minute-late row, yet it is refused.
        QTest::newRow("moment moved into the past") << 1000 << -60 << 0 << QStringList { Rejected };
    }

    void lateTick()
    {
        QFETCH(int, lateMs);
        QFETCH(int, movedBySeconds);
        QFETCH(int, powerOffs);
        QFETCH(QStringList, messages);
        ScheduledShutdown shutdown(m_schedule, m_view, m_clock, m_messages, m_power);
        m_date.setDateTime(Start.addSecs(1));
        m_box.setChecked(true);
        shutdown.ShutdownTick();
        QCOMPARE(m_view.panels[3], CountdownText(1));
        m_date.setDateTime(m_date.dateTime().addSecs(movedBySeconds));
        m_clock.advance(lateMs);
        shutdown.ShutdownTick();
        QCOMPARE(m_power.calls, powerOffs);
        QCOMPARE(m_messages.messages, messages);
        QCOMPARE(m_box.isChecked(), messages.isEmpty());
        // A refused power-off is not tried again: the next tick finds the moment past.
        m_messages.messages.clear();
        // One second on, a refused power-off finds the moment past and rejects it once; after a
        // rejection the box is clear and nothing more is shown.
        m_clock.advance(1000);
        shutdown.ShutdownTick();
        QCOMPARE(m_power.calls, powerOffs);
        QCOMPARE(m_messages.messages, powerOffs ? QStringList { Rejected } : QStringList());
    }

    // The main window's timer drives the countdown for as long as the window exists,
    // shown or hidden.
    void mainWindowTimerCountsWhileHidden()
    {
        AppFixture fixture;
        fixture.clock.set(Start);
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        // Found by their object names; the timer must already run at one second once the program
        // starts.
        auto* timer = window->findChild<QTimer*>(QStringLiteral("时钟1"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        auto* date = window->findChild<QDateTimeEdit*>(QStringLiteral("日期框1"));
        auto* box = window->findChild<QCheckBox*>(QStringLiteral("选择框1"));
        QVERIFY(date && box);
        QCOMPARE(date->dateTime(), Start);
        QCOMPARE(date->displayFormat(), QStringLiteral("yyyy/MM/dd HH:mm:ss ddd"));
        QVERIFY(!box->isChecked());

        date->setDateTime(Start.addSecs(3));
        box->setChecked(true);
        window->hide();
        // Each tick moves the fake clock a second and emits the timer's timeout directly, so no
        // real second passes.
        const auto tick = [&] {
            fixture.clock.advance(1000);
            QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        };
        tick();
        QCOMPARE(window->statusPanel(3), CountdownText(2));
        tick();
        QCOMPARE(window->statusPanel(3), CountdownText(1));
        tick();
        // The third tick reaches Start+3 s, the moment, and powers off once without any message.
        QCOMPARE(fixture.power.calls, 1);
        QVERIFY(fixture.messages.messages.isEmpty());
    }

private:
    FakeClock m_clock;
    QCheckBox m_box;
    QDateTimeEdit m_date;
    // Edited and shown through the two boxes, as the main window does.
    ShutdownSchedule m_schedule;
    FakeEngineView m_view;
    FakeMessagePresenter m_messages;
    FakePowerControl m_power;
};

QTEST_MAIN(TestShutdown)
#include "test_shutdown.moc"
