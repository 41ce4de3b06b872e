// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Exceptions.h"

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8()) {}

EListError EListError::IndexOutOfBounds(int index)
{
    return EListError(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index));
}

EIntfCastError::EIntfCastError()
    : Exception(QStringLiteral("Interface はサポートされていません")) {}

EDeviceError::EDeviceError(const QString& device, const QString& reason)
    : Exception(QStringLiteral("デバイスを開けません: %1 (%2)").arg(device, reason)) {}

namespace {
QString BaseName(const char* path)
{
    const QString p = QString::fromUtf8(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}
}  // namespace

EAssertionFailed::EAssertionFailed(const QString& text, const char* file, int line)
    : Exception(QStringLiteral("%1 (%2, %3 行)").arg(text, BaseName(file)).arg(line)) {}
