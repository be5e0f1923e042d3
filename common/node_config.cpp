/*
 * Puts the run-time fields of a node's record back to their idle values, one by one, leaving the
 * configuration part alone. Texts are emptied through their first byte only, so older characters
 * can remain behind the terminator.
 */
#include "common/node_config.h"

void clear_runtime_part(node_config& c, int node) {
  c.SESSION_STATE = SESSION_IDLE;
  c.EC_CONNECT = 0;
  c.CONNECT_BAUD = 1200;
  // Counted from 0: node 1 gives 0 and node 17 gives 16.
  c.NODE_INDEX = static_cast<std::int16_t>(node - 1);
  c.LINE_HANDLE = 0;
  c.CALLER_NAME[0] = 0;
  c.CALLER_PLACE[0] = 0;
  c.CALLER_PHONE1[0] = 0;
  c.CALLER_PHONE2[0] = 0;
  c.CALLER_FIRSTCALL[0] = 0;
  c.CALLER_LASTCALL[0] = 0;
  c.CALLER_LOGON[0] = 0;
  c.CALLER_COMMENT[0] = 0;
  c.CALLER_AGE = 0;
  c.CALLER_LEVEL = 0;
  std::memset(c.reserved_9855, 0, sizeof c.reserved_9855);
  c.CALL_MINUTES_LEFT = 0;
  c.PERIOD_MINUTES_LEFT = 0;
  c.CALLER_ID = 0;
  c.CALL_MINUTES = 0;
  c.CALLER_PERIODTYPE = 'D';
  for (int i = 0; i < 3; ++i) {
    c.STATUS_NEW[i] = 0;
    c.STATUS_LINE[i][0] = 0;
    c.OPCMD_NEW[i] = 0;
    c.OPCMD_TEXT[i][0] = 0;
  }
  c.reserved_10344 = 0;
  c.PRINT_ON = 0;
  c.NOYELL = 0;
  c.SESSION_ACTIVITY = ACTIVITY_MENUS;
  c.NOBELL = 0;
  // Every node's slot in this record is cleared, not just that of the node passed in.
  for (int j = 0; j < NODE_COUNT; ++j) {
    c.WHO_LINE1[j][0] = 0;
    c.WHO_LINE2[j][0] = 0;
    c.CHAT_LINE[j][0] = 0;
    c.NODE_HANDLE[j] = 0;
  }
  c.LOCAL_DISPLAY = 0;
  std::memset(c.reserved_14520, 0, sizeof c.reserved_14520);
}
