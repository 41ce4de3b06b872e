// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An ordered list of the formats a pin offers, as the format rows show them,
// and the one-line description of each entry, made from its media type.
// Value types; not thread-safe: use one list from one thread.

#include "media/formats/MediaFormat.h"
#include "media/formats/MediaType.h"
#include <QString>
#include <utility>
#include <vector>

// One format, owned by value: its caps as listed, and its media type.
class TMediaType {
public:
    TMediaType() = default;
    explicit TMediaType(MediaFormat format) : format_(std::move(format)) {}

    const Guid& MajorType() const { return AMMediaType().majortype; }
    const Guid& SubType() const { return AMMediaType().subtype; }
    const Guid& FormatType() const { return AMMediaType().formattype; }
    // The media type made from the format's caps.
    const AM_MEDIA_TYPE& AMMediaType() const { return format_.MediaType(); }
    // The format itself: what a device's stream configuration is given.
    const MediaFormat& Format() const { return format_; }

private:
    MediaFormat format_;
};

class TEnumMediaType {
public:
    TEnumMediaType() = default;
    // A list holding copies of the formats, in order.
    explicit TEnumMediaType(const std::vector<MediaFormat>& formats) { Assign(formats); }

    int Count() const { return int(items_.size()); }
    // The entry at index; EListError::IndexOutOfBounds outside 0..Count()-1.
    // The reference stays valid until the list is next changed.
    TMediaType& Items(int index);
    const TMediaType& Items(int index) const;

    void Clear() { items_.clear(); }
    // Appends a copy; returns its index.
    int Add(const MediaFormat& format);
    // Removes the entry; EListError::IndexOutOfBounds outside 0..Count()-1.
    void Delete(int index);
    // Empties the list, then appends copies of the formats in order.
    void Assign(const std::vector<MediaFormat>& formats);

    // "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits",
    // made from the entry each time; empty text for an index outside the list.
    QString MediaDescription(int index) const;

private:
    std::vector<TMediaType> items_;
};

// The description of one media type, as MediaDescription gives it.
QString MediaTypeDescription(const AM_MEDIA_TYPE& mt);
