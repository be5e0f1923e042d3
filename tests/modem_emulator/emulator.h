#pragma once

namespace modem {

// The modem emulator program (usage: run without arguments).
int run_emulator(int argc, char** argv);

}  // namespace modem
