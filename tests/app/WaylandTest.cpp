// SPDX-License-Identifier: GPL-3.0-or-later
// The program on Wayland: under weston (its headless backend) with Qt's
// Wayland platform it records through its main window, from the start button
// through the two dialogs and the save dialog to a finished file, and ends
// when its window is closed. A screenshot of each step is kept in
// build/screens/wayland.
#include "tests/capture/RecordingFlow.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TestDisplays.h"
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The share of pixels in which two pictures of the same size differ.
double Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            differing += p[column] != q[column];
    }
    return double(differing) / (double(x.width()) * x.height());
}

}  // namespace

TEST(Wayland, RecordsThroughTheMainWindowUnderWeston)
{
    WestonDisplay weston;
    ASSERT_TRUE(weston.Started()) << weston.Error().toStdString();
    const QDir shots(QStringLiteral(KX_BUILD_DIR "/screens/wayland"));
    QDir(shots.path()).removeRecursively();
    QDir().mkpath(shots.path());
    ASSERT_TRUE(weston.Screenshot(shots.filePath(QStringLiteral("0-desktop.png")))) << weston.Log().toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wayland.wmv"));
    ProgramProcess program(QStringLiteral(KX_RECORDING_CHILD), path,
                           weston.ClientEnvironment(QProcessEnvironment::systemEnvironment()),
                           {QStringLiteral("--steps"), QStringLiteral("--video-format"), QStringLiteral("MJPG 640X480,")});
    QStringList shotNames{QStringLiteral("0-desktop.png")};
    const QStringList said = program.AnswerSteps([&](const QString& window) {
        shotNames << QStringLiteral("%1-%2.png").arg(shotNames.size()).arg(window);
        EXPECT_TRUE(weston.Screenshot(shots.filePath(shotNames.last())));
    });
    ASSERT_EQ(said, (QStringList{QStringLiteral("TF_SelectVideo"), QStringLiteral("TF_SelectAudio"),
                                 QStringLiteral("QFileDialog"), QStringLiteral("recording")}));
    shotNames << QStringLiteral("4-recording.png");
    EXPECT_TRUE(weston.Screenshot(shots.filePath(shotNames.last())));
    ASSERT_TRUE(program.Stop());
    shotNames << QStringLiteral("5-stopped.png");
    EXPECT_TRUE(weston.Screenshot(shots.filePath(shotNames.last())));
    program.Send("close");
    EXPECT_EQ(program.WaitForExit(), 0);
    ExpectWmvFile(path, QSize(640, 480), 10);

    // Each step shows the program's windows on the desktop.
    const QImage desktop(shots.filePath(shotNames[0]));
    EXPECT_EQ(desktop.size(), QSize(1024, 768));
    for (int i = 1; i < shotNames.size(); ++i) {
        SCOPED_TRACE(shotNames[i].toStdString());
        EXPECT_GT(Differing(desktop, QImage(shots.filePath(shotNames[i]))), 0.2);
    }
}
