// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/ErrnoText.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace {
struct Phrase {
    int errnum;
    const char* text;  // UTF-8
};

// The errors that reach a camera recorder: devices that are busy, gone or
// refused, files that cannot be made or written, and the sound and video
// servers' connections.
constexpr Phrase kPhrases[] = {
    {EPERM, "操作が許可されていません"},
    {ENOENT, "ファイルまたはフォルダーがありません"},
    {EINTR, "処理が中断されました"},
    {EIO, "入出力エラーです"},
    {ENXIO, "デバイスまたはアドレスがありません"},
    {EAGAIN, "リソースが一時的に使えません"},
    {ENOMEM, "メモリが足りません"},
    {EACCES, "アクセスが拒否されました"},
    {EBUSY, "デバイスまたはリソースが使用中です"},
    {EEXIST, "ファイルが既にあります"},
    {ENODEV, "デバイスが見つかりません"},
    {ENOTDIR, "フォルダーではありません"},
    {EISDIR, "フォルダーです"},
    {EINVAL, "引数が正しくありません"},
    {ENFILE, "システムで開いているファイルが多すぎます"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ETXTBSY, "ファイルが使用中です"},
    {EFBIG, "ファイルが大きすぎます"},
    {ENOSPC, "ディスクに空きがありません"},
    {EROFS, "読み取り専用のファイルシステムです"},
    {EPIPE, "接続が切れました"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {ELOOP, "シンボリックリンクが多すぎます"},
    {ENOTSUP, "この操作はサポートされていません"},
    {ECONNREFUSED, "接続が拒否されました"},
    {ECONNRESET, "接続がリセットされました"},
    {ETIMEDOUT, "時間切れです"},
    {EHOSTUNREACH, "ホストに到達できません"},
    {ESTALE, "ファイルハンドルが古くなっています"},
    {EDQUOT, "ディスク使用量の上限を超えました"},
    {ENOMEDIUM, "メディアがありません"},
};

const char* PhraseOf(int errnum)
{
    for (const Phrase& p : kPhrases)
        if (p.errnum == errnum)
            return p.text;
    return nullptr;
}

// strerror in the C locale: the system's English words, whatever the desktop's.
QString CLocaleText(int errnum)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c ? QString::fromLocal8Bit(strerror_l(errnum, c)) : QString();
}
}  // namespace

QString ErrnoText(int errnum)
{
    if (const char* text = PhraseOf(errnum))
        return QString::fromUtf8(text);
    return QStringLiteral("システムのエラーです (エラー番号 %1)").arg(errnum);
}

const std::vector<int>& ErrnoTextNumbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> out;
        for (const Phrase& p : kPhrases)
            out.push_back(p.errnum);
        return out;
    }();
    return numbers;
}

int ErrnoOfText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    for (const Phrase& p : kPhrases) {
        if (trimmed == QString::fromUtf8(p.text) || trimmed == CLocaleText(p.errnum) ||
            trimmed == QString::fromLocal8Bit(std::strerror(p.errnum)))
            return p.errnum;
    }
    return 0;
}
