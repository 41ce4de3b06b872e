// SPDX-License-Identifier: GPL-3.0-or-later
#include "wmprofile/ProfileReader.h"

#include "wmprofile/ProfileLimits.h"
#include "wmprofile/WMResults.h"
#include <QDomDocument>
#include <QDomElement>
#include <QSet>
#include <limits>

namespace {

// Why a text is refused; thrown inside this file only.
struct Refusal {
    HRESULT hr;
    QString message;
};

[[noreturn]] void Incomplete(const QString& message)
{
    throw Refusal{WM_E_PROFILE_INCOMPLETE, message};
}

[[noreturn]] void Unusable(const QString& message)
{
    throw Refusal{WM_E_PROFILE_UNUSABLE, message};
}

QDomElement Child(const QDomElement& parent, const QString& name)
{
    const QDomElement child = parent.firstChildElement(name);
    if (child.isNull())
        Incomplete(QStringLiteral("<%1> has no <%2>").arg(parent.tagName(), name));
    return child;
}

QString Text(const QDomElement& e, const QString& name)
{
    if (!e.hasAttribute(name))
        Incomplete(QStringLiteral("<%1> has no %2").arg(e.tagName(), name));
    return e.attribute(name);
}

// A decimal integer, optionally negative, nothing else around it.
int64_t Integer(const QDomElement& e, const QString& name)
{
    const QString text = Text(e, name);
    const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool digits = text.size() > start && text.size() - start <= 18;
    for (int i = start; digits && i < text.size(); ++i)
        digits = text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
    if (!digits)
        Unusable(QStringLiteral("%1 of <%2> is not a number: \"%3\"").arg(name, e.tagName(), text));
    return text.toLongLong();
}

int64_t InRange(const QDomElement& e, const QString& name, int64_t lo, int64_t hi)
{
    const int64_t v = Integer(e, name);
    if (v < lo || v > hi)
        Unusable(QStringLiteral("%1 of <%2> is %3, outside %4..%5")
                     .arg(name, e.tagName()).arg(v).arg(lo).arg(hi));
    return v;
}

constexpr int64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

int64_t Positive(const QDomElement& e, const QString& name, int64_t hi = kMaxU32)
{
    return InRange(e, name, 1, hi);
}

Guid GuidValue(const QDomElement& e, const QString& name)
{
    const QString text = Text(e, name);
    const auto guid = Guid::FromString(text);
    if (!guid)
        Unusable(QStringLiteral("%1 of <%2> is not a GUID: \"%3\"").arg(name, e.tagName(), text));
    return *guid;
}

void ReadVideo(const QDomElement& config, const QDomElement& mediaType, WMStreamConfig& s)
{
    WMVideoFormat& v = s.video;
    const QDomElement props = config.firstChildElement(QStringLiteral("videomediaprops"));
    if (!props.isNull()) {
        if (props.hasAttribute(QStringLiteral("maxkeyframespacing")))
            v.maxKeyFrameSpacing = InRange(props, QStringLiteral("maxkeyframespacing"), 0,
                                           std::numeric_limits<int64_t>::max());
        if (props.hasAttribute(QStringLiteral("quality")))
            v.quality = uint32_t(InRange(props, QStringLiteral("quality"), 0, 100));
    }

    const QDomElement vih = Child(mediaType, QStringLiteral("videoinfoheader"));
    const QDomElement bmi = Child(vih, QStringLiteral("bitmapinfoheader"));
    v.dwBitRate = uint32_t(Positive(vih, QStringLiteral("dwbitrate")));
    v.avgTimePerFrame = Positive(vih, QStringLiteral("avgtimeperframe"),
                                 std::numeric_limits<int64_t>::max());
    v.width = int32_t(Positive(bmi, QStringLiteral("biwidth"), wmlimits::kMaxFrameSize));
    v.height = int32_t(Positive(bmi, QStringLiteral("biheight"), wmlimits::kMaxFrameSize));
    if (v.width % 2 != 0)
        Unusable(QStringLiteral("odd frame width %1: the video encoder needs an even width")
                     .arg(v.width));

    const QString fourcc = Text(bmi, QStringLiteral("bicompression"));
    bool printable = fourcc.size() == 4;
    for (int i = 0; printable && i < 4; ++i)
        printable = fourcc[i].unicode() >= 0x20 && fourcc[i].unicode() < 0x7F;
    if (!printable)
        Unusable(QStringLiteral("bicompression \"%1\" is not a FOURCC").arg(fourcc));
    const QByteArray f = fourcc.toLatin1();
    v.compression = MakeFourCC(f[0], f[1], f[2], f[3]);
    if (v.compression != wmlimits::kWmv1 && v.compression != wmlimits::kWmv2)
        Unusable(QStringLiteral("no encoder for video codec %1").arg(fourcc));
    if (s.subtype != GuidFromFourCC(v.compression))
        Unusable(QStringLiteral("video subtype %1 does not match codec %2")
                     .arg(s.subtype.ToString(), fourcc));
}

void ReadAudio(const QDomElement& mediaType, WMStreamConfig& s)
{
    WMAudioFormat& a = s.audio;
    const QDomElement wfx = Child(mediaType, QStringLiteral("waveformatex"));
    const int64_t tag = InRange(wfx, QStringLiteral("wFormatTag"), 0, 0xFFFF);
    if (tag != wmlimits::kWmaV1Tag && tag != wmlimits::kWmaV2Tag)
        Unusable(QStringLiteral("no encoder for audio format tag %1").arg(tag));
    a.formatTag = uint16_t(tag);
    if (s.subtype != GuidFromFourCC(a.formatTag))
        Unusable(QStringLiteral("audio subtype %1 does not match format tag %2")
                     .arg(s.subtype.ToString()).arg(tag));
    a.channels = uint16_t(InRange(wfx, QStringLiteral("nChannels"), wmlimits::kMinChannels,
                                  wmlimits::kMaxChannels));
    a.samplesPerSec = uint32_t(InRange(wfx, QStringLiteral("nSamplesPerSec"),
                                       wmlimits::kMinSampleRate, wmlimits::kMaxSampleRate));
    a.avgBytesPerSec = uint32_t(Positive(wfx, QStringLiteral("nAvgBytesPerSec")));
    a.blockAlign = uint16_t(Positive(wfx, QStringLiteral("nBlockAlign"), 0xFFFF));
    a.bitsPerSample = uint16_t(InRange(wfx, QStringLiteral("wBitsPerSample"), 16, 16));
}

WMStreamConfig ReadStream(const QDomElement& config)
{
    WMStreamConfig s;
    s.majorType = GuidValue(config, QStringLiteral("majortype"));
    if (s.majorType == wmlimits::kMediaTypeVideo)
        s.isVideo = true;
    else if (s.majorType != wmlimits::kMediaTypeAudio)
        Unusable(QStringLiteral("unknown stream kind %1").arg(s.majorType.ToString()));

    s.streamNumber = uint16_t(InRange(config, QStringLiteral("streamnumber"),
                                      wmlimits::kMinStreamNumber, wmlimits::kMaxStreamNumber));
    s.streamName = config.attribute(QStringLiteral("streamname"));
    s.connectionName = config.attribute(QStringLiteral("inputname"));
    s.bitrate = uint32_t(Positive(config, QStringLiteral("bitrate")));
    if (config.hasAttribute(QStringLiteral("bufferwindow")))
        s.bufferWindow = uint32_t(InRange(config, QStringLiteral("bufferwindow"), 0, kMaxU32));

    const QDomElement mediaType = Child(config, QStringLiteral("wmmediatype"));
    s.subtype = GuidValue(mediaType, QStringLiteral("subtype"));
    if (s.isVideo)
        ReadVideo(config, mediaType, s);
    else
        ReadAudio(mediaType, s);
    return s;
}

std::shared_ptr<WMProfileData> Read(const QString& xml)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(xml, false, &error, &line, &column))
        throw Refusal{WM_E_PROFILE_NOT_XML,
                      QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column)};

    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("profile"))
        Incomplete(QStringLiteral("the root element is <%1>, not <profile>").arg(root.tagName()));

    auto profile = std::make_shared<WMProfileData>();
    profile->version = uint32_t(InRange(root, QStringLiteral("version"), 0, kMaxU32));
    profile->name = root.attribute(QStringLiteral("name"));
    profile->description = root.attribute(QStringLiteral("description"));

    QSet<uint16_t> numbers;
    for (QDomElement c = root.firstChildElement(QStringLiteral("streamconfig")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("streamconfig"))) {
        WMStreamConfig s = ReadStream(c);
        if (numbers.contains(s.streamNumber))
            Unusable(QStringLiteral("stream number %1 is used twice").arg(s.streamNumber));
        numbers.insert(s.streamNumber);
        profile->streams.push_back(std::move(s));
    }
    if (profile->streams.empty())
        Unusable(QStringLiteral("the profile has no stream"));

    profile->xml = xml;
    return profile;
}

}  // namespace

ProfileReadResult ReadProfileXml(const QString& xml)
{
    ProfileReadResult result;
    try {
        result.profile = Read(xml);
        result.hr = S_OK;
    } catch (const Refusal& r) {
        result.hr = r.hr;
        result.message = r.message;
    }
    return result;
}
