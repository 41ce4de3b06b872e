// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ProgramWindows.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QSlider>

// Judges the main window by its buttons, its slider and its status log. The log's summary lines
// are recognised by one parser, which serves both to read the last take's summary and to drop
// summaries, so that a stop line counts as the last line even with its summary after it.
bool Idle(const TF_Main& w)
{
    return w.B_Start->isEnabled() && !w.B_Stop->isEnabled() && w.TB_Comp->isEnabled();
}

bool ClickStopAndWait(TF_Main& w)
{
    w.B_Stop->click();
    // Keeps processing events while it polls, so the window can carry on with the stop.
    return QTest::qWaitFor(
        [&w] {
            const QStringList lines = StatusWithoutSummary(w);
            return Idle(w) && !lines.isEmpty() && lines.constLast() == QStringLiteral("録画停止");
        },
        30000);
}

std::optional<RecordingSummary> ParseRecordingSummary(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d+\\.\\d) 秒、(\\d+) フレーム、欠落 (\\d+)(?:、映像の途切れ (\\d+\\.\\d) 秒)?(?:、音声の途切れ (\\d+\\.\\d) 秒)?"
        "(?:、保存先 (.+))?$"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // An optional part that is absent captures an empty string, which converts to 0: "10.0 秒、300
    // フレーム、欠落 0" gives 10.0, 300, 0, 0, 0 and an empty file.
    return RecordingSummary{m.captured(1).toDouble(), m.captured(2).toInt(), m.captured(3).toInt(),
                            m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6)};
}

QStringList StatusWithoutSummary(const TF_Main& w)
{
    QStringList lines = w.StatusLines();
    lines.removeIf([](const QString& line) { return ParseRecordingSummary(line).has_value(); });
    return lines;
}

std::optional<RecordingSummary> LastRecordingSummary(const TF_Main& w)
{
    const QStringList lines = w.StatusLines();
    const qsizetype stop = lines.lastIndexOf(QStringLiteral("録画停止"));
    // With the stop line at index 4 of 5 lines, 4 + 1 < 5 fails and nothing is returned.
    return stop >= 0 && stop + 1 < lines.size() ? ParseRecordingSummary(lines[stop + 1]) : std::nullopt;
}
