/*
 * Picks a camera for a direction in up to three tries: the exact facing, then Unknown, then the
 * first entry.
 */
#include "platform/media/CameraDevice.h"

#include <algorithm>

namespace platform {

std::optional<CameraDevice> selectCamera(const std::vector<CameraDevice>& devices, int direction) {
    // Any direction other than 1 counts as rear, so 2 or -1 asks for Rear.
    const CameraFacing wanted = direction == 1 ? CameraFacing::Front : CameraFacing::Rear;
    for (const CameraFacing facing : {wanted, CameraFacing::Unknown}) {
        const auto it = std::find_if(devices.begin(), devices.end(),
                                     [&](const CameraDevice& d) { return d.facing == facing; });
        if (it != devices.end()) return *it;
    }
    if (devices.empty()) return std::nullopt;
    return devices.front();
}

}  // namespace platform
