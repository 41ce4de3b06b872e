// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/formats/MediaTypeCaps.h"

#include "media/formats/Guids.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// ---- what each kind looks like on both sides --------------------------------

struct VideoKind {
    const char* media;   // caps structure name
    const char* format;  // video/x-raw format; nullptr for the compressed kinds
    const Guid* subtype;
    uint32_t compression;  // biCompression
    uint16_t bitCount;
    bool rgb;         // DIB rows: each row padded to 4 bytes
    bool compressed;  // variable sample size
};

const VideoKind kVideoKinds[] = {
    {"video/x-raw", "YUY2", &MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 16, false, false},
    {"video/x-raw", "UYVY", &MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 16, false, false},
    {"video/x-raw", "YVYU", &MEDIASUBTYPE_YVYU, MakeFourCC('Y', 'V', 'Y', 'U'), 16, false, false},
    {"video/x-raw", "NV12", &MEDIASUBTYPE_NV12, MakeFourCC('N', 'V', '1', '2'), 12, false, false},
    {"video/x-raw", "NV21", &MEDIASUBTYPE_NV21, MakeFourCC('N', 'V', '2', '1'), 12, false, false},
    {"video/x-raw", "I420", &MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 12, false, false},
    {"video/x-raw", "YV12", &MEDIASUBTYPE_YV12, MakeFourCC('Y', 'V', '1', '2'), 12, false, false},
    {"video/x-raw", "GRAY8", &MEDIASUBTYPE_Y800, MakeFourCC('Y', '8', '0', '0'), 8, false, false},
    // GStreamer names bytes in memory order: BGR is the B,G,R triplet of RGB24.
    {"video/x-raw", "BGR", &MEDIASUBTYPE_RGB24, BI_RGB, 24, true, false},
    {"video/x-raw", "BGRx", &MEDIASUBTYPE_RGB32, BI_RGB, 32, true, false},
    {"video/x-raw", "BGRA", &MEDIASUBTYPE_ARGB32, BI_RGB, 32, true, false},
    {"image/jpeg", nullptr, &MEDIASUBTYPE_MJPG, MakeFourCC('M', 'J', 'P', 'G'), 24, false, true},
    {"video/x-h264", nullptr, &MEDIASUBTYPE_H264, MakeFourCC('H', '2', '6', '4'), 24, false, true},
};

struct AudioKind {
    const char* format;
    const Guid* subtype;
    uint16_t tag;
    uint16_t bits;
};

// In the order entries made from ranges are listed: the encoder's own
// formats first, 16 before 8 bit, then the others.
const AudioKind kAudioKinds[] = {
    {"S16LE", &MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 16},
    {"U8", &MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 8},
    {"S24LE", &MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 24},
    {"S32LE", &MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 32},
    // 24 bits in a 32-bit container, as a driver describes it.
    {"S24_32LE", &MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 32},
    {"F32LE", &MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 32},
    {"F64LE", &MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 64},
};

struct Size {
    int width;
    int height;
};

const Size kStandardSizes[] = {
    {160, 120},  {176, 144},  {320, 240},   {352, 288},   {640, 360},
    {640, 480},  {800, 600},  {960, 540},   {1024, 768},  {1280, 720},
    {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};
const int kStandardRates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
const int kStandardChannels[] = {2, 1};
// The most channels raw sound caps describe (GStreamer's channel positions).
constexpr int kMaxChannels = 64;

const VideoKind* VideoKindOf(const char* media, const char* format)
{
    for (const VideoKind& k : kVideoKinds) {
        if (std::strcmp(k.media, media) != 0)
            continue;
        if (!k.format || (format && std::strcmp(k.format, format) == 0))
            return &k;
    }
    return nullptr;
}

const AudioKind* AudioKindOf(const char* format)
{
    for (const AudioKind& k : kAudioKinds)
        if (std::strcmp(k.format, format) == 0)
            return &k;
    return nullptr;
}

// ---- reading caps values ----------------------------------------------------

// The items of a list value, or the value itself.
std::vector<const GValue*> Alternatives(const GValue* v)
{
    std::vector<const GValue*> out;
    if (!v)
        return out;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i)
            out.push_back(gst_value_list_get_value(v, i));
    } else {
        out.push_back(v);
    }
    return out;
}

// The strings a field allows, in order.
std::vector<const char*> Strings(const GstStructure* s, const char* field)
{
    std::vector<const char*> out;
    for (const GValue* v : Alternatives(gst_structure_get_value(s, field)))
        if (G_VALUE_HOLDS_STRING(v) && g_value_get_string(v))
            out.push_back(g_value_get_string(v));
    return out;
}

// The integers an int field allows: a missing field allows any.
class IntField {
public:
    IntField(const GstStructure* s, const char* field)
    {
        const GValue* v = gst_structure_get_value(s, field);
        any_ = v == nullptr;
        for (const GValue* a : Alternatives(v)) {
            if (G_VALUE_HOLDS_INT(a)) {
                alts_.push_back({g_value_get_int(a), g_value_get_int(a), 1});
            } else if (GST_VALUE_HOLDS_INT_RANGE(a)) {
                alts_.push_back({gst_value_get_int_range_min(a), gst_value_get_int_range_max(a),
                                 std::max(1, gst_value_get_int_range_step(a))});
                fixed_ = false;
            }
        }
    }

    // Only fixed values (a single value or a list of them).
    bool Fixed() const { return !any_ && fixed_; }

    bool Contains(int x) const
    {
        if (any_)
            return true;
        for (const Alt& a : alts_)
            if (a.Admits(x))
                return true;
        return false;
    }

    // Fixed values as they are, ranges as the standard values they admit.
    template <size_t N>
    std::vector<int> Expand(const int (&standard)[N]) const
    {
        std::vector<int> out;
        auto add = [&out](int x) {
            if (std::find(out.begin(), out.end(), x) == out.end())
                out.push_back(x);
        };
        if (any_) {
            for (int x : standard)
                add(x);
            return out;
        }
        for (const Alt& a : alts_) {
            if (a.min == a.max) {
                add(a.min);
                continue;
            }
            for (int x : standard)
                if (a.Admits(x))
                    add(x);
        }
        return out;
    }

    // The highest value allowed; INT_MAX for any.
    int Max() const
    {
        if (any_)
            return std::numeric_limits<int>::max();
        int top = 0;
        for (const Alt& a : alts_)
            top = std::max(top, a.max);
        return top;
    }

    std::vector<int> Values() const
    {
        std::vector<int> out;
        for (const Alt& a : alts_)
            out.push_back(a.min);
        return out;
    }

private:
    struct Alt {
        int min, max, step;
        bool Admits(int x) const { return x >= min && x <= max && (int64_t(x) - min) % step == 0; }
    };
    std::vector<Alt> alts_;
    bool any_ = false;
    bool fixed_ = true;
};

// The frame sizes of a structure, and whether they are the device's own
// discrete modes (fixed values or lists) rather than sizes taken from a range.
std::vector<Size> FrameSizes(const GstStructure* s, bool* discrete)
{
    IntField width(s, "width"), height(s, "height");
    std::vector<Size> out;
    *discrete = width.Fixed() && height.Fixed();
    if (*discrete) {
        for (int w : width.Values())
            for (int h : height.Values())
                out.push_back({w, h});
    } else {
        for (const Size& sz : kStandardSizes)
            if (width.Contains(sz.width) && height.Contains(sz.height))
                out.push_back(sz);
    }
    return out;
}

struct Fraction {
    int num;
    int den;
};

bool Less(const Fraction& a, const Fraction& b)
{
    return int64_t(a.num) * b.den < int64_t(b.num) * a.den;
}

// The one frame rate an entry gets; 0/1 for a missing or unusable field.
Fraction ChosenFrameRate(const GstStructure* s)
{
    const Fraction limit{30, 1};
    bool haveBelow = false, haveAny = false;
    Fraction best{0, 1}, lowest{0, 1};
    auto consider = [&](Fraction lo, Fraction hi) {
        if (lo.den <= 0 || hi.den <= 0)
            return;
        if (!haveAny || Less(lo, lowest))
            lowest = lo;
        haveAny = true;
        if (Less(limit, lo))
            return;  // the whole alternative is above the limit
        const Fraction top = Less(limit, hi) ? limit : hi;
        if (!haveBelow || Less(best, top))
            best = top;
        haveBelow = true;
    };
    for (const GValue* a : Alternatives(gst_structure_get_value(s, "framerate"))) {
        if (GST_VALUE_HOLDS_FRACTION(a)) {
            const Fraction f{gst_value_get_fraction_numerator(a), gst_value_get_fraction_denominator(a)};
            consider(f, f);
        } else if (GST_VALUE_HOLDS_FRACTION_RANGE(a)) {
            const GValue* lo = gst_value_get_fraction_range_min(a);
            const GValue* hi = gst_value_get_fraction_range_max(a);
            consider({gst_value_get_fraction_numerator(lo), gst_value_get_fraction_denominator(lo)},
                     {gst_value_get_fraction_numerator(hi), gst_value_get_fraction_denominator(hi)});
        }
    }
    if (haveBelow)
        return best;
    return haveAny ? lowest : Fraction{0, 1};
}

bool SystemMemory(const GstCaps* caps, guint i)
{
    GstCapsFeatures* f = gst_caps_get_features(caps, i);
    return !f || gst_caps_features_is_equal(f, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
}

// ---- building formats and their media types --------------------------------

uint32_t ImageSize(const VideoKind& k, int w, int h)
{
    const uint64_t size = k.rgb ? (uint64_t(w) * k.bitCount + 31) / 32 * 4 * uint64_t(h)
                                : uint64_t(w) * uint64_t(h) * k.bitCount / 8;
    return uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

BITMAPINFOHEADER BitmapHeader(const VideoKind& k, const Size& sz)
{
    BITMAPINFOHEADER bmi;
    bmi.biWidth = sz.width;
    bmi.biHeight = sz.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = k.bitCount;
    bmi.biCompression = k.compression;
    bmi.biSizeImage = ImageSize(k, sz.width, sz.height);
    return bmi;
}

uint32_t BitRate(uint32_t imageSize, const Fraction& rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    const double bits = double(imageSize) * 8.0 * rate.num / rate.den;
    return bits >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                 : uint32_t(bits + 0.5);
}

AM_MEDIA_TYPE VideoType(const VideoKind& k, const Size& sz, const Fraction& rate)
{
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = *k.subtype;
    mt.bTemporalCompression = false;
    const BITMAPINFOHEADER bmi = BitmapHeader(k, sz);
    mt.bFixedSizeSamples = !k.compressed;
    mt.lSampleSize = k.compressed ? 0 : bmi.biSizeImage;
    const REFERENCE_TIME avg = AvgTimePerFrameFromRate(rate.num, rate.den);
    const uint32_t bitRate = BitRate(bmi.biSizeImage, rate);
    if (*k.subtype == MEDIASUBTYPE_H264) {
        mt.bTemporalCompression = true;
        mt.formattype = FORMAT_MPEG2Video;
        MPEG2VIDEOINFO mvi;
        mvi.hdr.AvgTimePerFrame = avg;
        mvi.hdr.bmiHeader = bmi;
        const int g = std::gcd(sz.width, sz.height);  // square pixels: 1920x1080 is 16:9
        mvi.hdr.dwPictAspectRatioX = uint32_t(sz.width / g);
        mvi.hdr.dwPictAspectRatioY = uint32_t(sz.height / g);
        mt.SetFormat(mvi);
    } else {
        mt.formattype = FORMAT_VideoInfo;
        VIDEOINFOHEADER vih;
        vih.dwBitRate = bitRate;
        vih.AvgTimePerFrame = avg;
        vih.bmiHeader = bmi;
        mt.SetFormat(vih);
    }
    return mt;
}

AM_MEDIA_TYPE AudioType(const AudioKind& k, int rate, int channels)
{
    WAVEFORMATEX wfx;
    wfx.wFormatTag = k.tag;
    wfx.nChannels = uint16_t(channels);
    wfx.nSamplesPerSec = uint32_t(rate);
    wfx.wBitsPerSample = k.bits;
    wfx.nBlockAlign = uint16_t(channels * k.bits / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;

    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = *k.subtype;
    mt.bFixedSizeSamples = true;
    mt.bTemporalCompression = false;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.SetFormat(wfx);
    return mt;
}

// The fixed caps of one entry: what the device is asked for, exactly.
gst::Caps VideoCaps(const VideoKind& k, const Size& sz, const Fraction& rate)
{
    gst::Caps caps(gst_caps_new_empty_simple(k.media), gst::Adopt);
    if (k.format)
        gst_caps_set_simple(caps.get(), "format", G_TYPE_STRING, k.format, nullptr);
    gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, sz.width, "height", G_TYPE_INT, sz.height, nullptr);
    if (rate.num > 0 && rate.den > 0)
        gst_caps_set_simple(caps.get(), "framerate", GST_TYPE_FRACTION, rate.num, rate.den, nullptr);
    return caps;
}

// `mask`: the channels' positions, for more than two channels (0: the
// usual ones for their number).
gst::Caps AudioCaps(const AudioKind& k, int rate, int channels, guint64 mask)
{
    gst::Caps caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, k.format,
                                       "layout", G_TYPE_STRING, "interleaved",
                                       "rate", G_TYPE_INT, rate,
                                       "channels", G_TYPE_INT, channels, nullptr),
                   gst::Adopt);
    if (channels == 2)
        mask = 0x3;
    else if (channels > 2 && (mask == 0 || __builtin_popcountll(mask) != channels))
        mask = gst_audio_channel_get_fallback_mask(channels);
    if (channels >= 2 && mask != 0)
        gst_caps_set_simple(caps.get(), "channel-mask", GST_TYPE_BITMASK, mask, nullptr);
    return caps;
}

void AddUnique(std::vector<MediaFormat>& out, MediaFormat format)
{
    if (!format.IsEmpty() && std::find(out.begin(), out.end(), format) == out.end())
        out.push_back(std::move(format));
}

// Entries in two groups: the device's own discrete modes, in the device's
// order, and the entries made from ranges (and, for sound, by conversion),
// which follow them.
struct Entries {
    std::vector<MediaFormat> discrete;
    std::vector<MediaFormat> generated;
};

void AddVideo(Entries& out, const GstStructure* s)
{
    const char* media = gst_structure_get_name(s);
    std::vector<const VideoKind*> kinds;
    if (std::strcmp(media, "video/x-raw") == 0) {
        for (const char* f : Strings(s, "format"))
            if (const VideoKind* k = VideoKindOf(media, f))
                kinds.push_back(k);
    } else if (const VideoKind* k = VideoKindOf(media, nullptr)) {
        kinds.push_back(k);
    }
    if (kinds.empty())
        return;
    const Fraction rate = ChosenFrameRate(s);
    bool discrete = false;
    const std::vector<Size> sizes = FrameSizes(s, &discrete);
    for (const VideoKind* k : kinds)
        for (const Size& sz : sizes)
            if (sz.width > 0 && sz.height > 0)
                AddUnique(discrete ? out.discrete : out.generated, MediaFormat::FromCaps(VideoCaps(*k, sz, rate)));
}

// Sound at the device's own sample format, rate and channel count: every
// combination a structure offers, in its order. Whatever the encoder does
// not take is converted in the graph.
void AddAudio(Entries& out, const GstStructure* s)
{
    const char* layout = gst_structure_get_string(s, "layout");
    if (layout && std::strcmp(layout, "interleaved") != 0)
        return;
    const IntField rateField(s, "rate"), channelField(s, "channels");
    const bool discrete = rateField.Fixed() && channelField.Fixed();
    const std::vector<int> rates = rateField.Expand(kStandardRates);
    const std::vector<int> channels = channelField.Expand(kStandardChannels);
    guint64 mask = 0;
    const GValue* maskValue = gst_structure_get_value(s, "channel-mask");
    if (maskValue && GST_VALUE_HOLDS_BITMASK(maskValue))
        mask = gst_value_get_bitmask(maskValue);
    for (const char* f : Strings(s, "format"))
        if (const AudioKind* k = AudioKindOf(f))
            for (int r : rates)
                for (int c : channels)
                    if (r > 0 && c > 0 && c <= kMaxChannels)
                        AddUnique(discrete ? out.discrete : out.generated,
                                  MediaFormat::FromCaps(AudioCaps(*k, r, c, mask)));
}

// Sound entries made from ranges in a fixed order: by sample format as the
// kinds' table has them, then by rate from high to low, stereo before mono.
void SortAudio(std::vector<MediaFormat>& formats)
{
    auto kind = [](const MediaFormat& f) {
        const GstStructure* s = gst_caps_get_structure(f.Caps(), 0);
        const char* format = gst_structure_get_string(s, "format");
        const AudioKind* k = format ? AudioKindOf(format) : nullptr;
        return k ? int(k - std::begin(kAudioKinds)) : int(std::size(kAudioKinds));
    };
    auto key = [&kind](const MediaFormat& f) { return std::make_tuple(kind(f), -f.SampleRate(), -f.Channels()); };
    std::stable_sort(formats.begin(), formats.end(),
                     [&key](const MediaFormat& a, const MediaFormat& b) { return key(a) < key(b); });
}

}  // namespace

std::vector<MediaFormat> MediaFormatsFromCaps(const GstCaps* caps)
{
    if (!caps || gst_caps_is_any(caps))
        return {};
    Entries video, audio;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        if (!SystemMemory(caps, i))
            continue;
        const GstStructure* s = gst_caps_get_structure(caps, i);
        const char* media = gst_structure_get_name(s);
        if (std::strcmp(media, "audio/x-raw") == 0)
            AddAudio(audio, s);
        else
            AddVideo(video, s);
    }
    SortAudio(audio.generated);
    std::vector<MediaFormat> out;
    for (Entries* group : {&video, &audio}) {
        for (MediaFormat& f : group->discrete)
            AddUnique(out, std::move(f));
        for (MediaFormat& f : group->generated)
            AddUnique(out, std::move(f));
    }
    return out;
}

bool CapsOfferFormat(const GstCaps* caps, const MediaFormat& format)
{
    if (!caps || format.IsEmpty())
        return false;
    if (gst_caps_can_intersect(caps, format.Caps()))
        return true;
    const std::vector<MediaFormat> listed = MediaFormatsFromCaps(caps);
    return std::find(listed.begin(), listed.end(), format) != listed.end();
}

std::optional<AM_MEDIA_TYPE> MediaTypeOfCaps(const GstCaps* fixed)
{
    if (!fixed || gst_caps_get_size(fixed) != 1 || !SystemMemory(fixed, 0))
        return std::nullopt;
    const GstStructure* s = gst_caps_get_structure(fixed, 0);
    const char* media = gst_structure_get_name(s);
    if (std::strcmp(media, "audio/x-raw") == 0) {
        const char* format = gst_structure_get_string(s, "format");
        const char* layout = gst_structure_get_string(s, "layout");
        const AudioKind* k = format ? AudioKindOf(format) : nullptr;
        int rate = 0, channels = 0;
        if (!k || (layout && std::strcmp(layout, "interleaved") != 0) || !gst_structure_get_int(s, "rate", &rate) ||
            !gst_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0 || channels > kMaxChannels)
            return std::nullopt;
        return AudioType(*k, rate, channels);
    }
    const VideoKind* k = VideoKindOf(media, gst_structure_get_string(s, "format"));
    Size size{0, 0};
    if (!k || !gst_structure_get_int(s, "width", &size.width) || !gst_structure_get_int(s, "height", &size.height) ||
        size.width <= 0 || size.height <= 0)
        return std::nullopt;
    Fraction rate{0, 1};
    if (!gst_structure_get_fraction(s, "framerate", &rate.num, &rate.den))
        rate = {0, 1};
    return VideoType(*k, size, rate);
}

REFERENCE_TIME AvgTimePerFrameFromRate(int num, int den)
{
    if (num <= 0 || den <= 0)
        return 0;
    return (int64_t(10000000) * den + num / 2) / num;
}
