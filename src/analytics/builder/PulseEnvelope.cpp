/*
 * Packs the engine's recorded events into one signed and possibly encrypted envelope file.
 * install() hands packEngine to the engine. Each pack calls makeEnvelopeData, which takes the
 * report's entity bytes, builds the envelope in toDataWithEntity, and writes it with saveFile
 * under a hand-over with the engine's cache. It then bumps the stored serial number and refreshes
 * exchangeIdentity.json. The one shared instance carries the address, identity digest, guid,
 * checksum, timestamp, serial number and last file across these steps. mutex_ covers the address,
 * the identity digest and the serial number, and a test hook is told of each of saveFile's three
 * steps.
 */
#include "analytics/builder/PulseEnvelope.h"

#include <fstream>
#include <sstream>

#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PASignature.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTException.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/util/PAJsonWriter.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;
using Block = PAEnvelopeCodec::Block;

namespace {

// Heap-allocated and never freed, so passStep stays callable during shutdown; an empty hook makes
// passStep do nothing.
std::function<void(std::string_view)>& stepHook() {
    static auto* hook = new std::function<void(std::string_view)>();
    return *hook;
}

// Packs the engine's containers, exactly once: the cache file names the envelope that
// took its records (written atomically, before the envelope takes its name), so a
// process killed at any step leaves the records either in the cache or in an envelope,
// never in both (the next start finishes what the cache file names). Records dropped as
// too large leave the cache file too, or they would come back and be dropped again.
std::size_t packEngine() {
    PulseInternal& engine = PulseInternal::shared();
    engine.loadCache();  // records of the cache file that are not in memory yet
    // Counted before packing; the count is returned only when an envelope was made, and 0
    // otherwise.
    const std::size_t packed = engine.events.size() + engine.ekv.size();
    // commit runs markCachePacked with the envelope's file name and must succeed before the file
    // is renamed into place; undo calls archiveCacheToFile when that rename then fails.
    const PulseEnvelope::Handover handover{
        [&engine](const std::string& name) { return engine.markCachePacked(name); },
        [&engine] { engine.archiveCacheToFile(); }};
    if (!PulseEnvelope::sharedInstance().makeEnvelopeData(handover)) {
        // With no envelope, the cache file is discarded only when hasJob() is false; otherwise it
        // stays.
        if (!engine.hasJob()) engine.discardCacheFile();
        return 0;
    }
    // Sessions and instance messages are removed only after a successful pack.
    engine.removeSessions();
    engine.removeInstanceMsgs();
    engine.discardCacheFile();
    return packed;
}

}  // namespace

PulseEnvelope& PulseEnvelope::sharedInstance() {
    return PAInstance<PulseEnvelope>::get([] { return new PulseEnvelope(); });
}

PulseEnvelope::PulseEnvelope() {
    // The constructor reuses the reset, so a new instance and a reset one start from the same
    // state.
    resetForTesting();
}

void PulseEnvelope::install() {
    static std::once_flag once;
    // call_once registers the imprint source and the pack hook once, even when install() is called
    // repeatedly or from several threads.
    std::call_once(once, [] {
        PulseConfig::setImprintSource(&PulseThrift::imprintPropertyValueWithKey);
        PulseInternal::setMakeEnvelope(&packEngine);
    });
}

void PulseEnvelope::resetForTesting() {
    std::lock_guard lock(mutex_);
    // The address is the app id at reset time; toDataWithEntity reads it again if it is still
    // empty then.
    address_ = PulseApp::shared().appid();
    identityMD5_.reset();
    PASignature::reload();
    guid_ = {};
    guidString_.clear();
    checksum_.clear();
    timestamp_ = serialNum_ = length_ = 0;
    envelopeData_.clear();
    enveloper_ = PTEnvelope();
    // A fresh PTEnvelope drops every field of the last pack before the version and address are set
    // again.
    enveloper_.setVersion(PAEnvelopeCodec::kVersion);
    enveloper_.setAddress(address_);
    lastFile_.clear();
}

void PulseEnvelope::setStepHookForTesting(std::function<void(std::string_view)> hook) {
    stepHook() = std::move(hook);
}

void PulseEnvelope::passStep(std::string_view step) {
    if (stepHook()) stepHook()(step);
}

std::string PulseEnvelope::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

std::optional<Block> PulseEnvelope::signature() const {
    return PASignature::current();
}

std::string PulseEnvelope::signatureString() const {
    const auto s = signature();
    // Without a signature the text is empty, not an error.
    return s ? PAEnvelopeCodec::hex(*s) : std::string();
}

// The installation's identity, read when the first envelope is built.
PAEnvelopeCodec::Digest PulseEnvelope::identityMD5() {
    std::lock_guard lock(mutex_);
    // Computed on first use and kept; a reset clears it, so the next use reads idfv and the shared
    // UDID again.
    if (!identityMD5_) {
        identityMD5_ = platform::Crypto::md5(
            std::string_view(PAEnvironment::idfv() + PAEnvironment::sharedUDIDString()));
    }
    return *identityMD5_;
}

Block PulseEnvelope::makeGuid(const platform::Bytes& entity, const Block* source) {
    // The guid depends on the entity's digest, the installation digest, the optional source and
    // timestamp_. makeEnvelopeData therefore sets timestamp_ before any guid is made.
    const auto entityMD5 = platform::Crypto::md5(std::span<const std::uint8_t>(entity));
    return PAEnvelopeCodec::guid(PAEnvelopeCodec::merge(entityMD5, identityMD5()), source,
                                 timestamp_);
}

void PulseEnvelope::takeSerialNumber() {
    std::lock_guard lock(mutex_);
    // A stored "plSerialNum" is used as it is; the very first pack stores 1 and uses it. The bump
    // in makeEnvelopeData then leaves 2 for the next pack.
    if (PulseConfig::configureWithKey("plSerialNum")) {
        serialNum_ = static_cast<std::int32_t>(PulseConfig::store().integerForKey("plSerialNum"));
    } else {
        serialNum_ = 1;
        PulseConfig::setConfigure(1, "plSerialNum");
    }
}

std::optional<platform::Bytes> PulseEnvelope::makeEnvelopeData(const Handover& handover) {
    PulseThrift& report = PulseThrift::sharedInstance();
    auto entity = report.entityData();
    // entryLength is recorded only when the report gave an entity.
    if (entity) setLength(report.entryLength());
    const double now = platform::Clock::now();
    // The same now gives both the whole-second ts_secs and, times 1000, the file name; for example
    // 12.5 gives ts_secs 12 and file milliseconds 12500.
    timestamp_ = static_cast<std::int32_t>(now);
    std::optional<platform::Bytes> result;
    if (entity) {
        takeSerialNumber();
        result = toDataWithEntity(*entity);
    }
    // Cleared on every call, so lastFile_ names a file only after a successful save in this call.
    lastFile_.clear();
    if (result) {
        if (!saveFile(*result, now, handover)) {
            result.reset();
        } else {
            // The activate-message flag is set only once the file has its final name.
            PulseThrift::sharedInstance().setActivateMsgFlag();
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The stored serial number is bumped on every call, whether or not an envelope was saved;
        // for example a pack with serial 3 leaves 4 stored.
        PulseConfig::setConfigure(PulseConfig::store().integerForKey("plSerialNum") + 1,
                                  "plSerialNum");
    }
    // The identity file is refreshed on every call, whatever the pack's outcome.
    writeExchangeIdentity();
    return result;
}

std::optional<platform::Bytes> PulseEnvelope::toDataWithEntity(const platform::Bytes& entity) {
    {
        std::lock_guard lock(mutex_);
        if (address_.empty()) address_ = PulseApp::shared().appid();
        enveloper_.setAddress(address_);
    }
    Block signature{};
    // A stored signature is reused; only the installation's first envelope makes and adopts one.
    if (const auto stored = this->signature()) {
        signature = *stored;
    } else {
        // The installation's signature is the guid of its first envelope, built without a
        // source; made once and kept.
        signature = makeGuid(entity, nullptr);
        PASignature::adopt(signature);
    }
    // The guid is made over the plain entity and, when encrypting, made again over the ciphertext,
    // so it covers the bytes actually placed in the envelope.
    guid_ = makeGuid(entity, &signature);

    bool encrypt = PulseApp::shared().encryptEnabled();
    // An imprint "codex" value overrides the app setting: only the string "1" turns encryption on,
    // and any other value, including the number 1, turns it off.
    if (const auto codex = PulseThrift::imprintPropertyValueWithKey("codex"))
        encrypt = codex->is_string() && codex->get<std::string>() == "1";
    platform::Bytes body = entity;
    if (encrypt) {
        auto encrypted =
            platform::Crypto::aes128CbcEncrypt(entity, PAEnvelopeCodec::keyFromSignature(signature),
                                               PAEnvelopeCodec::kInitialisationVector);
        if (!encrypted) {
            // An envelope without its entity would only be refused by the service.
            PulseApp::debugf("the report could not be encrypted; not packed");
            return std::nullopt;
        }
        body = std::move(*encrypted);
        guid_ = makeGuid(body, &signature);
    }
    enveloper_.setCodex(encrypt ? 1 : 0);
    enveloper_.setEntity(std::move(body));
    guidString_ = PAEnvelopeCodec::hex(guid_);
    enveloper_.setGuid(guidString_);
    enveloper_.setLength(length_);
    enveloper_.setTs_secs(timestamp_);
    const std::string signatureHex = PAEnvelopeCodec::hex(signature);
    enveloper_.setSignature(signatureHex);
    enveloper_.setSerial_num(serialNum_);
    // The checksum covers the signature text, serial number, timestamp, length and guid text, so
    // it is computed only after all of them are final.
    checksum_ =
        PAEnvelopeCodec::checksum(signatureHex, serialNum_, timestamp_, length_, guidString_);
    enveloper_.setChecksum(checksum_);

    auto buffer = std::make_shared<PTMemoryBuffer>();
    PTBinaryProtocol protocol(buffer);
    // A write exception is logged and not rethrown; whatever the buffer holds at that point is
    // still returned.
    try {
        enveloper_.write(protocol);
    } catch (const PTException& e) {
        platform::logf("Exception occurred: %@, %@", e.description(),
                       e.userInfo() ? platform::FormatArg(*e.userInfo()) : platform::FormatArg());
    }
    envelopeData_ = buffer->getBuffer();
    return envelopeData_;
}

// Named by the packing time in ms. Two envelopes packed within the same millisecond
// would share a name, and an existing file is never replaced: the later one takes the
// next free millisecond so that neither report is lost. The envelope is written under a
// hidden temporary name first; the records' owner commits the hand-over; only then does
// the envelope take its name, where the upload finds it.
bool PulseEnvelope::saveFile(const platform::Bytes& bytes, double now, const Handover& handover) {
    const fs::path folder = PAEnvelopeFiles::folderPath();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // For example, now 12.5 gives 12500; if that name exists, the loop tries 12501, then 12502,
    // and so on.
    auto ms = static_cast<std::int64_t>(now * 1000);
    fs::path file = folder / PAEnvelopeFiles::fileNameForMilliseconds(ms);
    while (fs::exists(file, ec)) file = folder / PAEnvelopeFiles::fileNameForMilliseconds(++ms);
    const std::string name = file.filename().string();
    const fs::path temporary = folder / PAEnvelopeFiles::temporaryNameFor(name);
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A failed write hands nothing over, so the records stay in the cache and no file is left
    // behind.
    if (!platform::writeFileAtomically(temporary, contents)) {
        platform::logf("PLOG: the envelope file %@ could not be written", file.string());
        fs::remove(temporary, ec);
        return false;
    }
    passStep("envelope-written");
    // A Handover without a commit callback counts as committed.
    if (handover.commit && !handover.commit(name)) {
        platform::logf("PLOG: the records could not be handed to the envelope %@; kept", name);
        fs::remove(temporary, ec);
        return false;
    }
    passStep("cache-marked");
    // The rename is the last step; if it fails, undo is called before the temporary file is
    // removed.
    fs::rename(temporary, file, ec);
    if (ec) {
        platform::logf("PLOG: the envelope file %@ could not be written", file.string());
        if (handover.undo) handover.undo();
        fs::remove(temporary, ec);
        return false;
    }
    passStep("envelope-placed");
    lastFile_ = file;
    return true;
}

void PulseEnvelope::writeExchangeIdentity() {
    const auto signature = this->signature();
    std::string tail;
    // The tail is the hex of the 16 signature bytes after the first two; without a signature it
    // stays empty.
    if (signature)
        tail = PAEnvelopeCodec::hex(std::span<const std::uint8_t>(signature->data() + 2, 16));
    PAJsonValue::Object object;
    object.emplace_back("appkey", PulseApp::shared().appid());
    // plid is written only when the imprint holds it as a non-empty string.
    if (const auto plid = PulseThrift::imprintPropertyValueWithKey("plid");
        plid && plid->is_string() && !plid->get<std::string>().empty()) {
        object.emplace_back("plid", plid->get<std::string>());
    }
    object.emplace_back("signature", signature ? PAEnvelopeCodec::hex(*signature) : std::string());
    object.emplace_back("checksum", PAUtil::md5(tail));
    PAJsonWriter writer;
    const auto text = writer.stringWithObject(PAJsonValue(std::move(object)));
    // If the writer produces no text, the existing file is left as it is.
    if (!text) return;
    const fs::path file = PAEnvelopeFiles::folderPath() / "exchangeIdentity.json";
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ifstream in(file, std::ios::binary);
    // The file is rewritten only when its text differs, so repeated packs with the same identity
    // leave it untouched.
    if (in) {
        std::stringstream current;
        current << in.rdbuf();
        if (current.str() == *text) return;
    }
    in.close();
    platform::writeFileAtomically(file, *text);
}
