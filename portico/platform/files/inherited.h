// The descriptors the program was started with. A BBS hands a door the
// caller's line as a descriptor number (/H, DOOR32.SYS, PORTICO_COM<n>=fd:);
// by the time the door looks at that number it has opened descriptors of its
// own (the wake-up eventfd, the log, the terminal), which may sit at the very
// number a BBS got wrong. The record is taken before any of them exist, so a
// number the BBS did not hand over is never taken for the caller's line.
#pragma once

namespace portico {

// True when fd was open when the program started (before any static
// initialisation of the kit opened a descriptor of its own).
bool DescriptorInherited(int fd);

// Tests that hand the kit a descriptor made in their own process: it counts
// as handed over from here on.
void NoteDescriptorInheritedForTest(int fd);

}  // namespace portico
