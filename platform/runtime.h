#pragma once
// One namespace of shared names per installation.
//
// Every shared segment, system semaphore and named pipe lives under one
// runtime directory: $TARN_RUNTIME, or "run/" under the directory the
// program was in when it first asked (the installation) when that is unset.  Two installations, or two tests
// run in parallel, never see each other's names.
//
// The system's names are DOS-style and case-insensitive; they are lower-cased
// and their backslashes become subfolders:
//   \SHAREMEM\TARNDAT.1      -> <runtime>/shm/tarndat.1
//   \SEM\VORLAN\MAIN.SEM     -> <runtime>/sem/vorlan/main.sem
//   \PIPE\NODE3              -> <runtime>/pipe/node3
//   \LOCK\TARNUSER.1         -> <runtime>/lock/tarnuser.1
// The prefix may be left out ("TARNDAT.1" names the same segment).  A name
// with an empty, "." or ".." component, a '/' or a NUL is refused (the
// helpers return an empty string), so no name can point outside its folder.
#include <string>
#include <string_view>

namespace platform {

// The runtime directory, created (with parents) on demand.  No trailing '/'.
[[nodiscard]] std::string runtime_dir();

// File of the shared segment NAME ("\SHAREMEM\X" or "X"); "" when invalid.
// The folder holding it is created on demand.
[[nodiscard]] std::string segment_path(std::string_view name);

// File of the system semaphore NAME ("\SEM\X\Y.SEM" or "X\Y.SEM"); "" when
// invalid.  Folders are created on demand.
[[nodiscard]] std::string semaphore_path(std::string_view name);

// Removes every shared segment and system semaphore under the runtime
// directory that no live process holds: what a killed program left
// behind.  The number of names removed.
int remove_stale_names();

// Removes the guards of the names ("shm.guard", "sem.guard") when no
// process is in them: for a program at its orderly end, once it has let
// go of its own segments and semaphores.
void remove_name_guards();

// File of the named lock NAME ("\LOCK\X" or "X", see named_lock.h); ""
// when invalid.  Folders are created on demand.
[[nodiscard]] std::string lock_path(std::string_view name);

// Socket path of the named pipe NAME ("\PIPE\X" or "X"); "" when invalid.
[[nodiscard]] std::string pipe_path(std::string_view name);

}  // namespace platform
