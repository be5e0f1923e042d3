#include "session/messages/workspace.h"

void line_editor() {}
