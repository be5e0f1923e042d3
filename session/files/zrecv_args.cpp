// The receiver's options by protocol, apart from the upload front end, so
// that getqil, which receives the reply packet the same way, links only this.
#include "session/files/upload.h"

std::string zrecv_args(char proto, const std::string& seg) {
  switch (proto) {
    case 'Z': return "-b -u -@" + seg;
    case 'Y':
    case 'G':
    case '1': return "-b -u -k -@" + seg;
    default: return "-b -u -c -@" + seg;
  }
}
