// The page's navigation signals to the shell. A navigation to any "hsbridge:" URL asks
// the shell to fetch the page's queued calls; a navigation whose fragment starts with
// "%01" or "%02" carries the batch itself in the rest of the fragment (percent-encoded
// UTF-8; empty means "fetch them"). Either way the navigation itself is refused.
//
// parse() is pure and callable from any thread; the bridge session (HSBridge) acts on
// what it finds.
#pragma once

#include <string>

class HSBridgeNavigation {
  public:
    enum class Kind {
        None,       // an ordinary navigation
        Scheme,     // "hsbridge:" — fetch the queued calls
        Fragment,   // "%01"/"%02" fragment — batch is the calls, or empty to fetch them
        Malformed,  // a bridge fragment whose escapes do not decode
    };

    struct Signal {
        Kind kind = Kind::None;
        std::string batch;
    };

    static Signal parse(const std::string& url);
};
