// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/formats/EnumMediaType.h"

#include "base/Exceptions.h"
#include "media/formats/Guids.h"

namespace {

// Major and sub type names; "UnKnown " (sic, with the space) for the others.
QString TypeName(const Guid& g)
{
    const char* name = MediaGuidShortName(g);
    return name ? QString::fromLatin1(name) : QStringLiteral("UnKnown ");
}

QString CompressionName(uint32_t compression)
{
    switch (compression) {
    case BI_RGB: return QStringLiteral("RGB");
    case BI_RLE8: return QStringLiteral("RLE8");
    case BI_RLE4: return QStringLiteral("RLE4");
    case BI_BITFIELDS: return QStringLiteral("BITFIELDS");
    default: break;
    }
    QString text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((compression >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QLatin1Char(c) : QLatin1Char('?');
    }
    return text;
}

QString WaveTagName(uint16_t tag)
{
    switch (tag) {
    case WAVE_FORMAT_PCM: return QStringLiteral("PCM");
    case 0x0002: return QStringLiteral("ADPCM");
    case WAVE_FORMAT_IEEE_FLOAT: return QStringLiteral("IEEE_FLOAT");
    case 0x0006: return QStringLiteral("ALAW");
    case 0x0007: return QStringLiteral("MULAW");
    case 0x0055: return QStringLiteral("MPEGLAYER3");
    case 0x00FF: return QStringLiteral("AAC");
    case WAVE_FORMAT_EXTENSIBLE: return QStringLiteral("EXTENSIBLE");
    default: return QStringLiteral("Unknown");
    }
}

QString FormatPart(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo) {
        QString text = QStringLiteral("VideoInfo ");
        if (const auto vih = VideoInfoOf(mt)) {
            const BITMAPINFOHEADER& h = vih->bmiHeader;
            text += QStringLiteral("%1 %2X%3, %4 bits")
                        .arg(CompressionName(h.biCompression))
                        .arg(h.biWidth)
                        .arg(h.biHeight)
                        .arg(h.biBitCount);
        }
        return text;
    }
    if (mt.formattype == FORMAT_WaveFormatEx) {
        QString text = QStringLiteral("WaveFormatEx: ");
        if (const auto wfx = WaveFormatOf(mt)) {
            text += QStringLiteral("%1, %2 Hertz, %3 Bits, %4 Channels")
                        .arg(WaveTagName(wfx->wFormatTag))
                        .arg(wfx->nSamplesPerSec)
                        .arg(wfx->wBitsPerSample)
                        .arg(wfx->nChannels);
        }
        return text;
    }
    const char* name = MediaGuidShortName(mt.formattype);
    return name ? QString::fromLatin1(name) : QStringLiteral("Unknown");
}

}  // namespace

QString MediaTypeDescription(const AM_MEDIA_TYPE& mt)
{
    return QStringLiteral("Major Type: ") + TypeName(mt.majortype) + QStringLiteral(" - Sub Type: ") +
           TypeName(mt.subtype) + QStringLiteral(" Format: ") + FormatPart(mt);
}

TMediaType& TEnumMediaType::Items(int index)
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    return items_[size_t(index)];
}

const TMediaType& TEnumMediaType::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    return items_[size_t(index)];
}

int TEnumMediaType::Add(const MediaFormat& format)
{
    items_.emplace_back(format);
    return Count() - 1;
}

void TEnumMediaType::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    items_.erase(items_.begin() + index);
}

void TEnumMediaType::Assign(const std::vector<MediaFormat>& formats)
{
    items_.clear();
    items_.reserve(formats.size());
    for (const MediaFormat& format : formats)
        items_.emplace_back(format);
}

QString TEnumMediaType::MediaDescription(int index) const
{
    if (index < 0 || index >= Count())
        return QString();
    return MediaTypeDescription(items_[size_t(index)].AMMediaType());
}
