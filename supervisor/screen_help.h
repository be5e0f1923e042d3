#pragma once
// The command help rows and the INFO screen of a node (rows 19-25).
#include <string>
#include <string_view>

// UTF-8 text (box characters and the like) in the console's code page.
[[nodiscard]] std::string to_cp437(std::string_view utf8);

// The four rows of help page 0, 1 or 2, each at most 79 characters.
[[nodiscard]] std::string help_page_row(int page, int row);

// Rows 19 to 25 with the next help page; the page moves on.
void show_command_help();
// The INFO screen of node `number` (1-17), then a key (or a pause
// during a remote request or a timed command) and the help again.
void show_node_info(int number);
