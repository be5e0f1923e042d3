#pragma once
// getqil: receives a caller's reply packet ID<id>.QIL into the node's work
// directory, run by his session as a child program on his line.
// "GETQIL tarninit.x ID node# Type Protocol comhandle": the transfer is the
// session's upload for one file (zrecv on a modem line, the pipe protocol
// on a pipe node, a copy at the console), nothing booked.  Run for a
// caller (TARN_CALLER_ID set) it takes only his own packet.
#include <ostream>
#include <string>
#include <vector>

namespace offline {

inline constexpr int GETQIL_FAILED_TRANSFER = 65535;  // a modem transfer that failed (-1)

// The whole program (ARGS without the program's name); OUT is standard
// output.  0 when the packet arrived; GETQIL_FAILED_TRANSFER after a failed
// modem transfer; 1 for everything else.
[[nodiscard]] int getqil(const std::vector<std::string>& args, std::ostream& out);

}  // namespace offline
