#include "app/Startup.h"
#include "forms/Application.h"
#include "forms/StyleManager.h"
#include "media/gst/GstPtr.h"
#include "tests/support/ModalWatcher.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The windows as start-up leaves them.
void ExpectStartedWindows()
{
    ASSERT_NE(F_Main, nullptr);
    ASSERT_NE(F_SelectVideo, nullptr);
    ASSERT_NE(F_SelectAudio, nullptr);
    EXPECT_TRUE(F_Main->isVisible());
    EXPECT_FALSE(F_SelectVideo->isVisible());
    EXPECT_FALSE(F_SelectAudio->isVisible());
    EXPECT_EQ(Application->Title(), QStringLiteral("Kestrova"));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), QStringLiteral("Metropolis UI Blue"));
    EXPECT_TRUE(Application->MainFormOnTaskBar);
}
}  // namespace

TEST(Startup, ShowsTheMainWindowWithHiddenDialogsAndEndsWithZero)
{
    bool checked = false;
    // Once the main window shows (or, failing that, after half a minute).
    // Whatever the checks find, the program is then ended, so that a failure
    // shows at once.
    QTimer poll;
    QElapsedTimer waited;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!(F_Main && F_Main->isVisible()) && waited.elapsed() < 30000)
            return;
        poll.stop();
        ExpectStartedWindows();
        checked = true;
        if (F_Main)
            F_Main->close();
        else
            QCoreApplication::exit(2);
    });
    waited.start();
    poll.start(10);
    ModalWatcher watcher;
    EXPECT_EQ(RunApplication(), 0);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(watcher.Seen().isEmpty());
    EXPECT_EQ(F_Main, nullptr);
}

TEST(Startup, WithoutAFrameGrabberTheProgramEndsWithTheSystemErrorBox)
{
    // Take the grabbing element out of the registry: the grabber cannot be made.
    GstRegistry* registry = gst_registry_get();
    gst::PluginFeature feature(gst_registry_lookup_feature(registry, "identity"), gst::Adopt);
    ASSERT_TRUE(feature);
    gst_registry_remove_feature(registry, feature.get());

    ModalWatcher watcher;
    const int code = RunApplication();
    gst_registry_add_feature(registry, GST_PLUGIN_FEATURE(gst_object_ref(feature.get())));

    EXPECT_EQ(code, 1);
    EXPECT_EQ(F_Main, nullptr);
    ASSERT_EQ(watcher.Seen().size(), 1);
    const ModalRecord& box = watcher.Seen()[0];
    EXPECT_EQ(box.title, QStringLiteral("アプリケーションエラー"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("EAssertionFailed がモジュール test_app の "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" で発生しました。")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("The SampleGrabber Filter is not available on this system. (SampleGrabber.cpp, ")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 行)")));
}
