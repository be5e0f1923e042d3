#pragma once
// rjeqil: imports a caller's reply packet <WORK_DIR>\ID<id>.QIL into the
// message base it names, as a remote job run for him after getqil took
// the packet.  "RJEQIL tarninit.x ID".  Every message is checked as the
// session checks what a caller writes (the conference he may write to,
// the message he replies to readable by him, the addressee a user); what
// is refused is reported.  The report goes to him as a private message
// of the system, built directly (his packet's text never becomes a
// header), and the packet and the report's copy ID<id>.TMP are deleted.
// Run for a caller (TARN_CALLER_ID set) it imports only his own packet.
#include <ostream>
#include <string>
#include <vector>

namespace offline {

// The whole program (ARGS without the program's name).  1 after the
// usage, a bad ID or another caller's ID; 0 otherwise (errors are in the
// report and on OUT).
[[nodiscard]] int rjeqil(const std::vector<std::string>& args, std::ostream& out);

}  // namespace offline
