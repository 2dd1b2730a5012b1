// The screen that takes a picture or picks one (or a video) from the photo library:
// an interface the camera plugin calls, with the system's picker installed by the
// application (a GTK file chooser, and a capture window on the camera) and a scripted
// one for `--picker FILE` and tests.
//
// Main thread: present() is called there and its answer arrives there, once.
// isSourceTypeAvailable() may be called on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class PickerSource : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class PickerMedia : int { Pictures = 0, Videos = 1, All = 2 };

struct PickRequest {
    PickerSource source = PickerSource::Camera;
    PickerMedia media = PickerMedia::Pictures;
    bool allowsEditing = false;
    int cameraDirection = 0;  // 0 rear, 1 front
    std::string title;        // the window's title
};

struct PickResult {
    bool cancelled = true;
    std::filesystem::path file;  // the picked or captured file
    bool captured = false;       // taken with the camera now (not from the library)
    bool unavailable = false;    // the camera could not be opened, or went away
};

class MediaPicker {
  public:
    using Completion = std::function<void(const PickResult& result)>;

    virtual ~MediaPicker();

    virtual bool isSourceTypeAvailable(PickerSource source) const = 0;
    // Desktop systems have no per-app photo-library permission; a picker may say no.
    virtual bool libraryAccessAuthorized() const { return true; }
    virtual void present(const PickRequest& request, Completion completion) = 0;

    // The process's picker; without one installed, a picker with no sources at all.
    static std::shared_ptr<MediaPicker> shared();
    static void setShared(std::shared_ptr<MediaPicker> picker);
};

// Answers every pick with one file (its answer arrives on a later main-loop pass), or
// with a cancel when the file is "-"; every source counts as available.
class ScriptedMediaPicker : public MediaPicker {
  public:
    explicit ScriptedMediaPicker(std::filesystem::path file) : file_(std::move(file)) {}

    bool isSourceTypeAvailable(PickerSource) const override { return true; }
    bool libraryAccessAuthorized() const override { return libraryAuthorized_; }
    void present(const PickRequest& request, Completion completion) override;

    void setFile(std::filesystem::path file) { file_ = std::move(file); }
    void setLibraryAccessAuthorized(bool authorized) { libraryAuthorized_ = authorized; }
    const PickRequest& lastRequest() const { return last_; }
    int presented() const { return presented_; }

  private:
    std::filesystem::path file_;
    bool libraryAuthorized_ = true;
    PickRequest last_;
    int presented_ = 0;
};

}  // namespace platform
