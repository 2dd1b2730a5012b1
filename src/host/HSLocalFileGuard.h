// Keeps the page's file: requests inside the app's own folders.
//
// Pages loaded from files are allowed to request file: URLs (the bridge's request form
// from such a page is one), which would otherwise let page script read any file the
// user can. This request filter takes every file: subresource whose real path (links
// and ".." resolved) lies outside the app folder and the app's home, and answers it 403,
// so it never reaches the disk. The bridge's own "/!hs_exec" path is left to the bridge.
//
// install() is main-thread set-up, idempotent; the filter itself runs on loader threads
// and reads only the folder list fixed at installation.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/URLProtocol.h"

class HSLocalFileGuard : public platform::URLProtocol {
  public:
    explicit HSLocalFileGuard(std::vector<std::filesystem::path> roots);

    // Registers one guard over the app folder and the app's home with the URL loading
    // system. Filters registered later (the bridge's) are asked first.
    static void install();

    bool isAllowedPath(const std::filesystem::path& path) const;

    bool canInitWithRequest(const platform::URLRequest& request) override;
    void startLoading(const platform::URLRequest& request, Respond respond) override;

  private:
    std::vector<std::filesystem::path> roots_;  // canonical
};
