// hybridshell: runs a hybrid app folder in a window with a real web view. See
// ShellOptions::usage() for the command line.
#include "ShellMain.h"

int main(int argc, char** argv) {
    registerStockPlugins();
    return shellMain(argc, argv);
}
