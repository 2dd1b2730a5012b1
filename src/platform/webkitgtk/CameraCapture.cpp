/*
 * Builds a GStreamer pipeline from a text description, from a V4L2 camera or a test pattern to an
 * appsink of RGB frames, and, in video mode, a teed branch behind a closed valve feeding a
 * VP8/WebM file. Frames arrive on a streaming thread and are stored as the latest sample in a
 * block owned through shared_ptr; the callback holds only a weak reference, so a frame arriving
 * after the capture is gone is dropped. Bus messages come through a main-loop watch: an error or
 * end of stream stops the pipeline and reports to the recording callback or onError. stop() can be
 * called repeatedly and runs in the destructor.
 */
#include "platform/webkitgtk/CameraCapture.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>

#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace platform {

namespace {

// What the driver says about where the camera faces; most webcams say nothing.
CameraFacing facingOf(const std::string& path) {
    // Opened only to query a control; a device that cannot be opened, or a driver without the
    // orientation control, leaves Unknown.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return CameraFacing::Unknown;
    v4l2_control control{};
    control.id = V4L2_CID_CAMERA_ORIENTATION;
    CameraFacing facing = CameraFacing::Unknown;
    if (::ioctl(fd, VIDIOC_G_CTRL, &control) == 0) {
        if (control.value == V4L2_CAMERA_ORIENTATION_FRONT) facing = CameraFacing::Front;
        if (control.value == V4L2_CAMERA_ORIENTATION_BACK) facing = CameraFacing::Rear;
    }
    ::close(fd);
    return facing;
}

std::string text(const gchar* value) {
    return value ? value : "";
}

// The source, turned into raw video the rest of the pipeline can read (a camera may
// only send JPEG frames), then the preview's RGB frames for the application. Videos
// split off a branch that encodes into the file while its valve is open.
std::string pipelineDescription(const CameraDevice& device, CameraCapture::Mode mode) {
    // The test pattern's caps set its size at 640x480 and 30 frames a second; for a real camera
    // decodebin takes whatever the device sends.
    std::string source = device.testPattern
                             ? "videotestsrc name=source is-live=true ! "
                               "video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert"
                             : "v4l2src name=source ! decodebin ! videoconvert";
    // max-buffers=1 with drop=true keeps only the newest frame when the reader falls behind, and
    // sync=false hands frames over without waiting on the clock.
    const std::string frames =
        "videoconvert ! video/x-raw,format=RGB ! "
        "appsink name=frames max-buffers=1 drop=true sync=false";
    if (mode == CameraCapture::Mode::Picture) return source + " ! " + frames;
    // The file's sink gets nothing until recording starts: it must not hold the
    // pipeline back from playing.
    return source + " ! tee name=split split. ! queue ! " + frames +
           " split. ! queue ! valve name=record drop=true ! videoconvert ! "
           "vp8enc deadline=1 cpu-used=8 ! webmmux ! filesink name=file async=false";
}

}  // namespace

// What the streaming thread and the main thread share; it outlives the pipeline.
struct CameraCapture::Shared {
    mutable std::mutex mutex;
    GstSample* latest = nullptr;  // owned
    // Counts every sample received since the capture was made, across restarts; read by
    // frameCount().
    int frames = 0;
    // Set by the streaming thread when it posts an announcement and cleared by the posted task, so
    // at most one is queued.
    std::atomic<bool> announcing{false};
    // Cleared by stop() so that a queued announcement running after the stop does nothing.
    std::atomic<bool> alive{true};
    std::function<void()> announce;  // main thread

    ~Shared() {
        if (latest) gst_sample_unref(latest);
    }
};

bool CameraCapture::initialize(std::string* error) {
    static std::once_flag once;
    static bool ok = false;
    static std::string reason;
    // call_once runs gst_init_check a single time; every later caller gets the same result and
    // reason.
    std::call_once(once, [] {
        GError* gerror = nullptr;
        ok = gst_init_check(nullptr, nullptr, &gerror);
        if (!ok) reason = gerror ? gerror->message : "GStreamer could not start";
        if (gerror) g_error_free(gerror);
    });
    if (!ok && error) *error = reason;
    return ok;
}

std::vector<CameraDevice> CameraCapture::listCameras() {
    std::vector<CameraDevice> cameras;
    if (!initialize()) return cameras;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return cameras;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        GstStructure* properties = gst_device_get_properties(device);
        // Only V4L2's own nodes: PipeWire and libcamera list the same cameras again.
        std::string path;
        if (properties && text(gst_structure_get_string(properties, "device.api")) == "v4l2")
            path = text(gst_structure_get_string(properties, "device.path"));
        if (properties) gst_structure_free(properties);
        if (path.empty()) continue;
        gchar* name = gst_device_get_display_name(device);
        cameras.push_back({text(name), path, facingOf(path), false});
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return cameras;
}

CameraDevice CameraCapture::testPattern() {
    return {"Test pattern", "", CameraFacing::Unknown, true};
}

CameraCapture::CameraCapture(CameraDevice device, Mode mode, std::filesystem::path videoFile)
    : device_(std::move(device)),
      mode_(mode),
      videoFile_(std::move(videoFile)),
      shared_(std::make_shared<Shared>()) {}

CameraCapture::~CameraCapture() {
    stop();
}

bool CameraCapture::start(std::string* error) {
    // Starting a capture that already runs does nothing and reports success.
    if (pipeline_) return true;
    if (!initialize(error)) return false;
    GError* gerror = nullptr;
    GstElement* pipeline = gst_parse_launch(pipelineDescription(device_, mode_).c_str(), &gerror);
    // gst_parse_launch may return a pipeline together with an error; either case counts as failure
    // here.
    if (!pipeline || gerror) {
        if (error) *error = gerror ? gerror->message : "the camera pipeline could not be made";
        if (gerror) g_error_free(gerror);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    pipeline_ = pipeline;
    if (!device_.testPattern) {
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
        // The device path is set after parsing because the description carries none; the name
        // "source" comes from pipelineDescription.
        g_object_set(source, "device", device_.path.c_str(), nullptr);
        gst_object_unref(source);
    }
    if (mode_ == Mode::Video) {
        GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline_), "file");
        g_object_set(file, "location", videoFile_.c_str(), nullptr);
        gst_object_unref(file);
    }

    // Restored because a stop() before this start cleared it.
    shared_->alive = true;
    // onFrame is read when the announcement runs, so it may be set or changed after start().
    shared_->announce = [this] {
        if (onFrame) onFrame();
    };
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "frames");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        // The user data is a heap weak_ptr owned by the appsink and deleted by the destroy notify
        // below; locking it fails once the capture's Shared is gone.
        const std::weak_ptr<Shared> weak = *static_cast<std::weak_ptr<Shared>*>(data);
        const std::shared_ptr<Shared> shared = weak.lock();
        // The sample is pulled before the checks so that each one is taken off the sink, and
        // released when it is not kept.
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample || !shared) {
            if (sample) gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        // Kept as it came: pixels are copied only when a frame is asked for.
        {
            std::lock_guard lock(shared->mutex);
            if (shared->latest) gst_sample_unref(shared->latest);
            shared->latest = sample;
            ++shared->frames;
        }
        // One announcement pending at a time: a slow main thread sees the latest frame.
        if (!shared->announcing.exchange(true)) {
            // The task captures the weak_ptr by value, so it holds no strong reference while it
            // waits in the queue.
            MainLoop::post([weak] {
                const auto shared = weak.lock();
                if (!shared) return;
                shared->announcing = false;
                if (shared->alive && shared->announce) shared->announce();
            });
        }
        return GST_FLOW_OK;
    };
    // Each start() gives the sink a new weak_ptr; the notify deletes it when the callbacks are
    // replaced or the sink goes away.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::weak_ptr<Shared>(shared_),
        +[](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
    gst_object_unref(sink);

    GstBus* bus = gst_element_get_bus(pipeline_);
    // The watch runs busMessage on the main loop with this as data; stop() removes it before the
    // object can go.
    busWatch_ = gst_bus_add_watch(
        bus,
        +[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            static_cast<CameraCapture*>(data)->busMessage(message);
            return G_SOURCE_CONTINUE;
        },
        this);
    gst_object_unref(bus);

    // On failure stop() tears down the watch and the pipeline, leaving the capture ready for
    // another start().
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error) *error = "the camera " + device_.name + " could not be started";
        stop();
        return false;
    }
    return true;
}

void CameraCapture::stop() {
    // Announcements are cut off first so that a task already queued finds alive false.
    shared_->alive = false;
    shared_->announce = nullptr;
    if (busWatch_) g_source_remove(busWatch_);
    busWatch_ = 0;
    if (pipeline_) {
        // Waits for the streaming threads, so no frame arrives after this.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    recording_ = false;
}

void CameraCapture::busMessage(void* data) {
    auto* message = static_cast<GstMessage*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* gerror = nullptr;
            gst_message_parse_error(message, &gerror, nullptr);
            const std::string reason = gerror ? gerror->message : "unknown error";
            if (gerror) g_error_free(gerror);
            logf("Camera %@: %@", device_.name, reason);
            // The recording callback is taken out before stop(), so it runs once, after the
            // pipeline is already down.
            auto done = std::move(recordingDone_);
            recordingDone_ = nullptr;
            stop();
            if (done) {
                // A pending recording gets the failure instead of onError, so one error produces
                // one report.
                done(false);
            } else if (onError) {
                onError(reason);
            }
            break;
        }
        case GST_MESSAGE_EOS: {
            // Only a finished recording sends the end of stream: the file is complete.
            auto done = std::move(recordingDone_);
            recordingDone_ = nullptr;
            stop();
            if (done) done(true);
            break;
        }
        default:
            break;
    }
}

std::optional<CameraFrame> CameraCapture::latestFrame() const {
    GstSample* sample = nullptr;
    {
        // Only a reference is taken under the lock; the pixel copy happens outside it so the
        // streaming thread is not held up.
        std::lock_guard lock(shared_->mutex);
        if (shared_->latest) sample = gst_sample_ref(shared_->latest);
    }
    if (!sample) return std::nullopt;
    std::optional<CameraFrame> frame;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        CameraFrame copy;
        copy.width = GST_VIDEO_INFO_WIDTH(&info);
        copy.height = GST_VIDEO_INFO_HEIGHT(&info);
        // The stride can exceed width times three when rows are padded; pixels keeps the padding,
        // so readers step by stride.
        copy.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        const std::size_t size = static_cast<std::size_t>(copy.stride) * copy.height;
        // A buffer shorter than stride times height gives no frame rather than a partial one; for
        // 640x480 RGB with a 1920-byte stride that is 921600 bytes.
        if (map.size >= size) {
            copy.pixels.assign(map.data, map.data + size);
            frame = std::move(copy);
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return frame;
}

int CameraCapture::frameCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->frames;
}

bool CameraCapture::startRecording() {
    if (mode_ != Mode::Video || !pipeline_ || recording_) return false;
    GstElement* valve = gst_bin_get_by_name(GST_BIN(pipeline_), "record");
    // Opening the valve lets frames through to the encoder; until now the file branch received
    // nothing.
    g_object_set(valve, "drop", FALSE, nullptr);
    gst_object_unref(valve);
    recording_ = true;
    return true;
}

void CameraCapture::finishRecording(std::function<void(bool ok)> done) {
    if (!recording_ || !pipeline_) {
        if (done) done(false);
        return;
    }
    recordingDone_ = std::move(done);
    // The end of stream travels through the encoder and muxer so the file is finalised; the bus's
    // EOS then reaches busMessage, which stops and reports true.
    gst_element_send_event(pipeline_, gst_event_new_eos());
}

}  // namespace platform
