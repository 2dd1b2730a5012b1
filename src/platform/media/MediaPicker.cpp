/*
 * Keeps the process-wide picker behind a mutex, creating on first use a fallback that offers no
 * source and answers every request with a cancel. Both the fallback and the scripted picker post
 * their answer to the main loop, so a completion never runs inside present().
 */
#include "platform/media/MediaPicker.h"

#include <mutex>

#include "platform/MainLoop.h"

namespace platform {

MediaPicker::~MediaPicker() = default;

namespace {

class NoMediaPicker final : public MediaPicker {
  public:
    bool isSourceTypeAvailable(PickerSource) const override { return false; }
    void present(const PickRequest&, Completion completion) override {
        MainLoop::post([completion] { completion(PickResult{}); });
    }
};

std::mutex gMutex;
std::shared_ptr<MediaPicker> gShared;

}  // namespace

std::shared_ptr<MediaPicker> MediaPicker::shared() {
    std::lock_guard lock(gMutex);
    if (!gShared) gShared = std::make_shared<NoMediaPicker>();
    return gShared;
}

void MediaPicker::setShared(std::shared_ptr<MediaPicker> picker) {
    std::lock_guard lock(gMutex);
    gShared = std::move(picker);
}

void ScriptedMediaPicker::present(const PickRequest& request, Completion completion) {
    last_ = request;
    ++presented_;
    PickResult result;
    // A file of "-" leaves the default result, which is a cancel.
    if (file_ != "-") {
        result.cancelled = false;
        result.file = file_;
        result.captured = request.source == PickerSource::Camera;
    }
    MainLoop::post([completion, result] { completion(result); });
}

}  // namespace platform
