#include "base/Exceptions.h"

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8()) {}

EListError EListError::IndexOutOfBounds(int index)
{
    return EListError(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index));
}

EIntfCastError::EIntfCastError()
    : Exception(QStringLiteral("Interface はサポートされていません")) {}

EAssertionFailed::EAssertionFailed(const QString& text, const char* file, int line)
    : Exception(QStringLiteral("%1 (%2, %3 行)").arg(text, QString::fromUtf8(file)).arg(line)) {}
