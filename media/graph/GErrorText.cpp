// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/GErrorText.h"

#include "base/ErrnoText.h"
#include "media/graph/MediaError.h"

namespace {
struct CodePhrase {
    int code;
    const char* text;  // UTF-8
};

// GST_CORE_ERROR: the framework itself.
constexpr CodePhrase kCore[] = {
    {GST_CORE_ERROR_FAILED, "メディア処理に失敗しました"},
    {GST_CORE_ERROR_TOO_LAZY, "メディア処理が実装されていません"},
    {GST_CORE_ERROR_NOT_IMPLEMENTED, "この機能は実装されていません"},
    {GST_CORE_ERROR_STATE_CHANGE, "状態を切り替えられません"},
    {GST_CORE_ERROR_PAD, "要素の接続に失敗しました"},
    {GST_CORE_ERROR_THREAD, "スレッドを開始できません"},
    {GST_CORE_ERROR_NEGOTIATION, "要素の間でメディアの形式が決まりません"},
    {GST_CORE_ERROR_EVENT, "イベントを処理できません"},
    {GST_CORE_ERROR_SEEK, "シークできません"},
    {GST_CORE_ERROR_CAPS, "メディアの形式を処理できません"},
    {GST_CORE_ERROR_TAG, "タグを処理できません"},
    {GST_CORE_ERROR_MISSING_PLUGIN, "必要なプラグインがインストールされていません"},
    {GST_CORE_ERROR_CLOCK, "クロックのエラーです"},
    {GST_CORE_ERROR_DISABLED, "この機能は無効になっています"},
};

// GST_LIBRARY_ERROR: a library an element uses.
constexpr CodePhrase kLibrary[] = {
    {GST_LIBRARY_ERROR_FAILED, "ライブラリの処理に失敗しました"},
    {GST_LIBRARY_ERROR_TOO_LAZY, "ライブラリの処理が実装されていません"},
    {GST_LIBRARY_ERROR_INIT, "ライブラリを初期化できません"},
    {GST_LIBRARY_ERROR_SHUTDOWN, "ライブラリを終了できません"},
    {GST_LIBRARY_ERROR_SETTINGS, "ライブラリを設定できません"},
    {GST_LIBRARY_ERROR_ENCODE, "ライブラリでエンコードできません"},
};

// GST_RESOURCE_ERROR: a device, a file, a server.
constexpr CodePhrase kResource[] = {
    {GST_RESOURCE_ERROR_FAILED, "リソースを使えません"},
    {GST_RESOURCE_ERROR_TOO_LAZY, "リソースの処理が実装されていません"},
    {GST_RESOURCE_ERROR_NOT_FOUND, "リソースが見つかりません"},
    {GST_RESOURCE_ERROR_BUSY, "リソースが使用中です"},
    {GST_RESOURCE_ERROR_OPEN_READ, "読み取り用に開けません"},
    {GST_RESOURCE_ERROR_OPEN_WRITE, "書き込み用に開けません"},
    {GST_RESOURCE_ERROR_OPEN_READ_WRITE, "読み書き用に開けません"},
    {GST_RESOURCE_ERROR_CLOSE, "閉じられません"},
    {GST_RESOURCE_ERROR_READ, "読み取れません"},
    {GST_RESOURCE_ERROR_WRITE, "書き込めません"},
    {GST_RESOURCE_ERROR_SEEK, "シークできません"},
    {GST_RESOURCE_ERROR_SYNC, "ディスクに書き出せません"},
    {GST_RESOURCE_ERROR_SETTINGS, "設定を読み書きできません"},
    {GST_RESOURCE_ERROR_NO_SPACE_LEFT, "空き容量がありません"},
    {GST_RESOURCE_ERROR_NOT_AUTHORIZED, "アクセスが許可されていません"},
};

// GST_STREAM_ERROR: the data that flows.
constexpr CodePhrase kStream[] = {
    {GST_STREAM_ERROR_FAILED, "ストリームの処理に失敗しました"},
    {GST_STREAM_ERROR_TOO_LAZY, "ストリームの処理が実装されていません"},
    {GST_STREAM_ERROR_NOT_IMPLEMENTED, "ストリームの機能が実装されていません"},
    {GST_STREAM_ERROR_TYPE_NOT_FOUND, "データの種類が分かりません"},
    {GST_STREAM_ERROR_WRONG_TYPE, "データの種類が違います"},
    {GST_STREAM_ERROR_CODEC_NOT_FOUND, "コーデックがインストールされていません"},
    {GST_STREAM_ERROR_DECODE, "デコードできません"},
    {GST_STREAM_ERROR_ENCODE, "エンコードできません"},
    {GST_STREAM_ERROR_DEMUX, "ストリームを分離できません"},
    {GST_STREAM_ERROR_MUX, "ストリームを多重化できません"},
    {GST_STREAM_ERROR_FORMAT, "データの形式が正しくありません"},
    {GST_STREAM_ERROR_DECRYPT, "復号できません"},
    {GST_STREAM_ERROR_DECRYPT_NOKEY, "復号の鍵がありません"},
};

template <std::size_t N>
QString Find(const CodePhrase (&table)[N], int code)
{
    for (const CodePhrase& p : table)
        if (p.code == code)
            return QString::fromUtf8(p.text);
    return QString();
}
}  // namespace

QString GstErrorCodeText(GQuark domain, int code)
{
    if (domain == GST_CORE_ERROR)
        return Find(kCore, code);
    if (domain == GST_LIBRARY_ERROR)
        return Find(kLibrary, code);
    if (domain == GST_RESOURCE_ERROR)
        return Find(kResource, code);
    if (domain == GST_STREAM_ERROR)
        return Find(kStream, code);
    return QString();
}

QString GErrorText(const GError* error)
{
    if (!error)
        return DescribeHResult(E_FAIL);
    if (error->message) {
        if (const int errnum = ErrnoOfText(QString::fromUtf8(error->message)))
            return ErrnoText(errnum);
    }
    const QString phrase = GstErrorCodeText(error->domain, error->code);
    return phrase.isEmpty() ? DescribeHResult(HResultFromGError(error)) : phrase;
}

QString GErrorText(const GError* error, const char* debug)
{
    const bool write = error && error->domain == GST_RESOURCE_ERROR &&
                       (error->code == GST_RESOURCE_ERROR_WRITE || error->code == GST_RESOURCE_ERROR_SYNC ||
                        error->code == GST_RESOURCE_ERROR_CLOSE || error->code == GST_RESOURCE_ERROR_SEEK);
    if (write && debug) {
        // The reason is the debug text's last part, after its last ": ".
        const QString text = QString::fromUtf8(debug).trimmed();
        const int cut = text.lastIndexOf(QStringLiteral(": "));
        if (const int errnum = ErrnoOfText(cut >= 0 ? text.mid(cut + 2) : text))
            return ErrnoText(errnum);
    }
    return GErrorText(error);
}
