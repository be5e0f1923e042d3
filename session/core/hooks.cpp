#include "session/core/hooks.h"

void (*sysop_chat_hook)() = nullptr;
void (*notepad_hook)() = nullptr;
void (*period_accounting_hook)() = nullptr;
std::string (*msg_text_dir_hook)() = nullptr;
