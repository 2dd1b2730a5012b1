// The application's host: HSViewController on the window's real web view, which turns
// the page's background black once a page has loaded (so the window shows no white
// flash between pages).
//
// Main thread only.
#pragma once

#include "host/HSViewController.h"

class MainViewController : public HSViewController {
  public:
    void didFinishLoad(platform::WebView& view) override;
};
