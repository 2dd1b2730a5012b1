// The whole of the hybridshell program, as a function, so that a shell of one's own (with
// plugins of its own beside the stock ones) is a main() of three lines:
//
//     int main(int argc, char** argv) {
//         registerStockPlugins();
//         MyPlugin::registerClass();
//         return shellMain(argc, argv);
//     }
//
// Main thread; shellMain runs the application's main loop until the app ends.
#pragma once

// Registers the plugin classes the stock shell offers (SQL, files, transfers, camera,
// position, device, network, version, log, browser, splash, notices, keyboard,
// analytics, echo), so config.xml may map services to them.
void registerStockPlugins();

// Runs the command line as hybridshell does (an app folder, or create, dev, package);
// returns the exit status. Plugin classes are registered before. The shell's files (the
// page library, the web-process extension, the sample app) are found beside the program
// or, failing that, under installPrefix: a program built against the installed package
// (find_package(HybridShell)) gets that package's prefix as HS_INSTALL_PREFIX.
#ifndef HS_INSTALL_PREFIX
#define HS_INSTALL_PREFIX ""
#endif
int shellMain(int argc, char** argv, const char* installPrefix = HS_INSTALL_PREFIX);
