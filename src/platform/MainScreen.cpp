/*
 * Holds the process's installed MainScreen behind a mutex and reports its pixel size, or 0 × 0
 * when none is installed.
 */
#include "platform/MainScreen.h"

#include <mutex>

namespace platform {

MainScreen::~MainScreen() = default;

namespace {

std::mutex gMutex;
std::shared_ptr<MainScreen> gShared;

}  // namespace

PixelSize MainScreen::currentPixelSize() {
    std::shared_ptr<MainScreen> screen;
    {
        std::lock_guard lock(gMutex);
        // The shared pointer is copied under the lock and used outside it, so a concurrent
        // setShared() cannot destroy the screen mid-call.
        screen = gShared;
    }
    return screen ? screen->pixelSize() : PixelSize{};
}

void MainScreen::setShared(std::shared_ptr<MainScreen> screen) {
    std::lock_guard lock(gMutex);
    gShared = std::move(screen);
}

}  // namespace platform
