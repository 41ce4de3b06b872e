// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the synthetic device tests: pipelines that stop when they go
// out of scope, pulling samples, waiting for bus messages, mapping frames,
// listing the plugin's devices through the real device monitor, and running
// ffmpeg. All calls run on the test thread.

#include "media/gst/GstPtr.h"

#include <gst/video/video.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxtest {

// A pipeline from a gst-launch description; set to NULL on destruction.
class Pipeline {
public:
    explicit Pipeline(const std::string& description);
    // A new pipeline holding just this element (for state-change tests).
    explicit Pipeline(gst::Element element);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool ok() const { return static_cast<bool>(pipeline_); }
    const std::string& parseError() const { return parseError_; }
    GstElement* get() const { return pipeline_.get(); }
    gst::Element ByName(const char* name) const;

    // Makes the running time start at `start` when the pipeline next goes
    // to PLAYING (brings it to PAUSED first).
    void StartRunningTimeAt(GstClockTime start);
    // Sets the state and waits (up to 10 s) for an asynchronous change.
    GstStateChangeReturn SetState(GstState state);
    // The pipeline's running time now (clock time - base time); NONE
    // without a clock.
    GstClockTime RunningTime() const;
    // The next message of one of the types, or empty after timeout.
    gst::Message WaitMessage(GstMessageType types, GstClockTime timeout);

private:
    gst::Element pipeline_;
    std::string parseError_;
};

// An error message's domain, code, text and debug text.
struct ParsedError {
    GQuark domain = 0;
    int code = 0;
    std::string message;
    std::string debug;
};
ParsedError ParseError(const gst::Message& msg);

// Next sample of an appsink; empty on EOS, error or timeout.
gst::Sample Pull(const gst::Element& appsink, GstClockTime timeout = 5 * GST_SECOND);

// Read access to a buffer's bytes for a scope.
class BufferBytes {
public:
    explicit BufferBytes(GstBuffer* buffer);
    ~BufferBytes();
    BufferBytes(const BufferBytes&) = delete;
    BufferBytes& operator=(const BufferBytes&) = delete;
    const std::uint8_t* data() const { return info_.data; }
    std::size_t size() const { return mapped_ ? info_.size : 0; }

private:
    GstBuffer* buffer_;
    GstMapInfo info_ = GST_MAP_INFO_INIT;
    bool mapped_ = false;
};

// The luma of a mapped raw video sample (YUY2, I420 or GRAY8).
class LumaFrame {
public:
    explicit LumaFrame(const gst::Sample& sample);
    ~LumaFrame();
    LumaFrame(const LumaFrame&) = delete;
    LumaFrame& operator=(const LumaFrame&) = delete;

    bool ok() const { return mapped_; }
    const std::uint8_t* data() const;
    int stride() const;
    int width() const;
    int height() const;
    int pixelStep() const;  // 2 for YUY2, 1 for planar luma

private:
    GstVideoFrame frame_;
    bool mapped_ = false;
};

// Devices from the monitor (filters "Video/Source" and "Audio/Source") that
// this plugin provides, in monitor order. started: start the monitor first
// (devices come from the provider's added list) instead of a one-off probe.
std::vector<gst::Device> PluginDevices(bool started = false);
std::string DisplayName(GstDevice* device);
gst::Device FindDevice(const std::string& displayName);

// Sets (or with nullptr, unsets) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_;
};

// A fresh temporary directory, removed with its files on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Looks at `condition` every 10 ms until it holds (true) or `bound` has
// passed (false).
bool WaitUntil(const std::function<bool()>& condition, GstClockTime bound);

// Runs a shell command and returns its standard output (binary safe);
// exitCode receives the command's exit status.
std::string RunCommand(const std::string& command, int* exitCode);

}  // namespace kxtest
