// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Guid.h"

std::optional<Guid> Guid::FromString(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        t = t.mid(1, t.size() - 2);
    if (t.size() != 36 || t[8] != QLatin1Char('-') || t[13] != QLatin1Char('-') ||
        t[18] != QLatin1Char('-') || t[23] != QLatin1Char('-'))
        return std::nullopt;
    const QString hex = QString(t).remove(QLatin1Char('-'));
    if (hex.size() != 32)
        return std::nullopt;
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        b[i] = uint8_t(hex.mid(i * 2, 2).toUInt(&ok, 16));
        if (!ok)
            return std::nullopt;
    }
    Guid g;
    g.data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    g.data2 = uint16_t(b[4] << 8 | b[5]);
    g.data3 = uint16_t(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = b[8 + i];
    return g;
}

QString Guid::ToString() const
{
    QString s = QStringLiteral("{%1-%2-%3-").arg(data1, 8, 16, QLatin1Char('0'))
                    .arg(data2, 4, 16, QLatin1Char('0')).arg(data3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(data4[i], 2, 16, QLatin1Char('0'));
    }
    s += QLatin1Char('}');
    return s.toUpper();
}
