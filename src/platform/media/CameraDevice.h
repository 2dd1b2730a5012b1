// The cameras a machine offers, as the capture window needs them, and the choice of one
// for a picture: the camera facing the asked direction when the system says where its
// cameras face, else the first one. Listing them is the GStreamer backend's business
// (platform/webkitgtk/CameraCapture); this is the part that needs no library.
//
// Values; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where a camera faces, when its driver says (V4L2's camera orientation control);
// webcams that are plugged in or whose driver is silent are Unknown.
enum class CameraFacing { Unknown, Rear, Front };

struct CameraDevice {
    std::string name;  // as the system shows it ("Integrated Camera")
    std::string path;  // the V4L2 device node ("/dev/video0"); empty for a test source
    CameraFacing facing = CameraFacing::Unknown;
    bool testPattern = false;  // a generated test pattern in place of a camera

    bool operator==(const CameraDevice&) const = default;
};

// The camera to use for the direction (0 rear, 1 front): the first facing that way,
// else the first whose facing is unknown (a plain webcam), else the first of all;
// nothing when there is none.
std::optional<CameraDevice> selectCamera(const std::vector<CameraDevice>& devices, int direction);

}  // namespace platform
