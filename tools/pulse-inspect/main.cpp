// pulse-inspect --log-entry|--response|--imprint|--id-tracking|--envelope FILE [--key KEY] | --help
#include <iostream>
#include <string>
#include <vector>

#include "PulseInspect.h"

// Passes on the arguments after the program name; pulseInspectMain's result becomes the exit
// status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return pulseInspectMain(args, std::cout, std::cerr);
}
