#include "MainViewController.h"

#include "platform/webkitgtk/GtkWebView.h"

void MainViewController::didFinishLoad(platform::WebView& view) {
    if (auto* gtkView = dynamic_cast<platform::GtkWebView*>(&view)) {
        const GdkRGBA black{0, 0, 0, 1};
        webkit_web_view_set_background_color(gtkView->webkitView(), &black);
    }
    HSViewController::didFinishLoad(view);
}
