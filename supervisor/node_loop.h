#pragma once
// tarn's main loop: one node every 125 ms, the console keyboard read
// between nodes, and each node moved one step through its states:
// waiting, answering, reading the modem's result, connecting, in a
// session, ending the call and re-arming the line, out of service.
#include <functional>
#include <string>

#include "common/node_config.h"
#include "platform/file.h"

// What the loop needs of the operator commands, the stop files, the
// scheduled shutdowns, the timed commands and the announcements.  Empty
// entries are skipped (an empty `announce` sends the node's announce.n).
struct node_loop_hooks_t {
  std::function<void(char first_key)> operator_command;
  std::function<void(int index)> check_stop_file;
  std::function<void(int index)> check_shutdown;
  std::function<void()> read_ace_file;
  std::function<void(int index)> announce;
  // Starts the session of a connected call (default: start_node_session).
  std::function<void(int index)> start_session;
};
[[nodiscard]] node_loop_hooks_t& node_loop_hooks();

// The node loop's own state beside the node table.
struct node_loop_state_t {
  // The chat line last logged for each node, so a line is logged once
  // however many images it is copied into.
  std::string logged_chat[NODE_COUNT];
  platform::File grpchat;  // grpchat.log, kept open from its first entry
};
[[nodiscard]] node_loop_state_t& node_loop_state();
// The loop's state and hooks back to their start (reset_tarn).
void reset_node_loop();

// Runs until no node is active (or a stop is requested).
void node_loop();

// The parts of the loop, by node index (also for tests).
void node_loop_start();
void visit_node(int index);
// Runs the due steps of every node's waits for ms milliseconds (the
// pause of a visit).
void serve_node_waits(long ms);
void idle_step(int index);
void in_call_step(int index);
void end_of_call(int index);
void take_out_of_service(int index);
// The start-up sequence of a node's modem (as its steps), then its session
// type and run-time fields.
void send_modem_startup(int index);
// After a stop from outside (SIGTERM, SIGHUP): every call ends as going
// out of service does (session stopped, caller written back, line closed).
void end_calls_for_stop();
// Panel row 0 of a waiting node.
[[nodiscard]] std::string node_waiting_text(int index);

// Who is on and the group chat, written into node n's image for every
// node; the first copy of a new chat line is logged in grpchat.log.
void update_who_lines(int n);
void log_grpchat(int j);
