// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"
#include "base/LogCategories.h"
#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/ModalForm.h"
#include "forms/TrackBar.h"
#include "capture/RecordingSession.h"
#include "media/render/VideoWindow.h"
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TF_Main* F_Main = nullptr;

namespace {
constexpr int kControlPanelHeight = 172;

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* button = new TButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}
}  // namespace

TF_Main::TF_Main(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("Kestrova"));
    setWindowIcon(QIcon(QStringLiteral(":/kestrova/icon.svg")));
    SetFormFont(this);
    setAutoFillBackground(true);
    session_ = std::make_unique<RecordingSession>();
    connect(session_.get(), &RecordingSession::Said, this, &TF_Main::AddStatus);
    connect(session_.get(), &RecordingSession::StopBegun, this, &TF_Main::OnStopBegun);
    connect(session_.get(), &RecordingSession::Finished, this,
            [this](const RecordingResult& result) { RunHandler([this, &result] { OnFinished(result); }); });
    CreateSaveDialog();
    CreateControls();
    resize(640, 480);
    LayoutControls();
    FormCreate(this);
}

TF_Main::~TF_Main()
{
    RunHandler([this] { FormDestroy(this); });
    // The session takes its video window, a component of its graph, with it.
    session_.reset();
    if (F_Main == this)
        F_Main = nullptr;
}

void TF_Main::CreateControls()
{
    Panel1 = MakePanel(this, "Panel1");
    session_->Preview()->setParent(Panel1);
    session_->Preview()->move(1, 1);
    session_->Preview()->show();

    Panel2 = MakePanel(this, "Panel2");
    B_Start = MakeButton(Panel2, "B_Start", QStringLiteral("録画開始(&S)"), QRect(8, 6, 75, 51));
    B_Stop = MakeButton(Panel2, "B_Stop", QStringLiteral("停止(&S)"), QRect(89, 6, 75, 51));
    B_Stop->setEnabled(false);
    Label2 = MakeLabel(Panel2, "Label2", QStringLiteral("画質低"), 178, 13);
    Label3 = MakeLabel(Panel2, "Label3", QStringLiteral("画質高"), 404, 13);
    TB_Comp = new TTrackBar(Qt::Horizontal, Panel2);
    TB_Comp->setObjectName(QStringLiteral("TB_Comp"));
    TB_Comp->setGeometry(170, 32, 302, 33);
    TB_Comp->setRange(1, 20);
    TB_Comp->setValue(6);
    TB_Comp->setTickPosition(QSlider::TicksBelow);
    TB_Comp->setTickInterval(1);
    TB_Comp->setPageStep(2);
    Label1 = MakeLabel(Panel2, "Label1", QStringLiteral("Status:"), 8, 63);
    Memo1 = new QPlainTextEdit(Panel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // A vertical scroll bar only: a long line (a path, a device's name)
    // wraps, anywhere if it must, so that every line shows from its start.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(582, 34, 49, 38);
    Image1->setScaledContents(false);
    Image1->hide();
    Button1 = MakeButton(Panel2, "Button1", QStringLiteral("ビットマップ取り出し"), QRect(478, 34, 106, 38));
    Button1->hide();

    setTabOrder(B_Start, B_Stop);
    setTabOrder(B_Stop, TB_Comp);
    setTabOrder(TB_Comp, Memo1);
    setTabOrder(Memo1, Button1);

    connect(B_Start, &QPushButton::clicked, this, Handler([this] { B_StartClick(B_Start); }));
    connect(B_Stop, &QPushButton::clicked, this, Handler([this] { B_StopClick(B_Stop); }));
    connect(Button1, &QPushButton::clicked, this, Handler([this] { Button1Click(Button1); }));
}

void TF_Main::LayoutControls()
{
    const int w = width();
    const int h = height();
    // The preview takes every change of size; the control panel keeps its height.
    Panel2->setGeometry(0, h - kControlPanelHeight, w, kControlPanelHeight);
    Panel1->setGeometry(0, 0, w, h - kControlPanelHeight);
    session_->Preview()->setGeometry(1, 1, qMax(0, Panel1->width() - 2), qMax(0, Panel1->height() - 2));
    Memo1->setGeometry(1, kControlPanelHeight - 1 - 93, qMax(0, w - 2), 93);
}

void TF_Main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (Panel1)
        LayoutControls();
}

void TF_Main::CreateSaveDialog()
{
    SaveDialog1 = std::make_unique<TSaveDialog>(this);
    SaveDialog1->Filter = QStringLiteral("wmv|*.wmv");
    SaveDialog1->DefaultExt = QStringLiteral("wmv");
    SaveDialog1->OverwritePrompt = true;
    SaveDialog1->HideReadOnly = true;
    SaveDialog1->EnableSizing = true;
}

void TF_Main::FormCreate(QObject*)
{
    session_->CreateLists();
    session_->RepairUnfinishedRecordings();
}

void TF_Main::FormDestroy(QObject*)
{
    session_->FreeLists();
    FinishRecording();
}

void TF_Main::FinishRecording()
{
    session_->FinishRecording();
}

void TF_Main::GetVideoMediaTypes(int Selected, TStrings& stl)
{
    const QStringList rows = session_->GetVideoMediaTypes(Selected);
    stl.Clear();
    for (const QString& row : rows)
        stl.Add(row);
}

void TF_Main::GetAudioMediaTypes(int Selected, TStrings& stl)
{
    const QStringList rows = session_->GetAudioMediaTypes(Selected);
    stl.Clear();
    for (const QString& row : rows)
        stl.Add(row);
}

std::function<void(int, TStrings&)> TF_Main::VideoFormats()
{
    return [this](int selected, TStrings& rows) { GetVideoMediaTypes(selected, rows); };
}

std::function<void(int, TStrings&)> TF_Main::AudioFormats()
{
    return [this](int selected, TStrings& rows) { GetAudioMediaTypes(selected, rows); };
}

void TF_Main::Button1Click(QObject*)
{
    const QImage bitmap = session_->GrabFrame();
    if (!bitmap.isNull())
        Image1->setPixmap(QPixmap::fromImage(bitmap).scaled(Image1->size(), Qt::KeepAspectRatio));
}

void TF_Main::SetControlState(bool startEnabled, bool stopEnabled, bool sliderEnabled)
{
    B_Start->setEnabled(startEnabled);
    B_Stop->setEnabled(stopEnabled);
    TB_Comp->setEnabled(sliderEnabled);
}

void TF_Main::AddStatus(const QString& line)
{
    qCInfo(lcUi).noquote() << "status:" << line;
    Memo1->appendPlainText(line);
}

QStringList TF_Main::StatusLines() const
{
    const QString text = Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
