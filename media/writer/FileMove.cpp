// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/FileMove.h"
#include "media/gst/SharedProbe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(kx_filemove_debug);
#define GST_CAT_DEFAULT kx_filemove_debug

namespace {
// Bytes the copying thread copies before it looks at the state again.
constexpr off_t kStep = 8 << 20;
constexpr size_t kBuffer = 1 << 20;

// Copies [begin, end) of `from` into `to` at the same offsets; 0 or errno.
int CopyRange(int from, int to, off_t begin, off_t end)
{
    std::vector<char> buffer(kBuffer);
    for (off_t at = begin; at < end;) {
        const ssize_t got = ::pread(from, buffer.data(), size_t(std::min<off_t>(end - at, off_t(kBuffer))), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;  // the file is shorter than it was: nothing more to copy
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, size_t(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            done += put;
        }
        at += got;
    }
    return 0;
}

off_t SizeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}
}  // namespace

struct FileMove::Shared {
    std::mutex mutex;
    int fd = -1;      // the sink's descriptor
    int source = -1;  // the old file, for reading (its own descriptor: dup2 replaces fd's)
    int to = -1;
    off_t copied = 0;  // the copying thread has copied [0, copied)
    off_t rewrittenFrom = std::numeric_limits<off_t>::max();  // the lowest write since the move began
    bool copiedAll = false;  // the thread reached the file's end: the rest is the probe's
    State state = State::Copying;
    int error = 0;

    // With the mutex held: the last bytes, then the swap.
    void Finish()
    {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        const off_t size = SizeOf(source);
        int err = position < 0 || size < 0 ? errno : 0;
        if (err == 0)
            err = CopyRange(source, to, std::min(copied, rewrittenFrom), size);
        if (err == 0 && ::lseek(to, position, SEEK_SET) < 0)
            err = errno;
        if (err == 0 && ::dup2(to, fd) < 0)
            err = errno;
        state = err == 0 ? State::Done : State::Failed;
        error = err;
        GST_INFO("file moved: %s", err == 0 ? "done" : g_strerror(err));
    }
};

namespace {
GstPadProbeReturn OnWrite(GstPad*, GstPadProbeInfo*, gpointer data)
{
    FileMove::Shared& s = gst::Shared<FileMove::Shared>(data);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.state != FileMove::State::Copying)
        return GST_PAD_PROBE_OK;
    const off_t position = ::lseek(s.fd, 0, SEEK_CUR);
    if (position >= 0)
        s.rewrittenFrom = std::min(s.rewrittenFrom, position);
    if (s.copiedAll)
        s.Finish();
    return GST_PAD_PROBE_OK;
}

void CopyLoop(std::shared_ptr<FileMove::Shared> s)
{
    for (;;) {
        off_t from = 0, end = 0;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->state != FileMove::State::Copying)
                return;
            const off_t size = SizeOf(s->source);
            if (size < 0) {
                s->state = FileMove::State::Failed;
                s->error = errno;
                return;
            }
            if (s->copied >= size) {
                s->copiedAll = true;
                return;
            }
            from = s->copied;
            end = std::min(size, from + kStep);
        }
        const int err = CopyRange(s->source, s->to, from, end);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (err != 0) {
            s->state = FileMove::State::Failed;
            s->error = err;
            return;
        }
        s->copied = std::max(s->copied, end);
    }
}
}  // namespace

std::unique_ptr<FileMove> FileMove::Begin(GstPad* sinkPad, int fd, int to)
{
    static std::once_flag once;
    std::call_once(once, [] { GST_DEBUG_CATEGORY_INIT(kx_filemove_debug, "kxfilemove", 0, "Kestrova file move"); });
    auto shared = std::make_shared<Shared>();
    shared->fd = fd;
    shared->to = to;
    shared->source = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<FileMove> move(new FileMove(sinkPad, shared));
    if (shared->source < 0) {
        shared->state = State::Failed;
        shared->error = errno;
        return move;
    }
    move->probe_ = gst::AddSharedProbe(sinkPad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                       OnWrite, shared);
    move->copier_ = std::thread(CopyLoop, shared);
    return move;
}

FileMove::FileMove(GstPad* sinkPad, std::shared_ptr<Shared> shared)
    : pad_(GST_PAD(gst_object_ref(sinkPad))), shared_(std::move(shared))
{
}

FileMove::~FileMove()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->state == State::Copying)
            shared_->state = State::Failed;  // given up: the descriptor stays as it was
    }
    if (copier_.joinable())
        copier_.join();
    if (probe_)
        gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
    if (shared_->source >= 0)
        ::close(shared_->source);
}

FileMove::State FileMove::Now() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->state;
}

int FileMove::Error() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

FileMove::State FileMove::Complete()
{
    if (copier_.joinable())
        copier_.join();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->state == State::Copying)
        shared_->Finish();
    return shared_->state;
}
