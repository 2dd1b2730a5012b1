// The base of every analytics record: when it was made, its kind and its session.
//
// Records are made on the caller's thread, then owned and changed only on the main
// thread by the engine. archive() and unarchive() give the cache file's form, one
// object with the record's archive keys ("self.ts", ...).
#pragma once

#include <memory>
#include <string>

#include "platform/Json.h"

class PABaseEvent {
  public:
    virtual ~PABaseEvent() = default;

    double ts = 0;     // seconds since 1970
    std::string type;  // "event", "ekv", "gkv", "error" or "terminate"
    std::string date;  // local "yyyy-MM-dd" at creation
    std::string time;  // local "HH:mm:ss" at creation
    std::string session_id;
    bool sendingFlag = false;

    // Records are equal when made at the same instant.
    bool operator==(const PABaseEvent& other) const { return ts == other.ts; }
    std::size_t hash() const {
        return static_cast<std::size_t>(static_cast<unsigned long long>(ts));
    }

    virtual platform::Json archive() const;
    // Reads the fields back; throws platform::Json's exceptions on a malformed record.
    virtual void unarchive(const platform::Json& archived);
    // The record's debug line ("PLOG: event: ...").
    virtual std::string description() const = 0;

  protected:
    explicit PABaseEvent(std::string kind);
};
