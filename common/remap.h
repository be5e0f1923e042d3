#pragma once
// Directory remapping through remapdir.n.
//
// The sysop's file remapdir.<NODE> in PROGRAM_DIR holds lines OLD=NEW.
// Spaces anywhere in a line are dropped; the text before the first '=' is
// a directory, compared without regard to case with the whole directory
// of a path (a rule for C:\A does not touch C:\A\B\X); the text after it
// replaces that directory, as written.  Either may end in a backslash or
// not.  Empty lines, lines without '=' and lines with nothing on one side
// of it are skipped.  '/' counts as a directory separator like '\'.
//
// The file is looked for once, at the first path remapped after the node
// configuration is known (file_state().config); when it is missing no path
// is remapped for the rest of the program.  It stays open and is read from
// its start for every path: edits to it take effect at once.
#include <string>

struct node_config;

// Rewrites PATH: a path whose directory matches a rule becomes NEW, the
// separator, and the path's file name upper-cased.  Other paths, and every
// path while there is no remapdir file, stay as they are.
void remap_path(std::string& path);

// remap_path for a directory: a trailing backslash is added for the
// lookup, and a trailing separator removed afterwards.
void remap_dir(std::string& dir);

// Remaps, in place, the twelve directory fields (PROGRAM_DIR to SYSOUT_DIR)
// and every non-empty FILEDIR of CFG.  A directory that would no longer fit
// its 65-character field keeps its old value; a note names it on the local
// console and in the activity log.
void remap_config_dirs(node_config& cfg);

// Forgets the remapdir file (closes it) so the next remap looks for it
// again; for a program that loads another node's configuration.
void remap_reset();
