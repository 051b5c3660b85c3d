// "保存方案" with 10,000 listing IDs pasted as people paste them (one per line, "，", "、",
// blanks), answered "是": the question, the tidying and the save into a data.mdb on disk,
// through the real plan editor (offscreen), and apart from it the ID box taking the tidied
// list to show (one long line to lay out, as when a plan of that size is opened). Prints
// each run, the medians and the worst.
//
//   bench_tidy_ids [--ids N] [--runs N]
#include "core/base/portal_hosts.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/plan_editor_window.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/temp_data_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    int ids = 10000;
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--ids") == 0)
            ids = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    static const char16_t* const separators[] = { u"\n", u"，", u"、", u", ", u"\r\n", u" ,\t" };
    QString pasted;
    for (int i = 0; i < ids; ++i) {
        if (i > 0)
            pasted += QString::fromUtf16(separators[i % 6]);
        pasted += QString::number(3050001 + 13 * i);
    }

    QList<qint64> times;
    QList<qint64> displays;
    for (int run = 1; run <= runs; ++run) {
        TempDataDir dir;
        FakeClock clock;
        PlanStore store(clock);
        store.OpenPlanStore(dir.databasePath());
        SettingsFile settings(dir.settingsPath());
        FakeMessagePresenter messages;
        const PortalHosts hosts;
        PlanEditorWindow editor({}, store, settings, messages, hosts, [](const QString&) { return QString(); });
        editor.show();
        editor.findChild<QLineEdit*>(QStringLiteral("编辑框方案名称"))->setText(QStringLiteral("全部房源"));
        editor.findChild<QPlainTextEdit*>(QStringLiteral("编辑框编号"))->setPlainText(pasted);
        editor.findChild<QPlainTextEdit*>(QStringLiteral("编辑框时间"))->setPlainText(QStringLiteral("08:00,12:00"));
        editor.findChild<QRadioButton*>(QStringLiteral("单选框定点刷新"))->setChecked(true);
        auto* save = editor.findChild<QPushButton*>(QStringLiteral("按钮保存方案"));
        QElapsedTimer timer;
        timer.start();
        save->click();
        const qint64 total = timer.elapsed();
        // The box's share: the same text laid out once more in the same box.
        auto* box = editor.findChild<QPlainTextEdit*>(QStringLiteral("编辑框编号"));
        const QString shown = box->toPlainText();
        box->clear();
        timer.restart();
        box->setPlainText(shown);
        const qint64 display = timer.elapsed();
        const qint64 ms = std::max<qint64>(0, total - display);
        const bool ok = messages.messages == QStringList { QStringLiteral("保存成功") }
            && messages.questions.size() == 1 && store.LoadPlan(QStringLiteral("全部房源")).id.count(u',') == ids - 1;
        std::printf("run %d: tidy and save %lld ms, the box showing the tidied list %lld ms%s\n", run,
            static_cast<long long>(ms), static_cast<long long>(display), ok ? "" : " (not saved as expected)");
        times.append(ok ? ms : -1);
        displays.append(display);
    }
    std::sort(times.begin(), times.end());
    std::sort(displays.begin(), displays.end());
    std::printf("保存方案 with %d pasted IDs, tidied: tidy and save median %lld ms, worst %lld ms; "
                "the box showing them median %lld ms\n",
        ids, static_cast<long long>(times.at(times.size() / 2)), static_cast<long long>(times.last()),
        static_cast<long long>(displays.at(displays.size() / 2)));
    return times.first() < 0 ? 1 : 0;
}
