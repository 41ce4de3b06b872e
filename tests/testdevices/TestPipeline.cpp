// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/testdevices/TestPipeline.h"

#include <gst/app/gstappsink.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kxtest {

Pipeline::Pipeline(const std::string& description)
{
    GError* raw = nullptr;
    gst::Element element(gst_parse_launch(description.c_str(), &raw), gst::Adopt);
    gst::Error error(raw);
    if (error) {
        parseError_ = error->message;
        return;
    }
    pipeline_ = std::move(element);
}

Pipeline::Pipeline(gst::Element element)
{
    pipeline_ = gst::Element(gst_pipeline_new(nullptr), gst::Adopt);
    gst_bin_add(GST_BIN(pipeline_.get()), element.get());
}

Pipeline::~Pipeline()
{
    if (pipeline_)
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

gst::Element Pipeline::ByName(const char* name) const
{
    return gst::Element(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name), gst::Adopt);
}

GstStateChangeReturn Pipeline::SetState(GstState state)
{
    GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), state);
    if (ret == GST_STATE_CHANGE_ASYNC)
        ret = gst_element_get_state(pipeline_.get(), nullptr, nullptr, 10 * GST_SECOND);
    return ret;
}

void Pipeline::StartRunningTimeAt(GstClockTime start)
{
    SetState(GST_STATE_PAUSED);
    gst_element_set_start_time(pipeline_.get(), start);
}

GstClockTime Pipeline::RunningTime() const
{
    gst::Clock clock(gst_element_get_clock(pipeline_.get()), gst::Adopt);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    return gst_clock_get_time(clock.get()) - gst_element_get_base_time(pipeline_.get());
}

gst::Message Pipeline::WaitMessage(GstMessageType types, GstClockTime timeout)
{
    gst::Bus bus(gst_element_get_bus(pipeline_.get()), gst::Adopt);
    return gst::Message(gst_bus_timed_pop_filtered(bus.get(), timeout, types), gst::Adopt);
}

ParsedError ParseError(const gst::Message& msg)
{
    GError* raw = nullptr;
    gchar* debugRaw = nullptr;
    gst_message_parse_error(msg.get(), &raw, &debugRaw);
    gst::Error error(raw);
    gst::String debug(debugRaw);
    return ParsedError{error->domain, error->code, error->message, debug ? debug.get() : ""};
}

gst::Sample Pull(const gst::Element& appsink, GstClockTime timeout)
{
    return gst::Sample(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink.get()), timeout), gst::Adopt);
}

BufferBytes::BufferBytes(GstBuffer* buffer) : buffer_(buffer)
{
    mapped_ = gst_buffer_map(buffer_, &info_, GST_MAP_READ);
}

BufferBytes::~BufferBytes()
{
    if (mapped_)
        gst_buffer_unmap(buffer_, &info_);
}

LumaFrame::LumaFrame(const gst::Sample& sample)
{
    GstVideoInfo info;
    GstCaps* caps = sample ? gst_sample_get_caps(sample.get()) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return;
    mapped_ = gst_video_frame_map(&frame_, &info, buffer, GST_MAP_READ);
}

LumaFrame::~LumaFrame()
{
    if (mapped_)
        gst_video_frame_unmap(&frame_);
}

const std::uint8_t* LumaFrame::data() const
{
    return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame_, 0));
}

int LumaFrame::stride() const
{
    return GST_VIDEO_FRAME_COMP_STRIDE(&frame_, 0);
}

int LumaFrame::width() const
{
    return GST_VIDEO_FRAME_WIDTH(&frame_);
}

int LumaFrame::height() const
{
    return GST_VIDEO_FRAME_HEIGHT(&frame_);
}

int LumaFrame::pixelStep() const
{
    return GST_VIDEO_FRAME_COMP_PSTRIDE(&frame_, 0);
}

std::vector<gst::Device> PluginDevices(bool started)
{
    gst::DeviceMonitor monitor(gst_device_monitor_new(), gst::Adopt);
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    if (started)
        gst_device_monitor_start(monitor.get());
    gst::ObjectList list(gst_device_monitor_get_devices(monitor.get()));
    if (started)
        gst_device_monitor_stop(monitor.get());

    std::vector<gst::Device> devices;
    for (GList* l = list.get(); l; l = l->next) {
        GstDevice* device = GST_DEVICE(l->data);
        gst::Structure props(gst_device_get_properties(device));
        if (props && gst_structure_has_field(props.get(), "kestrova.device"))
            devices.emplace_back(device, gst::AddRef);
    }
    return devices;
}

std::string DisplayName(GstDevice* device)
{
    gst::String name(gst_device_get_display_name(device));
    return name ? name.get() : "";
}

gst::Device FindDevice(const std::string& displayName)
{
    for (gst::Device& device : PluginDevices())
        if (DisplayName(device.get()) == displayName)
            return device;
    return {};
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    const char* old = g_getenv(name);
    hadOld_ = old != nullptr;
    if (old)
        old_ = old;
    if (value)
        g_setenv(name, value, TRUE);
    else
        g_unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (hadOld_)
        g_setenv(name_.c_str(), old_.c_str(), TRUE);
    else
        g_unsetenv(name_.c_str());
}

TempDir::TempDir()
{
    gst::String path(g_dir_make_tmp("kestrova-testdevices-XXXXXX", nullptr));
    path_ = path ? path.get() : "";
}

TempDir::~TempDir()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string RunCommand(const std::string& command, int* exitCode)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *exitCode = -1;
        return out;
    }
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    const int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool WaitUntil(const std::function<bool()>& condition, GstClockTime bound)
{
    const gint64 until = g_get_monotonic_time() + gint64(bound / GST_USECOND);
    while (!condition()) {
        if (g_get_monotonic_time() >= until)
            return false;
        g_usleep(10 * 1000);
    }
    return true;
}

}  // namespace kxtest
