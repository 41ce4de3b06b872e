// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Collects what the program logs under "kestrova.*" while it lives, as a
// user's log file would hold it.

#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <vector>

struct LogLine {
    QString category;
    QtMsgType type;
    QString text;
};

class LogCapture {
public:
    // `rules`: QT_LOGGING_RULES as a user sets them; empty: the program's defaults.
    explicit LogCapture(const QString& rules);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    // The index of the first line of `category` containing `text` at or
    // after `from`, or -1.
    int Find(const QString& category, const QString& text, int from = 0) const;
    // Every line, "category: text".
    QString Dump() const;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    static inline LogCapture* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    std::vector<LogLine> lines_;
};
