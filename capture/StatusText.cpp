// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/StatusText.h"
#include "base/ErrnoText.h"
#include <QFileInfo>

namespace {
// A failure code as the status log shows it: "$" and eight hex digits.
QString Code(HRESULT code)
{
    return QStringLiteral("$%1").arg(uint32_t(code), 8, 16, QLatin1Char('0')).toUpper();
}
}  // namespace

QString FailureText(const MediaFailure& failure, FailingPart part, const QString& name)
{
    switch (part) {
    case FailingPart::File:
        if (failure.code == HR_DISK_FULL)
            return QStringLiteral("ディスクがいっぱいです: %1").arg(name);
        return QStringLiteral("ファイルのエラー: %1 (%2)").arg(failure.message, Code(failure.code));
    case FailingPart::Camera:
        return QStringLiteral("カメラのエラー: %1: %2 (%3)").arg(name, failure.message, Code(failure.code));
    case FailingPart::Microphone:
        return QStringLiteral("オーディオデバイスのエラー: %1: %2 (%3)").arg(name, failure.message, Code(failure.code));
    case FailingPart::Other:
        break;
    }
    return QStringLiteral("録画エラー: %1 (%2)").arg(failure.message, Code(failure.code));
}

QString PreviewFailureText(HRESULT code)
{
    return QStringLiteral("プレビューを表示できません (%1)").arg(Code(code));
}

QString IncompleteFileText(const QString& path)
{
    return QStringLiteral("ファイルを最後まで書き込めませんでした: %1").arg(path);
}

QString RepairedText(const QString& path, double seconds)
{
    return QStringLiteral("前回の録画を修復しました: %1 (%2 秒)").arg(path).arg(seconds, 0, 'f', 1);
}

QString NotRepairedText(const QString& path, const QString& why)
{
    return QStringLiteral("前回の録画を修復できませんでした: %1 (%2)").arg(path, why);
}

QString UnopenedFileReason(FileLock::Refusal why)
{
    switch (why) {
    case FileLock::Refusal::Missing:
        return QStringLiteral("ファイルがありません");
    case FileLock::Refusal::NotRegular:
        return QStringLiteral("通常のファイルではありません");
    case FileLock::Refusal::ThroughLink:
        return QStringLiteral("シンボリックリンクを経由するパスです");
    case FileLock::Refusal::None:
    case FileLock::Refusal::Unreadable:
        break;
    }
    return QStringLiteral("ファイルを開けません");
}

QString RepairFailureReason(AsfRepairFailure failure)
{
    switch (failure) {
    case AsfRepairFailure::Write:
        return QStringLiteral("ファイルに書き込めません");
    case AsfRepairFailure::DiskFull:
        return QStringLiteral("ディスクがいっぱいです");
    case AsfRepairFailure::Replaced:
        return QStringLiteral("修復中にファイルが置き換えられました");
    case AsfRepairFailure::Open:
        return QStringLiteral("ファイルを開けません");
    case AsfRepairFailure::None:
    case AsfRepairFailure::Content:
        break;
    }
    return QStringLiteral("修復できる録画ファイルではありません");
}

QString FramesLostText(std::uint64_t lost)
{
    return QStringLiteral("フレームが欠落しています (欠落 %1)").arg(lost);
}

QString DeviceSilentText(FailingPart part, const QString& device)
{
    return part == FailingPart::Camera
               ? QStringLiteral("カメラから映像が届いていません: %1 (録画は続いています)").arg(device)
               : QStringLiteral("オーディオデバイスから音声が届いていません: %1 (録画は続いています)").arg(device);
}

QString DeviceBackText(FailingPart part, const QString& device)
{
    return part == FailingPart::Camera ? QStringLiteral("カメラの映像が戻りました: %1").arg(device)
                                       : QStringLiteral("オーディオデバイスの音声が戻りました: %1").arg(device);
}

namespace {
QString PartName(FailingPart part)
{
    return part == FailingPart::Camera ? QStringLiteral("カメラ") : QStringLiteral("オーディオデバイス");
}
}  // namespace

QString DeviceDisconnectedText(FailingPart part, const QString& device)
{
    return QStringLiteral("%1の接続が切れました: %2 (録画は続いています。接続し直すと続きを録画します)")
        .arg(PartName(part), device);
}

QString DeviceReconnectedText(FailingPart part, const QString& device)
{
    return QStringLiteral("%1が戻りました: %2").arg(PartName(part), device);
}

QString DeviceBackWithoutFormatText(FailingPart part, const QString& device)
{
    return QStringLiteral("%1が戻りましたが、選んだ形式では使えません: %2 (録画は続いています)").arg(PartName(part), device);
}

QString MicrophoneSilentText(const QString& device)
{
    return QStringLiteral("オーディオデバイスから音が入っていません: %1 (ミュートや選んだデバイスを確かめてください)")
        .arg(device);
}

QString MicrophoneSoundBackText(const QString& device)
{
    return QStringLiteral("オーディオデバイスから音が入るようになりました: %1").arg(device);
}

QString FileMovedText(const QString& from, const QString& to)
{
    return QFileInfo(from).absolutePath() == QFileInfo(to).absolutePath()
               ? QStringLiteral("録画中のファイルの名前が変更されました: %1 (録画はこのファイルに続けます)").arg(to)
               : QStringLiteral("録画中のファイルが移動されました: %1 (録画はこのファイルに続けます)").arg(to);
}

QString FileLostText(const QString& lost, bool folderGone, const QString& to)
{
    return (folderGone ? QStringLiteral("録画中のファイルのフォルダーが削除されました: %1 (録画は始めから %2 に保存します)")
                       : QStringLiteral("録画中のファイルが削除されました: %1 (録画は始めから %2 に保存します)"))
        .arg(lost, to);
}

QString FileNotSavedText(const QString& lost, int errnum)
{
    return QStringLiteral("録画中のファイルが削除されました: %1 (録画を保存するファイルを作れません: %2)")
        .arg(lost, ErrnoText(errnum));
}

QString RecordingSummaryText(double seconds, std::uint64_t frames, std::uint64_t lost, double pictureGap,
                             double soundGap, const QString& elsewhere)
{
    QString text = QStringLiteral("%1 秒、%2 フレーム、欠落 %3").arg(seconds, 0, 'f', 1).arg(frames).arg(lost);
    // A stretch is worth saying from a tenth of a second.
    if (pictureGap >= 0.05)
        text += QStringLiteral("、映像の途切れ %1 秒").arg(pictureGap, 0, 'f', 1);
    if (soundGap >= 0.05)
        text += QStringLiteral("、音声の途切れ %1 秒").arg(soundGap, 0, 'f', 1);
    if (!elsewhere.isEmpty())
        text += QStringLiteral("、保存先 %1").arg(elsewhere);
    return text;
}
