#include "tests/capture/RecordingFlow.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

void Wait(int ms)
{
    QTest::qWait(ms);
}

void ChooseRows(TListBox* devices, const QString& device, TListBox* formats, int format)
{
    for (int i = 0; i < devices->count(); ++i)
        if (devices->item(i)->text() == device) {
            devices->setCurrentRow(i);  // a user's click: raises the list's click
            break;
        }
    if (format >= 0 && format < formats->count())
        formats->setCurrentRow(format);
}

void AnswerSaveDialog(ModalWatcher& watcher, const QString& file)
{
    watcher.Then([file](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return ModalWatcher::Close(modal);
        // As a user does: go to the folder, type the name, press Save.
        dialog->setDirectory(QFileInfo(file).absolutePath());
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(QFileInfo(file).absolutePath()).isDir() ? QFileInfo(file).fileName() : file);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void AnswerStart(ModalWatcher& watcher, const Choice& choice)
{
    watcher
        .Then([choice](QWidget*) {
            ChooseRows(F_SelectVideo->LB_VideoDevice, choice.camera, F_SelectVideo->LB_VideoMediaType,
                       choice.videoFormat);
            F_SelectVideo->B_Ok->click();
        })
        .Then([choice](QWidget*) {
            ChooseRows(F_SelectAudio->LB_AudioDevice, choice.microphone, F_SelectAudio->LB_AudioMediaType,
                       choice.audioFormat);
            F_SelectAudio->B_Ok->click();
        });
    AnswerSaveDialog(watcher, choice.file);
}
