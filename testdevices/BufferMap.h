// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scoped mapping of a GstBuffer's memory: mapped in the constructor,
// unmapped in the destructor. The buffer must outlive the map.

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

class BufferMap {
public:
    BufferMap(GstBuffer* buffer, GstMapFlags flags) : buffer_(buffer)
    {
        ok_ = buffer_ && gst_buffer_map(buffer_, &info_, flags);
    }
    ~BufferMap()
    {
        if (ok_)
            gst_buffer_unmap(buffer_, &info_);
    }
    BufferMap(const BufferMap&) = delete;
    BufferMap& operator=(const BufferMap&) = delete;

    bool ok() const { return ok_; }
    std::uint8_t* data() const { return info_.data; }
    std::size_t size() const { return info_.size; }

private:
    GstBuffer* buffer_;
    GstMapInfo info_ = GST_MAP_INFO_INIT;
    bool ok_ = false;
};
