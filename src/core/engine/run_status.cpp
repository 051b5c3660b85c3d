/*
 * Maps the run's control state and sign-in to one of four shown states and their Chinese labels,
 * and holds the last pass time and the unsaved-counts flag, emitting changed only when one of them
 * really differs.
 */
#include "core/engine/run_status.h"

RunShown ShownRunState(RunControl::State state, bool signedOut)
{
    // A lost sign-in wins over every control state, so a Running run with signedOut true shows
    // SignedOut.
    if (signedOut)
        return RunShown::SignedOut;
    switch (state) {
    case RunControl::State::Running:
        return RunShown::Running;
    case RunControl::State::Stopping:
        return RunShown::Stopping;
    case RunControl::State::Stopped:
        break;
    }
    return RunShown::Stopped;
}

QString RunShownText(RunShown shown)
{
    switch (shown) {
    case RunShown::Running:
        return QStringLiteral("任务执行中");
    case RunShown::Stopping:
        return QStringLiteral("正在停止…");
    case RunShown::SignedOut:
        return QStringLiteral("未登录账号");
    case RunShown::Stopped:
        break;
    }
    return QStringLiteral("任务已经停止");
}

void RunStatus::setLastPass(const QDateTime& at)
{
    if (at == m_lastPass)
        return;
    m_lastPass = at;
    emit changed();
}

void RunStatus::setCountsUnsaved(bool unsaved)
{
    if (unsaved == m_countsUnsaved)
        return;
    m_countsUnsaved = unsaved;
    emit changed();
}
