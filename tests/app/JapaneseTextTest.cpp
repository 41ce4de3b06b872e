// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the program composes itself are punctuated in Japanese: 。 ends
// a sentence, ？ a question, 、 sets figures apart, and no ASCII ".", "?" or
// "," follows a Japanese character. The texts it was given (labels,
// messages, a failure code's " ($80004005)." ending, format rows) keep their
// form; their own tests hold them byte for byte.
#include "app/HelpText.h"
#include "base/Exceptions.h"
#include "base/JapaneseText.h"
#include "capture/StatusText.h"
#include "forms/Application.h"
#include "forms/SaveDialog.h"
#include "media/graph/MediaError.h"
#include "media/render/RecordingOverlay.h"
#include "tests/support/ModalWatcher.h"
#include "xmldom/XMLDocument.h"
#include <QPushButton>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>

namespace {

// Each text, with where it has an ASCII mark after Japanese.
void ExpectJapanesePunctuation(const QStringList& texts)
{
    for (const QString& text : texts)
        EXPECT_EQ(AsciiMarkAfterJapanese(text), -1) << text.toStdString();
}

}  // namespace

// What the default error handler shows: the error's text with the full stop
// it adds, 。 after Japanese; a text that ends in a failure code or in a
// bracket stays as it is.
TEST(JapaneseText, ErrorBoxesEndInAJapaneseFullStop)
{
    const struct {
        std::function<void()> raise;
        const char* ending;
    } cases[] = {
        {[] { throw EIntfCastError(); }, "Interface はサポートされていません。"},
        {[] { throw std::runtime_error("basic_string::_M_create"); }, "予期しないエラーが発生しました。"},
        {[] { TXMLDocument("<profile").SetActive(true); }, "列)"},
        {[] { throw EListError::IndexOutOfBounds(0); }, "範囲を超えています (0)"},
        {[] { throw EDeviceError(QStringLiteral("USB Camera"), QStringLiteral("使用中です")); }, "(使用中です)"},
        {[] { throw EMediaError(DescribeHResult(E_FAIL), E_FAIL); }, " ($80004005)."},
    };
    for (const auto& c : cases) {
        ModalWatcher watcher;
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, &button, Handler(c.raise));
        button.click();
        ASSERT_EQ(watcher.BoxTexts().size(), 1) << c.ending;
        const QString shown = watcher.BoxTexts().first();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.ending))) << shown.toStdString();
        ExpectJapanesePunctuation({shown});
    }
}

// The overwrite question, the summary after a stop, the status log's other
// lines, the overlay and the help.
TEST(JapaneseText, ComposedTextsUseJapanesePunctuation)
{
    EXPECT_EQ(OverwriteQuestion(QStringLiteral("take.wmv")),
              QStringLiteral("take.wmv は既に存在します。\n置き換えますか？"));
    EXPECT_EQ(RecordingSummaryText(22.2, 665, 0), QStringLiteral("22.2 秒、665 フレーム、欠落 0"));
    EXPECT_EQ(RecordingSummaryText(22.2, 665, 3, 4.0, 2.5),
              QStringLiteral("22.2 秒、665 フレーム、欠落 3、映像の途切れ 4.0 秒、音声の途切れ 2.5 秒"));

    const QString device = QStringLiteral("USB Microphone");
    const MediaFailure failure{E_FAIL, QStringLiteral("mic"), DescribeHResult(E_FAIL)};
    QStringList texts;
    for (FailingPart part : {FailingPart::Camera, FailingPart::Microphone, FailingPart::File, FailingPart::Other})
        texts << FailureText(failure, part, device) << DeviceSilentText(part, device) << DeviceBackText(part, device);
    texts << FailureText({HR_DISK_FULL, QStringLiteral("file"), DescribeHResult(HR_DISK_FULL)}, FailingPart::File, device)
          << PreviewFailureText(E_FAIL) << IncompleteFileText(device) << RepairedText(device, 12.3)
          << FramesLostText(7) << MicrophoneSilentText(device) << MicrophoneSoundBackText(device);
    for (auto why : {FileLock::Refusal::Missing, FileLock::Refusal::NotRegular, FileLock::Refusal::ThroughLink,
                     FileLock::Refusal::Unreadable})
        texts << NotRepairedText(device, UnopenedFileReason(why));
    for (auto why : {AsfRepairFailure::Content, AsfRepairFailure::Open, AsfRepairFailure::Write,
                     AsfRepairFailure::DiskFull, AsfRepairFailure::Replaced})
        texts << NotRepairedText(device, RepairFailureReason(why));
    texts << ElapsedText(83) << FileSizeText(12 << 20) << RoomLeftText(83 * 60) << FrameRateText(14.5, 29.97);
    texts << QString::fromStdString(HelpScreen());
    ExpectJapanesePunctuation(texts);
}
