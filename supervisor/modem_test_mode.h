#pragma once
// TEST mode: tarn's console as a terminal on an idle serial node's modem,
// with the slash commands that show, change, send and save its settings.
#include <string>

struct node_config;

// Runs TEST mode on the node until /EXIT.
void modem_test_mode(int index);
// A /CHANGE line's text after "/CHANGE " applied to the image; "" when
// taken, else the refusal to show.
[[nodiscard]] std::string apply_modem_change(node_config& c, const std::string& text);
// The /SHOW listing of the image.
[[nodiscard]] std::string modem_settings_text(const node_config& c);
