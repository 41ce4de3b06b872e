// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An ordered list of media types, as a format combo box or a pin shows them,
// and the one-line description of each entry. Value types; not thread-safe:
// use one list from one thread.

#include "media/formats/MediaType.h"
#include <QString>
#include <utility>
#include <vector>

// One media type, owned by value.
class TMediaType {
public:
    TMediaType() = default;
    explicit TMediaType(AM_MEDIA_TYPE mt) : mt_(std::move(mt)) {}

    const Guid& MajorType() const { return mt_.majortype; }
    const Guid& SubType() const { return mt_.subtype; }
    const Guid& FormatType() const { return mt_.formattype; }
    const AM_MEDIA_TYPE& AMMediaType() const { return mt_; }
    AM_MEDIA_TYPE& AMMediaType() { return mt_; }

private:
    AM_MEDIA_TYPE mt_;
};

class TEnumMediaType {
public:
    TEnumMediaType() = default;
    // A list holding copies of the types, in order.
    explicit TEnumMediaType(const std::vector<AM_MEDIA_TYPE>& types) { Assign(types); }

    int Count() const { return int(items_.size()); }
    // The entry at index; EListError::IndexOutOfBounds outside 0..Count()-1.
    // The reference stays valid until the list is next changed.
    TMediaType& Items(int index);
    const TMediaType& Items(int index) const;

    void Clear() { items_.clear(); }
    // Appends a copy; returns its index.
    int Add(const AM_MEDIA_TYPE& mt);
    // Removes the entry; EListError::IndexOutOfBounds outside 0..Count()-1.
    void Delete(int index);
    // Empties the list, then appends copies of the types in order.
    void Assign(const std::vector<AM_MEDIA_TYPE>& types);

    // "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits",
    // made from the entry each time; empty text for an index outside the list.
    QString MediaDescription(int index) const;

private:
    std::vector<TMediaType> items_;
};

// The description of one media type, as MediaDescription gives it.
QString MediaTypeDescription(const AM_MEDIA_TYPE& mt);
