// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/MediaError.h"
#include "media/graph/GErrorText.h"
#include "media/gst/GstPtr.h"

namespace {
QString Text(const QString& description, HRESULT code)
{
    const QString hex = QStringLiteral("%1").arg(uint32_t(code), 8, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1 ($%2).").arg(description, hex);
}
}  // namespace

EMediaError::EMediaError(const QString& description, HRESULT code)
    : Exception(Text(description, code)), code_(code) {}

EMediaError EMediaError::FromGError(const GError* error)
{
    // The element's own message is in the log (MessageReport); the user
    // reads the phrase for what went wrong.
    return EMediaError(GErrorText(error).left(255), HResultFromGError(error));
}

HRESULT HResultFromGError(const GError* error)
{
    if (!error)
        return E_FAIL;
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND: return HR_PATH_NOT_FOUND;
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return HR_ACCESS_DENIED;
        case GST_RESOURCE_ERROR_BUSY: return HR_BUSY;
        case GST_RESOURCE_ERROR_NO_SPACE_LEFT: return HR_DISK_FULL;
        case GST_RESOURCE_ERROR_READ: return HR_READ_FAULT;
        case GST_RESOURCE_ERROR_WRITE:
        case GST_RESOURCE_ERROR_SYNC:
        case GST_RESOURCE_ERROR_CLOSE: return HR_WRITE_FAULT;
        default: return E_FAIL;
        }
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_TYPE_NOT_FOUND: return VFW_E_NO_ACCEPTABLE_TYPES;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND: return VFW_E_CANNOT_CONNECT;
        default: return E_FAIL;
        }
    }
    if (error->domain == GST_CORE_ERROR) {
        switch (error->code) {
        case GST_CORE_ERROR_NEGOTIATION: return VFW_E_NO_ACCEPTABLE_TYPES;
        case GST_CORE_ERROR_MISSING_PLUGIN: return VFW_E_CANNOT_CONNECT;
        default: return E_FAIL;
        }
    }
    return E_FAIL;
}

QString DescribeHResult(HRESULT code)
{
    switch (uint32_t(code)) {
    case uint32_t(HR_PATH_NOT_FOUND): return QStringLiteral("パスが見つかりません");
    case uint32_t(HR_ACCESS_DENIED): return QStringLiteral("アクセスが拒否されました");
    case uint32_t(HR_BUSY): return QStringLiteral("リソースが使用中です");
    case uint32_t(HR_DISK_FULL): return QStringLiteral("ディスクの空き容量が足りません");
    case uint32_t(HR_READ_FAULT): return QStringLiteral("デバイスから読み取れません");
    case uint32_t(HR_WRITE_FAULT): return QStringLiteral("デバイスに書き込めません");
    case uint32_t(HR_SHARING_VIOLATION): return QStringLiteral("ファイルは別の処理が使用中です");
    case uint32_t(VFW_E_NO_ACCEPTABLE_TYPES): return QStringLiteral("ピンの間に共通のメディアタイプがありません");
    case uint32_t(VFW_E_CANNOT_CONNECT): return QStringLiteral("接続に使える中間フィルターの組み合わせが見つかりません");
    case uint32_t(VFW_E_INVALIDMEDIATYPE): return QStringLiteral("メディアタイプが正しくありません");
    case uint32_t(E_INVALIDARG): return QStringLiteral("引数が正しくありません");
    case uint32_t(E_POINTER): return QStringLiteral("ポインターが正しくありません");
    case uint32_t(E_NOINTERFACE): return QStringLiteral("インターフェイスがサポートされていません");
    case uint32_t(E_OUTOFMEMORY): return QStringLiteral("メモリが足りません");
    case uint32_t(E_UNEXPECTED): return QStringLiteral("予期しないエラーです");
    default: return QStringLiteral("原因不明のエラーです");
    }
}

QString MessageReport(GstMessage* message)
{
    const bool error = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    const bool warning = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING;
    if (!error && !warning)
        return QString();
    GError* raw = nullptr;
    gchar* rawDebug = nullptr;
    if (error)
        gst_message_parse_error(message, &raw, &rawDebug);
    else
        gst_message_parse_warning(message, &raw, &rawDebug);
    const gst::Error reported(raw);
    const gst::String debug(rawDebug);
    const gst::String path(GST_MESSAGE_SRC(message) ? gst_object_get_path_string(GST_MESSAGE_SRC(message)) : nullptr);
    QString report = QStringLiteral("%1: %2")
                         .arg(path ? QString::fromUtf8(path.get()) : QStringLiteral("?"),
                              reported && reported->message ? QString::fromUtf8(reported->message) : QStringLiteral("?"));
    if (reported)
        report += QStringLiteral(" [%1 %2]").arg(QString::fromUtf8(g_quark_to_string(reported->domain))).arg(reported->code);
    if (debug)
        report += QStringLiteral("\n  debug: %1").arg(QString::fromUtf8(debug.get()));
    return report;
}
