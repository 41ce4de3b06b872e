// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/DiskGuard.h"
#include "media/gst/GstPtr.h"
#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

GST_DEBUG_CATEGORY_STATIC(kx_diskguard_debug);
#define GST_CAT_DEFAULT kx_diskguard_debug

namespace {
constexpr gint64 kSyncInterval = G_USEC_PER_SEC;
}  // namespace

struct DiskGuard::State {
    bool Fits(gsize bytes) const;

    std::atomic<int> fd{-1};
    std::atomic<bool> full{false};
    bool written = false;  // streaming thread only
    gint64 lastSync = 0;   // monotonic µs; streaming thread only
};

std::unique_ptr<DiskGuard> DiskGuard::Install(GstPad* sinkPad)
{
    static std::once_flag once;
    std::call_once(once, [] {
        GST_DEBUG_CATEGORY_INIT(kx_diskguard_debug, "kxdiskguard", 0, "Kestrova recording space guard");
        // Past a file-size limit a write is to fail with EFBIG, not to end
        // the program with the recording unfinished.
        std::signal(SIGXFSZ, SIG_IGN);
    });
    auto state = std::make_shared<State>();
    std::unique_ptr<DiskGuard> guard(new DiskGuard(sinkPad, state));
    guard->probe_ = gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, &DiskGuard::OnBuffer,
                                      new std::shared_ptr<State>(state),
                                      [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
    return guard;
}

DiskGuard::DiskGuard(GstPad* sinkPad, std::shared_ptr<State> state)
    : pad_(GST_PAD(gst_object_ref(sinkPad))), state_(std::move(state))
{
}

DiskGuard::~DiskGuard()
{
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
}

void DiskGuard::Watch(int fd)
{
    state_->fd = fd;
    state_->full = false;
    state_->written = false;
    state_->lastSync = 0;
}

bool DiskGuard::Full() const
{
    return state_->full;
}

namespace {
// Whether `growth` more bytes leave the reserve free on the file's file
// system and within the file-size limit, for a file of `size` bytes.
bool Leaves(int fd, gint64 size, gint64 growth)
{
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) == 0 && gint64(fs.f_bavail) * gint64(fs.f_frsize) < growth + DiskGuard::kReserveBytes)
        return false;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size + growth + DiskGuard::kReserveBytes > gint64(limit.rlim_cur))
        return false;
    return true;
}
}  // namespace

bool DiskGuard::RoomToStart(int fd)
{
    // The file is emptied by the first write: its bytes now come back then.
    struct stat st {};
    const gint64 held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? gint64(st.st_size) : 0;
    return Leaves(fd, 0, std::max<gint64>(0, kStartBytes - held));
}

bool DiskGuard::State::Fits(gsize bytes) const
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return true;  // the write itself will tell
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const gint64 growth = position < 0 ? gint64(bytes) : std::max<gint64>(0, position + gint64(bytes) - st.st_size);
    if (growth == 0)
        return true;  // a rewrite in place takes no space
    return Leaves(fd, st.st_size, growth);
}

GstPadProbeReturn DiskGuard::OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    State* self = static_cast<std::shared_ptr<State>*>(data)->get();
    if (self->full || self->fd < 0)
        return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!self->written) {
        self->written = true;
        struct stat st {};
        if (fstat(self->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(self->fd, 0) != 0)
            GST_WARNING_OBJECT(pad, "could not empty the file");
    }
    if (!self->Fits(gst_buffer_get_size(buffer))) {
        self->full = true;
        GST_WARNING_OBJECT(pad, "the disk is nearly full: the recording's writes stop here");
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT,
                                            "No space left on the recording's disk");
        gst::Element parent(gst_pad_get_parent_element(pad), gst::Adopt);
        if (parent)
            gst_element_post_message(parent.get(), gst_message_new_error(GST_OBJECT(parent.get()), error,
                                                                         "the space kept for finishing the file is reached"));
        g_error_free(error);
        return GST_PAD_PROBE_DROP;
    }
    const gint64 now = g_get_monotonic_time();
    if (now - self->lastSync >= kSyncInterval) {
        // What the muxer wrote before this packet goes to the disk now.
        fdatasync(self->fd);
        self->lastSync = now;
    }
    return GST_PAD_PROBE_OK;
}
