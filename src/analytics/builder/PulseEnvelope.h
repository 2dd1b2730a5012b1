// Packs the report into an envelope: the compressed (and, when the imprint or the
// settings say so, encrypted) log entry inside a PTEnvelope with the installation's
// signature, a guid built from both, a serial number and a checksum; then saves it as
// one file in the envelope folder and keeps the exchange identity file up to date.
//
// One shared instance. Builds run on the main thread (the engine packs there); the
// serial number is taken under the object's lock, and the signature may be read from
// the upload thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTEnvelope.h"
#include "platform/Json.h"

class PulseEnvelope {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseEnvelope& sharedInstance();

    // Hooks the builder into the engine: packing, and the imprint's properties.
    static void install();

    // How the records' owner learns that an envelope takes them. commit runs once the
    // envelope is on disk under its temporary name: it records, durably, that the
    // records now belong to the named envelope (false: they stay where they are, and the
    // envelope is dropped). undo runs when the envelope could not take its name after a
    // commit, to give the records back.
    struct Handover {
        std::function<bool(const std::string& envelopeName)> commit;
        std::function<void()> undo;
    };
    // Builds the envelope of everything recorded, saves it and returns its bytes; nothing
    // when there was nothing to pack or the file could not be written. The serial number
    // moves on in every case.
    std::optional<platform::Bytes> makeEnvelopeData(const Handover& handover = {});
    // Wraps an already compressed entity (bytes → envelope bytes); nothing when the
    // cipher fails.
    std::optional<platform::Bytes> toDataWithEntity(const platform::Bytes& entity);
    // The path of the last file saved; empty when the last build saved none.
    const std::filesystem::path& lastFile() const { return lastFile_; }

    std::string version() const { return PAEnvelopeCodec::kVersion; }
    std::string address() const;
    std::optional<PAEnvelopeCodec::Block> signature() const;
    std::string signatureString() const;
    std::string guidString() const { return guidString_; }
    std::string checksum() const { return checksum_; }
    std::int32_t timestamp() const { return timestamp_; }
    std::int32_t serialNum() const { return serialNum_; }
    std::int32_t length() const { return length_; }
    void setLength(std::int32_t length) { length_ = length; }
    const platform::Bytes& envelopeData() const { return envelopeData_; }

    // Reloads the address and stored signature; the identity is read again (tests).
    void resetForTesting();
    // Called with the name of each step of saving an envelope as it is passed
    // ("envelope-written", "cache-marked", "envelope-placed"), so that a test can end
    // the process between any two of them. Empty: none.
    static void setStepHookForTesting(std::function<void(std::string_view step)> hook);
    static void passStep(std::string_view step);

  private:
    PulseEnvelope();
    PAEnvelopeCodec::Digest identityMD5();
    PAEnvelopeCodec::Block makeGuid(const platform::Bytes& entity,
                                    const PAEnvelopeCodec::Block* source);
    void takeSerialNumber();
    // True when the envelope took the records (it is in place, or committed to).
    bool saveFile(const platform::Bytes& bytes, double now, const Handover& handover);
    void writeExchangeIdentity();

    mutable std::mutex mutex_;
    std::string address_;
    std::optional<PAEnvelopeCodec::Digest> identityMD5_;
    PAEnvelopeCodec::Block guid_{};
    std::string guidString_;
    std::string checksum_;
    std::int32_t timestamp_ = 0;
    std::int32_t serialNum_ = 0;
    std::int32_t length_ = 0;
    platform::Bytes envelopeData_;
    PTEnvelope enveloper_;
    std::filesystem::path lastFile_;
};
