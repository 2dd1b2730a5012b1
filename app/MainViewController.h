// The application's host: HSViewController on the window's real web view. The page's
// background is the web's own (white, or what the page's colour scheme asks for) unless
// the preference "BackgroundColor" names another; the host applies it.
//
// Main thread only.
#pragma once

#include "host/HSViewController.h"

class MainViewController : public HSViewController {};
