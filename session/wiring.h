#pragma once
// The session's rooms wired together: the seams of the session core
// filled with what the rooms above it serve.  vsession calls it first; the
// test bed calls it and then replaces what it stands in for.
void wire_session();
