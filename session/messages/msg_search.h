#pragma once
// The message menu's search by subject text, scan by date (or since the
// caller's last-read marker) and kill by REF#, over the current base.
// The listings show message headers only, three to a page.

// SRCH: the headers of the messages whose subject holds a text.
void search_msgs();
// SCAN: the headers of the messages written on or after a date, or newer
// than the caller's marker ("*").
void scan_msgs();
// KILL: one message by its 11-character REF#, after confirmation; its
// text stays for the purge.
void kill_msg();
