// What the kit's tests ask of the line beyond what a door calls.
#pragma once

namespace portico {

// The next time the line has answers to queue for the caller (a telnet reply),
// it fails as a full memory would, with std::bad_alloc thrown while the line's
// mutex is held, so a test can watch the ending that follows. Once only; off
// after ComResetForTest.
void ComThrowUnderLockForTest();

}  // namespace portico
