// DoorCriticalSection: work a door must not leave half done (a save, a
// transfer of points between players) runs to its end whatever happens
// meanwhile; the ending comes as soon as it is done.
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/platform/exit/exit_internal.h>

namespace portico {

DoorCriticalSection::DoorCriticalSection() { HoldEndings(); }

DoorCriticalSection::~DoorCriticalSection() {
  SetEndingsReleasedHook(FollowHeldEndings);
  ReleaseEndings();
}

}  // namespace portico
