// The device identifier shared by every app of the user: kept in the app's user defaults
// and in up to 100 named pasteboards ("org.SharedUDID.slot.0" to "...99") that all apps
// read, so apps on one machine agree on one identifier.
//
// Computed once per process (under a lock) and then only read; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Json.h"

class PASharedUDID {
  public:
    // The identifier (40 hexadecimal characters; 40 zeros when opted out), or "" when it
    // could not be computed.
    static std::string value();
    static std::string valueWithError(std::string* error);
    static std::string _generateFreshSharedUDID();
    // A slot's dictionary; an empty one when the pasteboard is missing or unreadable.
    static platform::Json _getDictFromPasteboard(const std::string& name);
    static bool _setDict(const platform::Json& dict, const std::string& name);

    // Forgets the value in memory, so that the next read takes the stored one again.
    static void reload();
};
