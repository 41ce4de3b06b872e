// SPDX-License-Identifier: GPL-3.0-or-later
// Every test binary runs with the program's application object (offscreen in
// CI) and an initialised GStreamer, as the program itself does.
#include "forms/Application.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Tests never need a display, and record from the project's synthetic
    // devices (with their fault devices), whether run by ctest or by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GST_PLUGIN_PATH", KX_BUILD_DIR "/plugins");
    qputenv("GST_REGISTRY_1_0", KX_BUILD_DIR "/gst-registry.bin");
    qputenv("KESTROVA_TEST_FAULTS", "1");
    // The program's notes of recordings in progress, and Qt's settings (the
    // file dialog's history), stay within this run.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrova-test-home-XXXXXX"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    gst_init(&argc, &argv);
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("Kestrova"));
    return RUN_ALL_TESTS();
}
