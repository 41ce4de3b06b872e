// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LogCapture.h"
#include <QLoggingCategory>
#include <QMutexLocker>

LogCapture::LogCapture(const QString& rules)
{
    QLoggingCategory::setFilterRules(rules);
    active_ = this;
    previous_ = qInstallMessageHandler(&LogCapture::Handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    active_ = nullptr;
    QLoggingCategory::setFilterRules(QString());
}

std::vector<LogLine> LogCapture::Lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

int LogCapture::Find(const QString& category, const QString& text, int from) const
{
    const std::vector<LogLine> lines = Lines();
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[size_t(i)].category == category && lines[size_t(i)].text.contains(text))
            return i;
    return -1;
}

QString LogCapture::Dump() const
{
    QString all;
    for (const LogLine& line : Lines())
        all += line.category + QStringLiteral(": ") + line.text + QLatin1Char('\n');
    return all;
}

void LogCapture::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    if (!category.startsWith(QStringLiteral("kestrova.")))
        return;
    QMutexLocker lock(&active_->mutex_);
    active_->lines_.push_back({category, type, text});
}
