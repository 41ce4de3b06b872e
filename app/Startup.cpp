// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"
#include "app/LostDisplay.h"
#include "app/QtTranslation.h"
#include "app/TerminationSignals.h"
#include "base/Exceptions.h"
#include "forms/Application.h"
#include "forms/StyleManager.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <QFileInfo>
#include <QMessageBox>
#include <cstdlib>
#include <memory>

QString ApplicationErrorText(const char* kind, const QString& module, const void* address, const QString& message)
{
    const QString where = QStringLiteral("%1").arg(quintptr(address), int(sizeof(void*) * 2), 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1 がモジュール %2 の %3 で発生しました。\n%4")
        .arg(QString::fromLatin1(kind), module, where, message);
}

namespace {
// The program ends through exit() while the window still exists: Qt does
// this when the display is lost ("The X11 connection broke", and on Wayland
// see LostDisplay.h). The recording is finished before the process goes.
void FinishRecordingAtExit()
{
    if (!F_Main)
        return;
    try {
        F_Main->FinishRecording();
    } catch (const std::exception&) {
        // The next start repairs the file.
    }
}

// An error that escaped start-up: the system's box, then the end of the program.
int ReportUncaught(const char* kind, const QString& message, const void* address)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("アプリケーションエラー"),
                    ApplicationErrorText(kind, module, address, message), QMessageBox::Ok);
    box.exec();
    return 1;
}
}  // namespace

int RunApplication()
{
    InstallQtTranslation();
    Application->MainFormOnTaskBar = true;
    Application->SetTitle(QStringLiteral("Kestrova"));
    TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue"));

    std::unique_ptr<TF_Main> main;
    try {
        main = std::make_unique<TF_Main>();
        F_Main = main.get();
        // The dialogs belong to the main window (hidden until shown modally).
        F_SelectVideo = new TF_SelectVideo(main->VideoFormats(), main.get());
        F_SelectAudio = new TF_SelectAudio(main->AudioFormats(), main.get());
    } catch (const Exception& e) {
        return ReportUncaught(e.ClassName(), e.Message(), &e);
    } catch (const std::exception& e) {
        return ReportUncaught("Exception", QString::fromUtf8(e.what()), &e);
    }

    std::atexit(FinishRecordingAtExit);
    EndCleanlyOnLostDisplay(FinishRecordingAtExit);
    main->show();
    // A signal finishes a recording in progress, as closing the window does.
    TerminationSignals terminations([&main](int) { CloseProgram(main.get()); });
    const int code = Application->exec();
    // The main window's FormDestroy ends any recording; its dialogs go with it.
    main.reset();
    F_SelectVideo = nullptr;
    F_SelectAudio = nullptr;
    return code;
}
