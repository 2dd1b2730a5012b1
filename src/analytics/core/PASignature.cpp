/*
 * Keeps the signature in one mutex-guarded State, loaded from the settings on the first current()
 * call. adopt() replaces the in-memory value but writes it only when no "plSignature" is stored.
 * So the stored one survives across runs while this process uses the adopted one.
 */
#include "analytics/core/PASignature.h"

#include <algorithm>
#include <mutex>

#include "analytics/core/PulseConfig.h"

namespace {

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::optional<PASignature::Block> signature;
};

State& state() {
    static State s;
    return s;
}

std::optional<PASignature::Block> stored() {
    const auto bytes = PulseConfig::dataWithKey("plSignature");
    // The bytes may be stored as binary or as {"bytes":[…]}; any length other than 32 counts as
    // absent.
    if (!bytes || bytes->size() != 32) return std::nullopt;
    PASignature::Block block{};
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return block;
}

}  // namespace

std::optional<PASignature::Block> PASignature::current() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        s.signature = stored();
        s.loaded = true;
    }
    return s.signature;
}

void PASignature::adopt(const Block& signature) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.signature = signature;
    s.loaded = true;
    // Only the key's presence is checked, so a stored value of the wrong length still blocks the
    // write.
    if (!PulseConfig::configureWithKey("plSignature"))
        PulseConfig::setData(platform::Bytes(signature.begin(), signature.end()), "plSignature");
}

void PASignature::reload() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.signature.reset();
}
