// A camera's live picture through GStreamer: frames for a preview, the latest frame for
// a still picture, and, for videos, a recording into a WebM file (VP8). The machine's
// V4L2 cameras are listed with GstDeviceMonitor; a generated test pattern (videotestsrc)
// can stand in for a camera.
//
// Main thread: made, started, recorded and stopped there. Frames arrive on GStreamer's
// streaming thread; they are announced, and errors and the end of a recording
// reported, on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/CameraDevice.h"

typedef struct _GstElement GstElement;

namespace platform {

// One frame: RGB, three bytes a pixel, rows `stride` bytes apart.
struct CameraFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

class CameraCapture {
  public:
    enum class Mode { Picture, Video };

    // GStreamer, started once for the process; false (with the reason) when it cannot be.
    static bool initialize(std::string* error = nullptr);
    // The V4L2 cameras ("Video/Source" devices) present now; none without GStreamer.
    static std::vector<CameraDevice> listCameras();
    // The test pattern that stands in for a camera (640x480 colour bars).
    static CameraDevice testPattern();

    // videoFile: where a recording goes (Mode::Video).
    CameraCapture(CameraDevice device, Mode mode, std::filesystem::path videoFile = {});
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Builds the pipeline and starts the picture; false with the reason when it cannot.
    bool start(std::string* error);
    // Stops the picture; an unfinished recording is dropped unannounced and its file
    // stays as it is.
    void stop();

    // A new frame has come; at most one call is pending at a time.
    std::function<void()> onFrame;
    // The pipeline failed after it started (the camera went away, for one).
    std::function<void(const std::string& error)> onError;

    std::optional<CameraFrame> latestFrame() const;
    int frameCount() const;

    // Video mode: frames from now on go into the file.
    bool startRecording();
    bool recording() const { return recording_; }
    // Ends the recording; `done` runs on the main thread once the file is complete
    // (true) or could not be completed (false). The picture stops with it.
    void finishRecording(std::function<void(bool ok)> done);

  private:
    struct Shared;

    void busMessage(void* message);

    CameraDevice device_;
    Mode mode_;
    std::filesystem::path videoFile_;
    GstElement* pipeline_ = nullptr;
    unsigned int busWatch_ = 0;
    bool recording_ = false;
    std::function<void(bool ok)> recordingDone_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
