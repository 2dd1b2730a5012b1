// The wire between the web process's frame-aware message handlers and the web view:
// WebKit's user messages, which the web process sends for a page and its view receives.
//
// WebKit's own script message handlers do not say which frame posted. For the handlers
// named here the web-process extension gives every frame its own "postMessage" (in the
// page's script world, as window.webkit.messageHandlers.<name>), which knows the frame
// it was made for; each post becomes one user message that carries the handler's name,
// the body as UTF-8 bytes, the frame's URL and whether it is the main frame. The page
// can call these functions but cannot say which frame it is.
#pragma once

namespace platform::framemessage {

// The user message's name; its parameters have the type kParameterType.
inline constexpr const char* kMessageName = "hs-frame-message";
inline constexpr const char* kParameterType = "(saysb)";

// The handlers the extension offers every frame.
inline constexpr const char* kRelayedHandlers[] = {"hsbridge"};

}  // namespace platform::framemessage
