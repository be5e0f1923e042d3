#pragma once
// quill: QUILL infile[.msg] [lines].
namespace offline {
[[nodiscard]] int quill_main(int argc, char** argv);
}
