// Reads and discards one value of a given type, so readers can pass over fields they do
// not know or whose type does not match. Stateless; any thread.
#pragma once

#include "analytics/report/PTProtocol.h"

class PTProtocolUtil {
  public:
    // Nested records and collections deeper than this are refused with a
    // PTProtocolException: otherwise a few bytes per level could exhaust the stack.
    static constexpr int kMaxSkipDepth = 64;

    // Codes 1, 5, 7, 9 and above 15 have no body: nothing is read for them.
    static void skipType(int type, PTProtocol& protocol);
    static bool typeHasBody(int type);

  private:
    static void skip(int type, PTProtocol& protocol, int depth);
};
