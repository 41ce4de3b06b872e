// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Exceptions.h"
#include "media/writer/AsfWriter.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/graph/GErrorText.h"
#include "media/graph/MediaError.h"
#include "media/graph/PinList.h"
#include "media/render/SampleGrabber.h"
#include "media/render/VideoWindow.h"
#include "tests/support/Devices.h"
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The main window's component set, without the window.
struct Components {
    // Members are built in declaration order and destroyed in reverse, so the graph must stay
    // first: the components take a reference to it. For the same reason the panel has to precede
    // the window, which receives its address.
    TFilterGraph graph;
    TFilter video{graph, QStringLiteral("VideoFilter")};
    TFilter audio{graph, QStringLiteral("AudioFilter")};
    TSampleGrabber grabber{graph, QStringLiteral("SampleGrabber1")};
    TASFWriter writer{graph, QStringLiteral("ASFWriter1")};
    QWidget panel;
    TVideoWindow window{graph, QStringLiteral("VideoWindow1"), &panel};
};

int ChildCount(GstPipeline* pipeline)
{
    // Counts direct children only; elements inside a nested bin do not add to the number.
    return int(GST_BIN_NUMCHILDREN(GST_BIN(pipeline)));
}
}  // namespace

TEST(FilterGraph, OperationsOnAnInactiveGraphDoNothing)
{
    Components c;
    EXPECT_NO_THROW(c.graph.SetActive(false));
    EXPECT_NO_THROW(c.graph.Stop());
    EXPECT_NO_THROW(c.graph.ClearGraph());
    EXPECT_NO_THROW(c.graph.Play());
    EXPECT_FALSE(c.graph.Active());
    // The builder can be had only from an active graph. Unlike the calls above, which quietly
    // return, asking for it here raises an error.
    EXPECT_THROW(c.graph.AsCaptureGraphBuilder(), EIntfCastError);
    EXPECT_EQ(c.writer.Branch(), nullptr);
}

TEST(FilterGraph, ActivationMakesEveryComponentsFilterAndASecondOneDoesNothing)
{
    Components c;
    c.graph.SetActive(true);
    ASSERT_TRUE(c.graph.Active());
    GstPipeline* pipeline = c.graph.Pipeline();
    // No device identity stored: the grabber, the writer and the renderer only.
    EXPECT_EQ(ChildCount(pipeline), 3);
    EXPECT_NE(c.grabber.CurrentFilter(), nullptr);
    EXPECT_NE(c.writer.Branch(), nullptr);
    EXPECT_NE(c.window.CurrentFilter(), nullptr);
    EXPECT_NO_THROW(c.graph.AsCaptureGraphBuilder());

    c.graph.SetActive(true);
    // The same pointer shows that the pipeline was not rebuilt, and the unchanged count that no
    // component added its filter twice.
    EXPECT_EQ(c.graph.Pipeline(), pipeline);
    EXPECT_EQ(ChildCount(pipeline), 3);

    c.graph.SetActive(false);
    EXPECT_FALSE(c.graph.Active());
    EXPECT_EQ(c.grabber.CurrentFilter(), nullptr);
}

TEST(FilterGraph, AStrictQueryOfADeviceWithoutIdentityRaisesTheInterfaceError)
{
    Components c;
    c.graph.SetActive(true);
    // Two ways to ask for a filter: CurrentFilter answers null when there is none, while
    // AsBaseFilter throws. Code that only wants to look should use the first.
    EXPECT_EQ(c.video.CurrentFilter(), nullptr);
    try {
        AsBaseFilter(c.video);
        FAIL() << "no error";
    } catch (const EIntfCastError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Interface はサポートされていません"));
    }
}

TEST(MediaError, TextIsTheDescriptionInTheUsersWordsThenTheCodeInEightUpperCaseHexDigits)
{
    // The element's own English message never reaches the text.
    const struct {
        // The GStreamer domain macros are function calls that return a quark registered at run
        // time, so this table cannot be made constexpr.
        GQuark domain;
        int code;
        const char* message;
        const char* text;
    } cases[] = {
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, "Could not open file \"/x/y.wmv\" for writing.",
         "書き込み用に開けません ($80070005)."},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, "No space left on the resource.",
         "空き容量がありません ($80070070)."},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY, "Device is busy", "リソースが使用中です ($800700AA)."},
        {GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "not negotiated", "要素の間でメディアの形式が決まりません ($80040207)."},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Internal data stream error.",
         "ストリームの処理に失敗しました ($80004005)."},
        // An element that reports a bare system error gets that error's phrase.
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "No such device", "デバイスが見つかりません ($8007001E)."},
        // A domain of its own (a library's) gets the phrase of its code.
        {g_quark_from_static_string("some-library-error"), 3, "Something went wrong", "原因不明のエラーです ($80004005)."},
    };
    for (const auto& c : cases) {
        gst::Error error(g_error_new_literal(c.domain, c.code, c.message));
        const EMediaError e = EMediaError::FromGError(error.get());
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.text));
        // Reads the code back out of the expected text: "($80070005)." is cut after the dollar
        // sign to "80070005).", shortened to eight characters and parsed as hex. The cast to
        // unsigned is needed because failure HRESULTs are negative.
        EXPECT_EQ(uint32_t(e.Code()), QString::fromUtf8(c.text).section(QLatin1Char('$'), 1).left(8).toUInt(nullptr, 16));
    }
    // Built directly from E_FAIL, the error reads the same as the one from the unknown library
    // domain in the table.
    EXPECT_EQ(EMediaError(DescribeHResult(E_FAIL), E_FAIL).Message(), QStringLiteral("原因不明のエラーです ($80004005)."));
}

// A file that could not be written says why, as the file sink's debug text
// names it; other errors keep their phrase whatever their debug text says.
TEST(MediaError, AFailedWriteSaysTheSystemsReason)
{
    const struct {
        int code;
        const char* debug;
        // Null marks a row without a usable reason; its result must equal that of GErrorText
        // called without debug text.
        const char* text;
    } cases[] = {
        {GST_RESOURCE_ERROR_WRITE, "Error while writing to file descriptor 12: Read-only file system",
         "読み取り専用のファイルシステムです"},
        {GST_RESOURCE_ERROR_WRITE, "Error while writing to file descriptor 12: Input/output error", "入出力エラーです"},
        {GST_RESOURCE_ERROR_WRITE, "Error while writing to file descriptor 12: Disk quota exceeded",
         "ディスク使用量の上限を超えました"},
        {GST_RESOURCE_ERROR_WRITE, "Error while writing to file descriptor 12: Permission denied",
         "アクセスが拒否されました"},
        {GST_RESOURCE_ERROR_WRITE, "something else entirely", nullptr},
        {GST_RESOURCE_ERROR_WRITE, nullptr, nullptr},
        {GST_RESOURCE_ERROR_READ, "Error while reading: Input/output error", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug ? c.debug : "(no debug text)");
        gst::Error error(g_error_new_literal(GST_RESOURCE_ERROR, c.code, "Could not write to resource."));
        // "Input/output error" appears in two rows: under the write code it becomes the answer,
        // under the read code it is ignored.
        EXPECT_EQ(GErrorText(error.get(), c.debug), c.text ? QString::fromUtf8(c.text) : GErrorText(error.get()));
    }
}

TEST(MediaError, EveryGStreamerErrorCodeAndFailureCodeHasAJapanesePhrase)
{
    // A single ASCII letter is enough to fail, so an English fallback cannot slip through for a
    // code that lacks a phrase.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const struct {
        GQuark domain;
        int count;
    } domains[] = {
        {GST_CORE_ERROR, GST_CORE_ERROR_NUM_ERRORS},
        {GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_NUM_ERRORS},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NUM_ERRORS},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_NUM_ERRORS},
    };
    for (const auto& d : domains) {
        // GStreamer numbers its codes from 1, and NUM_ERRORS is one past the last, so the loop
        // covers the whole enumeration and picks up codes added by a newer library.
        for (int code = 1; code < d.count; ++code) {
            SCOPED_TRACE(std::string(g_quark_to_string(d.domain)) + " " + std::to_string(code));
            const QString phrase = GstErrorCodeText(d.domain, code);
            EXPECT_FALSE(phrase.isEmpty());
            EXPECT_FALSE(phrase.contains(latin)) << phrase.toStdString();
            gst::Error error(g_error_new_literal(d.domain, code, "an element's own words"));
            // The message matches no known system error, so the text has to come from domain and
            // code alone. A recognised message such as "No such device" would take precedence over
            // the phrase.
            EXPECT_EQ(GErrorText(error.get()), phrase);
        }
    }
    // This list is written by hand, so a new failure code must be added here to be checked. The
    // pattern also matches the hex digits A to F, so a description must not carry a code
    // containing them.
    for (HRESULT code : {HR_PATH_NOT_FOUND, HR_ACCESS_DENIED, HR_BUSY, HR_DISK_FULL, HR_READ_FAULT, HR_WRITE_FAULT,
                         HR_SHARING_VIOLATION, VFW_E_NO_ACCEPTABLE_TYPES, VFW_E_CANNOT_CONNECT, VFW_E_INVALIDMEDIATYPE,
                         E_INVALIDARG, E_POINTER, E_NOINTERFACE, E_OUTOFMEMORY, E_UNEXPECTED, E_FAIL}) {
        EXPECT_FALSE(DescribeHResult(code).contains(latin)) << DescribeHResult(code).toStdString();
    }
}

TEST(FilterGraph, ActivationInstantiatesTheSyntheticCameraAndItsFirstPinOffersFormats)
{
    Components c;
    c.video.BaseFilter.Moniker = FindVideoDevice(kTestCamera);
    ASSERT_TRUE(c.video.BaseFilter.Moniker) << "synthetic devices not found (GST_PLUGIN_PATH)";
    c.graph.SetActive(true);
    IBaseFilter& filter = AsBaseFilter(c.video);
    GstState state = GST_STATE_NULL;
    // A timeout of 0 returns at once with the present state, so the element must already be in
    // READY when SetActive returns.
    gst_element_get_state(filter.Element(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_READY);  // the device is open
    TPinList pins(filter);
    // An assertion, because First throws on an empty list and the checks below would then end in
    // an exception instead of a clear failure.
    ASSERT_EQ(pins.Count(), 1);
    EXPECT_EQ(pins.First().Direction(), PINDIR_OUTPUT);
    EXPECT_FALSE(pins.First().EnumMediaTypes().empty());
    EXPECT_NO_THROW(AsStreamConfig(pins.First()));
}

TEST(FilterGraph, DevicesThatCannotBeOpenedOrHaveNoPins)
{
    Components c;
    c.video.BaseFilter.Moniker = FindVideoDevice(kBusyCamera);
    // A video device sits in the audio component on purpose: all that matters here is a filter
    // that opens but has no pins.
    c.audio.BaseFilter.Moniker = FindVideoDevice(kPinlessDevice);
    ASSERT_TRUE(c.video.BaseFilter.Moniker && c.audio.BaseFilter.Moniker);
    c.graph.SetActive(true);
    // The device's reason, in plain words, instead of the interface error.
    EXPECT_THROW(AsBaseFilter(c.video), EDeviceError);
    EXPECT_EQ(c.video.LastOpenError(), QStringLiteral("デバイスまたはリソースが使用中です"));
    // Getting the filter and listing its pins both succeed with none present; the error comes only
    // when First asks for index 0, the number shown in the message.
    TPinList pins(AsBaseFilter(c.audio));
    try {
        pins.First();
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("リストのインデックスが範囲を超えています (0)"));
    }
}

TEST(FilterGraph, ARunRefusedBecauseTheFileCannotBeWrittenRaisesTheMediaError)
{
    QTemporaryDir dir;
    Components c;
    c.video.BaseFilter.Moniker = FindVideoDevice(kTestCamera);
    c.audio.BaseFilter.Moniker = FindAudioDevice(kTestMicrophone);
    // The parent folder is never created, so the file cannot be opened for writing.
    c.writer.SetFileName(dir.filePath(QStringLiteral("missing-folder/out.wmv")));
    c.graph.SetActive(true);
    CaptureGraphBuilder& builder = c.graph.AsCaptureGraphBuilder();
    // Both streams connect with S_OK despite the impossible path, since the file is not needed
    // until the graph runs. The refusal therefore has to come out of Play.
    ASSERT_EQ(builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(c.video), nullptr,
                                   &AsBaseFilter(c.writer)), S_OK);
    ASSERT_EQ(builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(c.audio), nullptr,
                                   &AsBaseFilter(c.writer)), S_OK);
    try {
        c.graph.Play();
        FAIL() << "the run was not refused";
    } catch (const EMediaError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("out.wmv"))) << e.Message().toStdString();
        // Either code is accepted: $80070005 is the one a failed open for writing maps to in the
        // table test above, $80070003 the standard one for a path that was not found.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("($80070005).")) ||
                    e.Message().endsWith(QStringLiteral("($80070003)."))) << e.Message().toStdString();
    }
    // A refused run leaves the graph active but not running, so the caller still has its filters
    // and must deactivate it separately.
    EXPECT_TRUE(c.graph.Active());
    EXPECT_FALSE(c.graph.IsRunning());
    // The writer must not create missing folders by itself.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing-folder"))));
}

TEST(FilterGraph, ClearGraphRemovesWhatTheBuilderInsertedAndKeepsTheComponents)
{
    Components c;
    c.video.BaseFilter.Moniker = FindVideoDevice(kTestCamera);
    c.graph.SetActive(true);
    const int own = ChildCount(c.graph.Pipeline());
    // Grabber, writer and renderer make three, and the camera is the fourth. The audio component
    // has no device and adds nothing.
    ASSERT_EQ(own, 4);
    ASSERT_EQ(c.graph.AsCaptureGraphBuilder().RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, &AsBaseFilter(c.video),
                                                           &AsBaseFilter(c.grabber), &AsBaseFilter(c.window)),
              S_OK);
    // Rendering puts further elements between the components, which gives ClearGraph something to
    // remove. Without this check the equal count afterwards would prove nothing.
    EXPECT_GT(ChildCount(c.graph.Pipeline()), own);
    c.graph.ClearGraph();
    EXPECT_EQ(ChildCount(c.graph.Pipeline()), own);
    // Keeping the components is not enough: their links must be gone as well, so that the next
    // RenderStream finds free pins.
    for (const auto& pin : AsBaseFilter(c.grabber).Pins())
        EXPECT_FALSE(pin->IsConnected());
}
