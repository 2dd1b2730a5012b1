/*
 * Sets the view's background to {0, 0, 0, 1}, then lets HSViewController handle the finished load.
 */
#include "MainViewController.h"

void MainViewController::didFinishLoad(platform::WebView& view) {
    view.setBackgroundColor({0, 0, 0, 1});
    HSViewController::didFinishLoad(view);
}
