#include "PulseFixture.h"

using platform::Json;
using SharedUDID = PulseFixture;

namespace {

const std::string kSlot = "org.SharedUDID.slot.";

}  // namespace

TEST_F(SharedUDID, TwoAppsShareOneIdentifierInTwoSlots) {
    const std::string first = PASharedUDID::value();
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(PASharedUDID::value(), first);  // kept for the process
    EXPECT_EQ(defaults->objectForKey("SharedUDID")->at("SharedUDID_slot"), kSlot + "0");

    // Another app: its own user defaults, the same pasteboards.
    PASharedUDID::reload();
    reopenDefaults();  // the first app's writes are done
    std::filesystem::remove(defaults->file());
    reopenDefaults();
    EXPECT_EQ(PASharedUDID::value(), first);
    EXPECT_EQ(defaults->objectForKey("SharedUDID")->at("SharedUDID_slot"), kSlot + "1");
    EXPECT_EQ(PASharedUDID::_getDictFromPasteboard(kSlot + "1")["SharedUDID"], first);

    // The first app again: it finds its own slot and claims no other.
    PASharedUDID::reload();
    EXPECT_EQ(PASharedUDID::value(), first);
    EXPECT_FALSE(platform::Pasteboard::find(kSlot + "2"));
}

TEST_F(SharedUDID, ADamagedSlotIsRecreatedAndTheLocalCopyWins) {
    const std::string first = PASharedUDID::value();
    std::ofstream(root / "pasteboards" / (kSlot + "0")) << "\x01 not json";
    PASharedUDID::reload();
    EXPECT_EQ(PASharedUDID::value(), first);
    EXPECT_EQ(PASharedUDID::_getDictFromPasteboard(kSlot + "0")["SharedUDID"], first);
    EXPECT_TRUE(std::filesystem::exists(root / "pasteboards" / (kSlot + "0.damaged")));

    // The pasteboards' majority differs: the app keeps its own identifier.
    for (int n = 1; n <= 2; ++n) {
        PASharedUDID::_setDict(Json{{"SharedUDID", std::string(40, 'b')}},
                               kSlot + std::to_string(n));
    }
    PASharedUDID::reload();
    EXPECT_EQ(PASharedUDID::value(), first);
}

TEST_F(SharedUDID, AnOptedOutInstallationReportsZeros) {
    defaults->setObject("SharedUDID", Json{{"SharedUDID", std::string(40, 'c')},
                                           {"SharedUDID_appUID", "app"},
                                           {"SharedUDID_optOutTS", 1.0}});
    EXPECT_EQ(PASharedUDID::value(), std::string(40, '0'));
}
