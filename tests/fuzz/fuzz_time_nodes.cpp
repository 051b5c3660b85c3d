// Time-node generation from the editor's boxes as typed, and from a span of the day.
// Nodes are hour:minute of start + k × interval, ascending, within start and end, the
// filtered minutes left out; a span within the day gives HH:MM nodes of 00:00-23:59. The
// work stays bounded whatever is typed.

#include "core/base/text_helpers.h"
#include "fuzz_support.h"
#include "core/plans/time_nodes.h"

#include <optional>

namespace {

// A cap on the candidates keeps a typed hour such as 99999999 from building billions of
// nodes.
constexpr qsizetype kMaxNodes = 100000;
constexpr qint64 kLastMinuteOfDay = 23 * 60 + 59;

QString boxText(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return QString::number(in.ConsumeIntegralInRange(-1, 61));
    case 1:
        return QString::number(in.ConsumeIntegral<int>() >> in.ConsumeIntegralInRange(0, 31));
    default:
        return FuzzText(in, 16);
    }
}

struct NodePart
{
    qint64 value = 0;
    qsizetype digits = 0;
    bool negative = false;
};

// A node's hour or minute: an optional "-" and decimal digits.
std::optional<NodePart> nodePart(QStringView text)
{
    NodePart part;
    part.negative = text.startsWith(u'-');
    const QStringView digits = text.mid(part.negative ? 1 : 0);
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    part.digits = digits.size();
    bool ok = false;
    part.value = text.toLongLong(&ok);
    return ok ? std::optional(part) : std::nullopt;
}

void checkNodes(const QString& nodes, qint64 start, qint64 end, qint64 interval, qint64 filter)
{
    const qint64 n = filter < 0 ? -filter : filter;
    const bool withinDay = start >= 0 && end <= kLastMinuteOfDay;
    qint64 previous = start - 1;
    qsizetype count = 0;
    for (const QStringView node : QStringView(nodes).tokenize(u',')) {
        if (nodes.isEmpty())
            break;
        ++count;
        const qsizetype colon = node.indexOf(u':');
        const std::optional<NodePart> hour = nodePart(node.left(qMax<qsizetype>(colon, 0)));
        const std::optional<NodePart> minute = nodePart(node.mid(colon + 1));
        // Each part is two characters at least: "08", "-1"; a minute is no longer than "-59".
        FuzzCheck(colon > 0 && hour && minute && hour->digits + hour->negative >= 2
                && minute->digits + minute->negative >= 2 && minute->digits <= 2,
            "a node is hour:minute, each at least two characters", node);
        if (withinDay)
            FuzzCheck(
                !hour->negative && !minute->negative && hour->digits == 2 && hour->value <= 23 && minute->value <= 59,
                "a node of a span within the day is HH:MM of 00:00-23:59", node);
        const qint64 t = hour->value * 60 + minute->value;
        FuzzCheck(minute->value > -60 && minute->value < 60, "a node's minute is below 60", node);
        FuzzCheck(t > previous && t <= end, "nodes ascend within start and end", node);
        FuzzCheck((t - start) % interval == 0, "nodes fall on start + k × interval", node);
        FuzzCheck(n == 0 || minute->value % n != 0, "filtered minutes are left out", node);
        previous = t;
    }
    FuzzCheck(count <= kMaxNodes, "the number of nodes is bounded", QString::number(count));
    if (n == 0) {
        const qint64 span = (end - start) / interval + 1;
        FuzzCheck(count == qMin<qint64>(span, kMaxNodes), "without a filter every candidate is a node",
            QString::number(count));
    }
    if (count > 0) {
        FuzzCheck(CountPlannedRefreshes(nodes, QStringLiteral("101,102"), 0, 1) == 2 * count,
            "every listing at each node", QStringView(nodes).left(40));
        FuzzCheck(CountPlannedRefreshes(nodes, QString(), 3, 2) == 3 * count, "a batch at each node",
            QStringView(nodes).left(40));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);

    // A span of the day, as the arrow keys keep it.
    const qint64 dayStart = in.ConsumeIntegralInRange<qint64>(0, kLastMinuteOfDay);
    const qint64 dayEnd = in.ConsumeIntegralInRange<qint64>(dayStart, kLastMinuteOfDay);
    const qint64 dayInterval = in.ConsumeIntegralInRange<qint64>(1, 24 * 60);
    const qint64 dayFilter = in.ConsumeIntegralInRange<qint64>(-61, 61);
    checkNodes(GenerateTimeNodes(dayStart, dayEnd, dayInterval, dayFilter), dayStart, dayEnd, dayInterval, dayFilter);

    // The boxes as typed.
    QStringList boxes;
    for (int i = 0; i < 6; ++i)
        boxes.append(boxText(in));
    const TimeNodeGeneration g
        = GenerateTimeNodesFromInputs(boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5]);
    const qint64 start = qint64(NumberFromText(boxes[0])) * 60 + NumberFromText(boxes[1]);
    const qint64 end = qint64(NumberFromText(boxes[2])) * 60 + NumberFromText(boxes[3]);
    const qint64 interval = NumberFromText(boxes[4]);
    if (start >= end) {
        FuzzCheck(g.message == QStringLiteral("请正确填写开始时间和结束时间") && g.nodes.isEmpty(),
            "start not before end is refused", g.message);
    } else if (interval < 1) {
        FuzzCheck(g.message == QStringLiteral("间隔时间不能小于1分钟") && g.nodes.isEmpty(),
            "an interval below a minute is refused", g.message);
    } else {
        FuzzCheck(g.message.isEmpty(), "valid boxes give nodes, no message", g.message);
        checkNodes(g.nodes, start, end, interval, NumberFromText(boxes[5]));
    }

    // Typed lists: every piece between commas counts, empty ones too.
    const qint64 perNode = in.ConsumeIntegral<int>();
    const QString ids = FuzzText(in, 32);
    const QString times = QString::fromUtf8(FuzzRest(in));
    const qint64 nodeCount = times.isEmpty() ? 0 : times.split(u',').size();
    const qint64 idCount = ids.isEmpty() ? 0 : ids.split(u',').size();
    FuzzCheck(CountPlannedRefreshes(times, ids, perNode, 1) == nodeCount * idCount, "mode 1 counts nodes × IDs");
    FuzzCheck(CountPlannedRefreshes(times, ids, perNode, 2) == nodeCount * perNode, "mode 2 counts nodes × batch");
    FuzzCheck(CountPlannedRefreshes(times, ids, perNode, 0) == -1, "another mode counts -1");
    return 0;
}
