// The plugin behind the page's file API: keeps the named file systems (folders of the
// app, the photo library), names every file by a "hsfile://localhost/<fs>/<path>" URL,
// and turns the page's file actions into calls on the file system that owns the URL.
// Creating it also makes the web view load hsfile:// URLs (HSFilesystemURLProtocol).
//
// Actions run on the main thread, except reads and writes, which run on the global
// queue and answer from there. The list of file systems is built once in
// pluginInitialize() and then published process-wide, read-only (HSFileSystemRegistry),
// so the scheme handler and other plugins can resolve URLs from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSFileSystem.h"
#include "bridge/HSFilesystemURL.h"
#include "bridge/HSPlugin.h"

class HSFile : public HSPlugin {
  public:
    explicit HSFile(platform::WebView* webView);
    ~HSFile() override;

    static void registerClass();
    void pluginInitialize() override;

    // Actions.
    void requestFileSystem(const HSInvokedUrlCommand& command);
    void requestAllFileSystems(const HSInvokedUrlCommand& command);
    void requestAllPaths(const HSInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const HSInvokedUrlCommand& command);
    void getFile(const HSInvokedUrlCommand& command);
    void getDirectory(const HSInvokedUrlCommand& command);
    void getParent(const HSInvokedUrlCommand& command);
    void getFileMetadata(const HSInvokedUrlCommand& command);
    void setMetadata(const HSInvokedUrlCommand& command);
    void remove(const HSInvokedUrlCommand& command);
    void removeRecursively(const HSInvokedUrlCommand& command);
    void copyTo(const HSInvokedUrlCommand& command);
    void moveTo(const HSInvokedUrlCommand& command);
    void readEntries(const HSInvokedUrlCommand& command);
    void readAsText(const HSInvokedUrlCommand& command);
    void readAsDataURL(const HSInvokedUrlCommand& command);
    void readAsArrayBuffer(const HSInvokedUrlCommand& command);
    void readAsBinaryString(const HSInvokedUrlCommand& command);
    void write(const HSInvokedUrlCommand& command);
    void truncate(const HSInvokedUrlCommand& command);
    void testFileExists(const HSInvokedUrlCommand& command);
    void testDirectoryExists(const HSInvokedUrlCommand& command);
    void getFreeDiskSpace(const HSInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const HSInvokedUrlCommand& command);
    // Ours: every asset of the photo library, newest first.
    void listAssets(const HSInvokedUrlCommand& command);
    // Ours: the secret that lets the page POST writes to hsfile:// URLs.
    void writeToken(const HSInvokedUrlCommand& command);

    void registerFilesystem(std::shared_ptr<HSFileSystem> fileSystem);
    const HSFileSystemList& fileSystems() const { return fileSystems_; }
    HSFileSystem* fileSystemByName(const std::string& name) const;
    std::shared_ptr<HSFileSystem> filesystemForURL(const HSFilesystemURL& url) const;
    // A "file://" URL goes through its local path; any other text parses as a URL.
    std::optional<HSFilesystemURL> fileSystemURLforArg(const std::string& text) const;
    std::optional<HSFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const;
    std::optional<std::string> filesystemPathForURL(const HSFilesystemURL& url) const;
    platform::Json makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
                                    bool isDirectory) const;
    std::optional<platform::Json> makeEntryForLocalURL(const HSFilesystemURL& url) const;
    std::optional<platform::Json> makeEntryForURL(const std::string& nativeURL) const;
    std::optional<platform::Json> getDirectoryEntry(const std::string& localPath,
                                                    bool isDirectory) const;
    static std::optional<std::string> getMimeTypeFromPath(const std::string& path);
    // Free bytes of the volume holding the path.
    static std::optional<std::uint64_t> checkFreeDiskSpace(const std::string& path);

    // Process-wide, from any thread: the file systems of the running plugin (empty before
    // it has started), and the local path of a "hsfile://" or "file://" URL inside one
    // of them (nothing for anything else, including paths that lead outside a root).
    static std::shared_ptr<const HSFileSystemList> registeredFileSystems();
    static std::optional<std::string> localPathForURL(const std::string& url);

    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appDocsPath() const { return appDocsPath_; }
    const std::string& appLibraryPath() const { return appLibraryPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

  private:
    void answer(const HSPluginResult& result, const HSInvokedUrlCommand& command) const;
    // The file system and URL of argument `index`; nothing (and an error answer with
    // `code`) when it names none.
    std::optional<std::pair<std::shared_ptr<HSFileSystem>, HSFilesystemURL>> target(
        const HSInvokedUrlCommand& command, std::size_t index, int code) const;
    void copyOrMove(const HSInvokedUrlCommand& command, bool copy);
    enum class ReadForm { Text, DataURL, ArrayBuffer, BinaryString };
    void read(const HSInvokedUrlCommand& command, ReadForm form);

    HSFileSystemList fileSystems_;
    std::string rootDocsPath_;
    std::string appDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
    std::string persistentPath_;
    std::string temporaryPath_;
    bool userHasAllowed_ = false;
};
