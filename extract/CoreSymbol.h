// The PDF core's own definition of a function this program defines again to take over (the
// resources constructor for the font cache, the display function for whole content streams).
// The core calls such a function through its exported name, so the program's definition runs;
// that definition reaches the core's own through the next definition of the name.
//
// Any thread. A missing definition ends the program with a message: the core's library is then
// not the one the program was built for.
#pragma once

// The next definition of the mangled `name` after this program's; `what` names it in the message.
void* CoreSymbol(const char* name, const char* what);
