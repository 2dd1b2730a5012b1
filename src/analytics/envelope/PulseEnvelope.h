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
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTEnvelope.h"
#include "platform/Json.h"

class PulseEnvelope {
  public:
    static PulseEnvelope& sharedInstance();

    // The folder ".pulse" in the caches folder, where envelope files and the exchange
    // identity live (created by the first save).
    static std::filesystem::path folderPath();
    // "<ms since 1970>_envelope.log".
    static std::string fileNameForMilliseconds(std::int64_t ms);
    // Hooks the builder into the engine: packing, and the imprint's properties.
    static void install();

    // Builds the envelope of everything recorded, saves it and returns its bytes; nothing
    // when there was nothing to pack or the file could not be written. The serial number
    // moves on in every case.
    std::optional<platform::Bytes> makeEnvelopeData();
    // Wraps an already compressed entity (bytes → envelope bytes); nothing when the
    // cipher fails.
    std::optional<platform::Bytes> toDataWithEntity(const platform::Bytes& entity);
    // The path of the last file saved.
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

  private:
    PulseEnvelope();
    PAEnvelopeCodec::Digest identityMD5();
    PAEnvelopeCodec::Block makeGuid(const platform::Bytes& entity,
                                    const PAEnvelopeCodec::Block* source);
    void takeSerialNumber();
    void saveFile(const platform::Bytes& bytes, double now);
    void writeExchangeIdentity();

    mutable std::mutex mutex_;
    std::string address_;
    std::optional<PAEnvelopeCodec::Digest> identityMD5_;
    std::optional<PAEnvelopeCodec::Block> signature_;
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
