// One open picker: the options and callback id of the takePicture call it answers.
//
// Main thread; owned by HSCamera from the picker's creation until its answer is sent.
#pragma once

#include <string>

#include "platform/WebView.h"
#include "plugins/camera/HSPictureOptions.h"

class HSCameraPicker {
  public:
    HSPictureOptions pictureOptions;
    std::string callbackId;
    std::string postUrl;  // kept for pages that set it; unused
    bool cropToSize = false;
    platform::WebView* webView = nullptr;  // not owned
};
