/*
 * Turns an uploaded body into the envelope and log entry the collector stores, or a refusal reason
 * that starts with the reader's failure name.
 */
#include "CollectorEnvelope.h"

#include "analytics/envelope/PulseEnvelopeReader.h"

CollectorEnvelope::Result CollectorEnvelope::open(std::span<const std::uint8_t> body) {
    if (body.empty()) return std::string("empty body");
    PulseEnvelopeReader::Result read = PulseEnvelopeReader::read(body);
    if (!read.ok()) {
        return std::string(PulseEnvelopeReader::failureName(read.failure)) + ": " + read.reason;
    }
    return Opened{std::move(read.envelope), std::move(*read.entry)};
}
