#pragma once
// The caller's personal notepad: up to 100 notes, numbered 0 to 99, kept
// in the users' directory (notepad_files.h) and written with the
// full-screen editor.  Line input reaches it by Ctrl-O; the full-screen
// editor's options use list_notes and set_note_title.
#include <cstdint>
#include <string>

// The notepad menu: lists the notes, then opens, creates, renames or
// deletes one.  Returns when the caller leaves it or after one note has
// been edited.  Does nothing while it runs already, while an editor runs
// or while the workspace has another holder.
void notepad();

// The caller's notes with the date and time of their last write and their
// titles; nothing when there are none.
void list_notes();

// Asks the title of note N and writes it into its slot; N outside 0-99,
// or a title file that cannot be opened, does nothing.
void set_note_title(std::int16_t n);

// The caller's note N and title file, in the node's USERS_DIR.
[[nodiscard]] std::string caller_note_path(unsigned n);
[[nodiscard]] std::string caller_note_titles_path();
