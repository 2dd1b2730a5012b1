// The installation's signature: the guid of its first envelope, made once and kept in
// the settings ("plSignature", 32 bytes). The envelope packer makes it; the report
// builder draws experiment groups from it. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

class PASignature {
  public:
    using Block = std::array<std::uint8_t, 32>;

    // The signature in use: the one made in this process, else the stored one.
    static std::optional<Block> current();
    // Makes this the signature in use and stores it unless one is stored already.
    static void adopt(const Block& signature);
    // Forgets the one in memory, so that the stored one is read again (tests).
    static void reload();
};
