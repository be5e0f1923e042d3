/*
 * Receives one reply packet, from checking the command line to the stored file. Configuration,
 * arguments and the caller's ID are checked first, with messages to OUT alone; after that a
 * CallerLine carries them to the caller too. The target is named from the work directory and the
 * ID, and an earlier packet of that name is deleted before the transfer. A shared segment takes
 * the name to the modem program and brings back the count of files received. Run holds the values
 * these steps share.
 */
#include "offline/getqil/getqil.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/node_config_io.h"
#include "common/remap.h"
#include "common/rje_archive.h"
#include "common/run_program.h"
#include "common/text.h"
#include "common/zstruct.h"
#include "offline/getqil/caller_line.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/segment.h"
#include "session/files/pipe_receive.h"
#include "session/files/upload.h"

namespace offline {

namespace {

using namespace platform;

constexpr char VERSION[] = "6.00";
constexpr int NODES = 17;

// Filled by load_config and take_arguments; TARGET is set only after both have succeeded. HANDLE
// stays NO_HANDLE for a local run, and the later steps take that to mean the console.
struct Run {
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
  std::uint32_t id = 0;
  int node = 0;
  char type = 'L';
  bool kind_h = false;
  char proto = 'X';
  int handle = NO_HANDLE;
  std::string target;
};

void usage(std::ostream& out) {
  out << "\aSyntax:  GETQIL  tarninit.x  ID  node#  Type  Protocol  comhandle\r\n\r\n"
         "Where: tarninit.x =the COMPLETE FILESPEC of the TARNINIT.x file being used\r\n"
         "               ID =User ID of user running this program\r\n"
         "            node# =Node# user is on\r\n"
         "             Type =L for Local, R for Remote (modem), P for Pipe\r\n"
         "         Protocol =X,C,1,Y,G,Z (Xmodem,CRCxmodem,1kxmodem,Ymodem,ymodemG,Zmodem\r\n"
         "        comhandle =Handle to comport\r\n\r\n";
}

// Cuts the text at its first letter, so "6.00b" becomes "6.00". Text without a letter comes back
// whole.
std::string numeric_version(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && !((v[i] >= 'A' && v[i] <= 'Z') || (v[i] >= 'a' && v[i] <= 'z'))) ++i;
  return std::string(v.substr(0, i));
}

// X falls to the default. take_arguments has already refused letters outside the six it knows.
const char* protocol_name(char proto) {
  switch (proto) {
    case '1': return "Xmodem-1K";
    case 'C': return "Xmodem-CRC";
    case 'G': return "Ymodem-G";
    case 'Y': return "Ymodem";
    case 'Z': return "Zmodem";
    default: return "Xmodem";
  }
}

// The directories are remapped only after a good load, so the paths built later from the
// configuration rest on this having returned true.
bool load_config(Run& run, const std::string& path, std::ostream& out) {
  config_load_result r = load_node_config(path, *run.cfg, true);
  switch (r.status) {
    case config_load_status::OK: remap_config_dirs(*run.cfg); return true;
    case config_load_status::NOT_FOUND: out << str_printf("File \"%s\" not found!\r\n", path.c_str()); return false;
    case config_load_status::OPEN_FAILED:
      out << str_printf("Error %u opening \"%s\"\r\n", unsigned(r.rc), path.c_str());
      return false;
    case config_load_status::BAD_SIZE:
      out << str_printf("Error - \"%s\" not %u bytes/record\r\n", path.c_str(), unsigned(NODE_CONFIG_SIZE));
      return false;
    case config_load_status::READ_FAILED:
      out << str_printf("Error %u reading \"%s\"\r\n", unsigned(r.rc), path.c_str());
      return false;
    case config_load_status::BAD_VERSION:
      out << str_printf("Version Error: GETQIL is v%s, %s is v%s\r\n", VERSION, path.c_str(),
                        numeric_version(config_text(run.cfg->TARN_VERSION)).c_str());
      return false;
  }
  return false;
}

// Arguments 2 to 6; false after the message.
bool take_arguments(Run& run, const std::vector<std::string>& args, std::ostream& out) {
  char* end = nullptr;
  const long long id = std::strtoll(args[1].c_str(), &end, 10);
  // END must have reached the terminating zero, so "12a" is refused. An empty argument would pass
  // that test and is caught separately. A number too large for strtoll comes back as its maximum
  // and fails the range check.
  if (args[1].empty() || *end != 0 || id < 0 || id > 0x7FFFFFFF) {
    out << str_printf("\aInvalid ID '%s'\r\n", args[1].c_str());
    usage(out);
    return false;
  }
  run.id = static_cast<std::uint32_t>(id);
  const long node = std::strtol(args[2].c_str(), &end, 10);
  if (args[2].empty() || *end != 0 || node < 1 || node > NODES) {
    out << str_printf("\aInvalid Node# '%s'\r\n", args[2].c_str());
    return false;
  }
  run.node = static_cast<int>(node);
  // Only the first letter counts, in either case, so "local" is L. An empty argument becomes 0,
  // which matches no type.
  run.type = args[3].empty() ? 0 : to_upper(args[3][0]);
  if (run.type != 'L' && run.type != 'R' && run.type != 'P') {
    out << str_printf("\aInvalid TYPE '%c'\r\n", args[3].empty() ? ' ' : args[3][0]);
    return false;
  }
  // The second letter matters for a pipe alone: "PH" is a pipe client that has to be asked for its
  // input.
  run.kind_h = run.type == 'P' && args[3].size() > 1 && to_upper(args[3][1]) == 'H';
  run.proto = args[4].empty() ? 0 : to_upper(args[4][0]);
  // strchr also finds the terminating zero of its string, so an empty argument, stored as 0, needs
  // the second test.
  if (std::strchr("XC1YGZ", run.proto) == nullptr || run.proto == 0) {
    out << str_printf("Invalid Protocol Identifier '%c'\r\n", args[4].empty() ? ' ' : args[4][0]);
    return false;
  }
  if (args[5].empty() || args[5][0] < '0' || args[5][0] > '9') {
    out << str_printf("Invalid ComHandle '%s'\r\n", args[5].c_str());
    return false;
  }
  // A local run must still give a number here, but its value is not used.
  run.handle = run.type == 'L' ? NO_HANDLE : std::atoi(args[5].c_str());
  return true;
}

// Without a caller ID in the environment, any packet may be taken. With one, it must equal the ID
// argument; a value that is not an ID is refused and shown as "?".
bool caller_may(const Run& run, std::ostream& out) {
  std::optional<std::int64_t> caller = environment_caller_id();
  if (!caller || *caller == std::int64_t(run.id)) return true;
  out << str_printf("Error - this program runs for ID /%s: it may not take the packet of ID /%lu\r\n\r\n",
                    *caller == NOT_A_CALLER ? "?" : std::to_string(*caller).c_str(),
                    static_cast<unsigned long>(run.id));
  return false;
}

// Accepts both kinds of slash. A path without either is returned unchanged.
std::string base_name(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// zrecv on the segment; true when it stored the one file.
bool modem_receive(Run& run, CallerLine& line, const std::string& seg_name, zstruct& z) {
  z.proto_letter = run.proto;
  file_state().caller_handle = run.handle;
  // Switched on just for this child, which works on the caller's line, and off again before the
  // result is looked at.
  file_state().inherit_line = true;
  const std::string program = dir_file(config_text(run.cfg->PROGRAM_DIR), "zrecv.exe");
  run_options how;
  result_codes codes;
  rc_t rc = run_program(nullptr, EXEC_SYNC, zrecv_args(run.proto, seg_name), "", &codes, program, how);
  file_state().inherit_line = false;
  if (rc != NO_ERROR) {
    line.say(str_printf("\r\n << SYSOP NOTE: Error with DosExecPgm() - rc = %u >>\r\n", unsigned(rc)));
    return false;
  }
  // RC only tells whether the program could be run. Whether the packet came is read from the count
  // in the segment, which receive had set to zero.
  if (z.file_count == 1) return true;
  // What the sender still sends goes nowhere.
  static const char cancel[6] = {0x18, 0x18, 0x18, 0x08, 0x08, 0x08};
  std::size_t put = 0;
  (void)os_write(run.handle, cancel, sizeof cancel, put);
  return false;
}

// Console and pipe: the other side names its file.
bool local_receive(Run& run, CallerLine& line) {
  line.say("\r\n Local Copy (upload)\r\n");
  line.say("Copy \"" + base_name(run.target) + "\" from [d:][path]filename[.ext] => ");
  std::optional<std::string> typed = line.answer(70);
  // A timeout and the end of input are treated like an empty answer, so all three end as skipped.
  std::string answer = typed.value_or("");
  remove_spaces(answer);
  line.say("\r\n");
  if (answer.empty()) {
    line.say("\r\n\a Skipped!\r\n");
    return false;
  }
  if (run.type == 'P') {
    pipe_link link = line.link();
    return pipe_receive(link, answer, run.target) == 0;
  }
  return local_copy(answer, run.target, [&](std::string_view t) { line.say(t); }, [] { return false; }) == 0;
}

// Sets up the segment, runs the kind of transfer that fits the type and turns the result into the
// exit code. The segment's name comes from the node number, and one left over under that name is
// removed first so that it does not block the new one.
int receive(Run& run, CallerLine& line) {
  const std::string seg_name = zstruct_name(run.node);
  Segment seg;
  (void)Segment::remove_unheld(seg_name);
  if (Segment::allocate_private(seg_name, ZSTRUCT_SIZE, seg) != NO_ERROR || seg.as<zstruct>() == nullptr) {
    line.say(str_printf("Error - can't get shared segment '%s'\r\n", seg_name.c_str()));
    return 1;
  }
  zstruct& z = *seg.as<zstruct>();
  std::memset(&z, 0, sizeof z);
  z.line_handle = static_cast<std::uint16_t>(run.handle == NO_HANDLE ? 0 : run.handle);
  // The name stays terminated because the segment was just cleared and getqil has refused any path
  // that would fill the field.
  std::strncpy(z.file_names[0], run.target.c_str(), ZSTRUCT_NAME_SIZE - 1);
  bool ok = false;
  if (run.type == 'R') {
    ok = modem_receive(run, line, seg_name, z);
  } else {
    ok = local_receive(run, line);
    // No child program reports a count on this path, so it is set here.
    if (ok) z.file_count = 1;
  }
  if (ok) return 0;
  line.say(str_printf("Upload of \"%s\" Failed or Cancelled\r\n", base_name(run.target).c_str()));
  return run.type == 'R' ? GETQIL_FAILED_TRANSFER : 1;
}

}  // namespace

int getqil(const std::vector<std::string>& args, std::ostream& out) {
  out << "\r\n GETQIL version " << VERSION << "\r\n";
  if (args.size() < 6) {
    usage(out);
    return 1;
  }
  Run run;
  // The first failed check ends the run, so a bad configuration is reported before any bad
  // argument. The old packet has not been touched by then.
  if (!load_config(run, args[0], out) || !take_arguments(run, args, out) || !caller_may(run, out)) return 1;
  CallerLine line(out, run.handle, run.kind_h);
  run.target = dir_file(config_text(run.cfg->WORK_DIR), str_printf("ID%lu.QIL", static_cast<unsigned long>(run.id)));
  if (run.target.size() >= ZSTRUCT_NAME_SIZE) {
    line.say(str_printf("Error - the path \"%s\" is too long for the transfer\r\n", run.target.c_str()));
    return 1;
  }
  // The result of the delete is not looked at, since there may be nothing to delete. If a file is
  // still there afterwards, the check below stops the run before the caller is told to send.
  const std::string on_disk = resolve_path(run.target);
  (void)os_delete(on_disk);
  if (file_exists(run.target)) {
    line.say(str_printf("Error: File \"%s\" already exists! Try again later.\r\n", run.target.c_str()));
    return 1;
  }
  line.say(str_printf("Ready to accept upload of \"%s\"\r\n", base_name(run.target).c_str()));
  line.say(std::string("Using \"") + protocol_name(run.proto) + "\" protocol\r\n");
  return receive(run, line);
}

}  // namespace offline
