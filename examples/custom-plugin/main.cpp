// greeter-shell: hybridshell with the stock plugins and GreeterPlugin. It takes the same
// command line: greeter-shell [OPTIONS] APP_DIR (here: app/).
#include "GreeterPlugin.h"
#include "app/ShellMain.h"

int main(int argc, char** argv) {
    registerStockPlugins();
    GreeterPlugin::registerClass();
    return shellMain(argc, argv);
}
